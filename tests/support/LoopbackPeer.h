#pragma once
// Scripted peers for tests: a listener on 127.0.0.1 (a free port chosen by
// the system) that accepts connections on its own thread and runs a script
// on each. Every wait of the peer is bounded (PeerTimeoutMs), so a test
// whose client misbehaves fails instead of hanging. Only the loopback
// address is ever used.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// One accepted connection, seen from the peer's side.
class TPeerConnection {
public:
    static constexpr int PeerTimeoutMs = 10000;

    explicit TPeerConnection(int fd);
    ~TPeerConnection();
    TPeerConnection(const TPeerConnection&) = delete;
    TPeerConnection& operator=(const TPeerConnection&) = delete;

    // The next line without its CR LF (or LF). Raises std::runtime_error
    // when the client closes first or nothing comes within the time limit.
    std::string ReadLine();
    // False (and `line` holding what came) when the client closed first.
    bool TryReadLine(std::string& line);
    // Exactly `count` bytes.
    std::string ReadBytes(size_t count);
    // Everything until the client closes.
    std::string ReadToEnd();
    // True when the client closed (reads nothing more) within the time limit.
    bool WaitForClose(int timeoutMs = PeerTimeoutMs);

    void Write(const std::string& bytes);
    // `text` and CR LF.
    void WriteLine(const std::string& text) { Write(text + "\r\n"); }

    // Runs the server side of a TLS handshake over this connection; later
    // reads and writes are encrypted. Raises std::runtime_error with
    // OpenSSL's reason when the handshake fails.
    void StartTls(SSL_CTX* context);
    // The server name (SNI) the client sent in the handshake, "" when none.
    std::string ServerName() const;
    // The negotiated protocol ("TLSv1.3"), "" before the handshake.
    std::string TlsVersion() const;
    // A TLS close notification (when TLS is running), then the socket closes.
    void Close();
    // Closes with a reset (RST) instead of an orderly end.
    void Reset();

    // Number of reads that returned data (each a separate arrival).
    int Reads() const { return fReads; }
    int Fd() const { return fFd; }

private:
    // Some bytes into fPending; false at the end of data.
    bool Fill();
    bool WaitReadable(int timeoutMs);

    int fFd;
    SSL* fSsl = nullptr;
    std::string fPending;
    int fReads = 0;
};

class TLoopbackPeer {
public:
    using TScript = std::function<void(TPeerConnection& connection)>;

    // Listens at once; accepts `connections` clients one after the other,
    // running the script for each. `backlog` is passed to listen().
    explicit TLoopbackPeer(TScript script, int connections = 1, int backlog = 4);
    // Listens but accepts nobody (a peer that never answers).
    TLoopbackPeer();
    // Waits for the script (bounded by the peer's time limits).
    ~TLoopbackPeer();
    TLoopbackPeer(const TLoopbackPeer&) = delete;
    TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

    uint16_t Port() const { return fPort; }
    int ListenFd() const { return fListenFd; }
    // Waits for the scripts to end and gives what went wrong in them ("" when nothing).
    std::string Finish();

private:
    void Run(int connections);

    TScript fScript;
    int fListenFd = -1;
    uint16_t fPort = 0;
    std::thread fThread;
    std::mutex fLock;
    std::string fError;
};

// A port on 127.0.0.1 on which nothing listens (bound and closed again).
uint16_t UnusedLoopbackPort();
