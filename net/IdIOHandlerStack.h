#pragma once
// The TCP client handler: resolves Host, connects (with or without a
// connect time-out) and carries the line layer of TIdIOHandler over the
// socket. It is the default handler of a connection that has none.
#include "IdIOHandlerSocket.h"

ID_DECLARE_EXCEPTION(EIdConnectTimeout, EIdException, "Connect timed out.");
ID_DECLARE_EXCEPTION(EIdConnectException, EIdException, "");

class TIdIOHandlerStack : public TIdIOHandlerSocket {
public:
    // Binds (TIdIOHandlerSocket), resolves Host (reporting "Resolving
    // hostname %s." when a lookup is needed) and connects (reporting
    // "Connecting to %s."). With ConnectTimeout != 0 (-1: no limit) a
    // connect that takes longer closes the connection and raises
    // EIdConnectTimeout.
    void ConnectClient() override;
    // Takes in whatever is waiting (noticing a closed peer); true while the
    // socket is open and alive or received bytes are still unread.
    bool IsConnected() override;
    // Raises EIdConnClosedGracefully when no socket is allocated.
    bool WaitReadable(int32_t ATimeout) override;

protected:
    int32_t ReceiveRaw(TIdBytes& ABuffer) override;
    int32_t SendRaw(const uint8_t* AData, int32_t ACount) override;
};
