/*
 * Runs the script on the loopback peer's thread. Serve sends the greeting, then records each line
 * it reads under the lock and answers it with the next script entry. DATA collection and the
 * STARTTLS handshake are handled between those answers. Transcript first waits for the session
 * through Finish and only then copies the received lines, so it belongs after the client is done.
 */
#include "ScriptedPeer.h"

#include <stdexcept>

namespace {
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<std::string> script, SSL_CTX* tlsContext)
    : fScript(std::move(script)), fTlsContext(tlsContext), fPeer([this](TPeerConnection& c) { Serve(c); })
{
}

std::vector<std::string> ScriptedPeer::Transcript()
{
    // Finish comes before the copy, so the serving thread has stopped appending to fReceived.
    fError = fPeer.Finish();
    std::lock_guard<std::mutex> guard(fLock);
    return fReceived;
}

void ScriptedPeer::Record(const std::string& line)
{
    std::lock_guard<std::mutex> guard(fLock);
    fReceived.push_back(line);
}

void ScriptedPeer::Serve(TPeerConnection& c)
{
    // The destructor stores the connection's read count into fReads on every return path out of
    // Serve.
    struct CountReads {
        TPeerConnection& c;
        int& reads;
        ~CountReads() { reads = c.Reads(); }
    } counter{c, fReads};
    size_t next = 0;
    auto nextReply = [&](std::string& reply) {
        if (next >= fScript.size() || fScript[next] == Close) return false;
        reply = fScript[next++];
        return true;
    };
    // A reply followed by Close in the script closes at once.
    auto send = [&](const std::string& text) {
        c.WriteLine(text);
        // Returns false when Close comes next, so the caller ends the session without reading
        // another line.
        return !(next < fScript.size() && fScript[next] == Close);
    };
    std::string reply;
    if (!nextReply(reply) || !send(reply)) return;
    std::string line;
    while (c.TryReadLine(line)) {
        Record(line);
        if (!nextReply(reply) || !send(reply)) return;
        // A 354 reply starts collecting data only when it answers a DATA line.
        if (StartsWith(reply, "354") && line == "DATA") {
            bool open;
            while ((open = c.TryReadLine(line))) {
                Record(line);
                if (line == ".") break;
            }
            // If the client closes in the middle of the data, the session ends with no further
            // reply.
            if (!open || !nextReply(reply) || !send(reply)) return;
        } else if (StartsWith(reply, "220") && line == "STARTTLS" && fTlsContext) {
            try {
                c.StartTls(fTlsContext);
            } catch (const std::runtime_error&) {
                // Whatever the client does next shows in the transcript.
                Record(HandshakeFailed);
            }
        }
    }
}
