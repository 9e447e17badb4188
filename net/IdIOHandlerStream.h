#pragma once
// An I/O handler whose transport is a pair of streams: what is written goes
// to SendStream, what is read comes from ReceiveStream. It carries a
// protocol without a socket, for example a message written to standard
// output or to a file, or a conversation played from memory. The streams
// are not owned; either may be absent. Without a receive stream nothing
// ever arrives (a read times out at once, the connection stays up); without
// a send stream written bytes are dropped. The end of the receive stream
// reads as the peer closing.
#include "IdIOHandler.h"
#include "IdStream.h"

class TIdIOHandlerStream : public TIdIOHandler {
public:
    TIdIOHandlerStream() = default;
    TIdIOHandlerStream(TIdStream* AReceiveStream, TIdStream* ASendStream)
        : ReceiveStream(AReceiveStream), SendStream(ASendStream) {}

    TIdStream* ReceiveStream = nullptr;
    TIdStream* SendStream = nullptr;

    void OpenConnection() override;
    void CloseConnection() override;
    // Open and alive, or input still buffered.
    bool IsConnected() override;
    bool TransportAvailable() const override { return fTransportOpen; }
    // A receive stream never blocks; without one nothing is ever readable.
    bool WaitReadable(int32_t ATimeout) override;

protected:
    int32_t ReceiveRaw(TIdBytes& ABuffer) override;
    int32_t SendRaw(const uint8_t* AData, int32_t ACount) override;

private:
    bool fTransportOpen = false;
};
