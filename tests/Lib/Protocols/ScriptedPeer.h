#pragma once
// A table-driven line-protocol server for golden-transcript tests, on top of
// the loopback peer. It sends the first reply of its script as the greeting
// and then answers every received line with the next reply, recording every
// line it receives so that a test can compare the client's exact lines with
// the expected ones.
//
// Script replies:
//  - a reply text; several lines are joined with "\r\n"; the peer adds the
//    final CR LF;
//  - a reply beginning "354" that answers "DATA" makes the peer collect the
//    data lines (recorded as they come) up to the "." line, which then takes
//    the next reply;
//  - a reply beginning "220" that answers "STARTTLS" is followed by the
//    server side of a TLS handshake when the peer was given a TLS context
//    (a failed handshake is recorded as HandshakeFailed, and the peer goes
//    on reading in the clear);
//  - ScriptedPeer::Close instead of a reply closes the connection; right
//    after a reply it closes without waiting for another line.
// When the script is used up, the next line is recorded and the connection
// closed; otherwise the session ends when the client closes.
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackPeer.h"

class ScriptedPeer {
public:
    static constexpr const char* Close = "\x01close";
    static constexpr const char* HandshakeFailed = "<TLS handshake failed>";

    // `tlsContext` (not owned; may be null) serves STARTTLS.
    explicit ScriptedPeer(std::vector<std::string> script, SSL_CTX* tlsContext = nullptr);

    uint16_t Port() const { return fPeer.Port(); }
    // Waits for the session to end and returns every line received, data
    // lines included; a failed TLS handshake adds HandshakeFailed.
    std::vector<std::string> Transcript();
    // What went wrong on the peer's side ("" when nothing), after Transcript.
    const std::string& Error() const { return fError; }
    // The number of separate arrivals of bytes the peer saw.
    int Reads() const { return fReads; }

private:
    void Serve(TPeerConnection& c);
    void Record(const std::string& line);

    std::vector<std::string> fScript;
    SSL_CTX* fTlsContext;
    std::mutex fLock;
    std::vector<std::string> fReceived;
    std::string fError;
    int fReads = 0;
    TLoopbackPeer fPeer;  // last: its thread uses the members above
};
