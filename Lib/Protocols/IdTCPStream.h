#pragma once
// A stream over a connection: the message-part encoders write through it
// straight into the connection's I/O handler, so an encoded part is never
// collected in memory here.
#include "IdStream.h"

class TIdTCPConnection;

class TIdTCPStream : public TIdStream {
public:
    // The connection is not owned; its I/O handler is looked up on every call.
    explicit TIdTCPStream(TIdTCPConnection& AConnection) : fConnection(AConnection) {}

    // Exactly `count` bytes from the I/O handler (waiting for them as its
    // reads do); returns `count`.
    int64_t Read(void* buffer, int64_t count) override;
    // Hands the bytes to the I/O handler's WriteBytes.
    void Write(const void* buffer, int64_t count) override;
    // A connection has neither size nor position: both read as 0 and
    // setting the position does nothing.
    int64_t Size() const override { return 0; }
    int64_t Position() const override { return 0; }
    void SetPosition(int64_t) override {}

    TIdTCPConnection& Connection() const { return fConnection; }

private:
    TIdTCPConnection& fConnection;
};
