#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
// ERR_get_error gives the oldest queued error, and clearing the rest keeps a later failure from
// reporting a stale reason.
std::string OpenSslReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no OpenSSL reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("peer: " + what); }

// Port 0 lets the system choose a free port, and getsockname reads the chosen one back into `port`
// in host order.
int ListenOnLoopback(int backlog, uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The || chain stops at the first failing call, and errno is saved before close can change it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int e = errno;
        close(fd);
        Fail(std::string("listen: ") + std::strerror(e));
    }
    port = ntohs(addr.sin_port);
    return fd;
}
}  // namespace

// ---- TPeerConnection ----------------------------------------------------------

TPeerConnection::TPeerConnection(int fd) : fFd(fd)
{
    // For example, 10000 ms gives 10 s and 0 µs. With these timeouts a blocked recv or send fails
    // with EAGAIN, which Fill reports as "read timed out".
    timeval tv{PeerTimeoutMs / 1000, (PeerTimeoutMs % 1000) * 1000};
    setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

TPeerConnection::~TPeerConnection() { Close(); }

// Each call performs one read of up to 16384 bytes. Every read that yields data is counted in
// fReads, so Reads() tells how many separate arrivals there were.
bool TPeerConnection::Fill()
{
    char buffer[16384];
    if (fSsl) {
        const int n = SSL_read(fSsl, buffer, sizeof buffer);
        if (n > 0) {
            ++fReads;
            fPending.append(buffer, static_cast<size_t>(n));
            return true;
        }
        const int error = SSL_get_error(fSsl, n);
        if (error == SSL_ERROR_ZERO_RETURN) return false;
        // Under TLS a receive timeout surfaces as SSL_ERROR_SYSCALL with EAGAIN, so it is tested
        // before the bare SYSCALL case, which is taken as the client closing.
        if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) Fail("read timed out");
        if (error == SSL_ERROR_SYSCALL) return false;  // closed without a close notification
        Fail("TLS read: " + OpenSslReason());
    }
    while (true) {
        const ssize_t n = recv(fFd, buffer, sizeof buffer, 0);
        if (n > 0) {
            ++fReads;
            fPending.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) Fail("read timed out");
        // A reset counts as the end of data rather than an error, so a script can still see what
        // arrived before the client aborted.
        if (errno == ECONNRESET) return false;
        Fail(std::string("read: ") + std::strerror(errno));
    }
}

// The buffer is filled until a LF appears in it. For example, pending "EHLO x\r\nMA" yields "EHLO
// x" and leaves "MA" buffered. At the end of data, the partial text is handed back and the buffer
// emptied.
bool TPeerConnection::TryReadLine(std::string& line)
{
    size_t lf;
    while ((lf = fPending.find('\n')) == std::string::npos) {
        if (!Fill()) {
            line = fPending;
            fPending.clear();
            return false;
        }
    }
    line = fPending.substr(0, lf);
    fPending.erase(0, lf + 1);
    // A CR is dropped only when it directly precedes the LF, so lines ending in a bare LF also
    // work.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string TPeerConnection::ReadLine()
{
    std::string line;
    if (!TryReadLine(line)) Fail("the client closed before a line end (got \"" + line + "\")");
    return line;
}

std::string TPeerConnection::ReadBytes(size_t count)
{
    // Any bytes beyond `count` stay in fPending for the next read.
    while (fPending.size() < count)
        if (!Fill()) Fail("the client closed after " + std::to_string(fPending.size()) + " bytes");
    std::string out = fPending.substr(0, count);
    fPending.erase(0, count);
    return out;
}

std::string TPeerConnection::ReadToEnd()
{
    while (Fill()) {
    }
    std::string out;
    // The swap moves the buffer out and leaves fPending empty.
    out.swap(fPending);
    return out;
}

bool TPeerConnection::WaitReadable(int timeoutMs)
{
    // OpenSSL may already hold decrypted bytes that poll on the socket cannot see; without this
    // check the wait could time out while data is ready.
    if (fSsl && SSL_pending(fSsl) > 0) return true;
    pollfd p{fFd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

bool TPeerConnection::WaitForClose(int timeoutMs)
{
    // Data that arrives is drained until the end of stream. A poll timeout gives false, and so
    // does a read that raises, such as on its own socket timeout.
    while (WaitReadable(timeoutMs)) {
        try {
            if (!Fill()) return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    return false;
}

void TPeerConnection::Write(const std::string& bytes)
{
    size_t sent = 0;
    // send and SSL_write may take fewer bytes than asked, so the loop resumes from `sent`.
    // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE on the plain path.
    while (sent < bytes.size()) {
        if (fSsl) {
            const int n = SSL_write(fSsl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            if (n <= 0) Fail("TLS write: " + OpenSslReason());
            sent += static_cast<size_t>(n);
        } else {
            const ssize_t n = send(fFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail(std::string("write: ") + std::strerror(errno));
            sent += static_cast<size_t>(n);
        }
    }
}

void TPeerConnection::StartTls(SSL_CTX* context)
{
    // Bytes already in fPending were taken off the socket before OpenSSL could see them, so the
    // handshake is refused instead of being run with data missing.
    if (!fPending.empty()) Fail("bytes arrived before the TLS handshake");
    fSsl = SSL_new(context);
    if (!fSsl) Fail("SSL_new: " + OpenSslReason());
    SSL_set_fd(fSsl, fFd);
    const int rc = SSL_accept(fSsl);
    if (rc <= 0) {
        const std::string reason = OpenSslReason();
        // fSsl is freed and reset, so later reads, writes and Close take the plain-socket path.
        SSL_free(fSsl);
        fSsl = nullptr;
        Fail("TLS handshake: " + reason);
    }
}

std::string TPeerConnection::ServerName() const
{
    const char* name = fSsl ? SSL_get_servername(fSsl, TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
}

std::string TPeerConnection::TlsVersion() const { return fSsl ? SSL_get_version(fSsl) : ""; }

void TPeerConnection::Close()
{
    // A closed connection has fFd of -1, so both this and the destructor's call return at once
    // after the first Close or Reset.
    if (fFd < 0) return;
    if (fSsl) {
        SSL_shutdown(fSsl);
        SSL_free(fSsl);
        fSsl = nullptr;
    }
    // SHUT_WR sends the end of stream before the descriptor is released.
    shutdown(fFd, SHUT_WR);
    close(fFd);
    fFd = -1;
}

void TPeerConnection::Reset()
{
    if (fFd < 0) return;
    if (fSsl) {
        SSL_free(fSsl);
        fSsl = nullptr;
    }
    // Lingering on with a timeout of 0 makes close discard unsent data and send RST. No TLS
    // shutdown is sent first.
    linger l{1, 0};
    setsockopt(fFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fFd);
    fFd = -1;
}

// ---- TLoopbackPeer ----------------------------------------------------------------

TLoopbackPeer::TLoopbackPeer(TScript script, int connections, int backlog) : fScript(std::move(script))
{
    // The socket listens before the thread starts, so Port() is valid when the constructor
    // returns, and a client that connects early waits in the backlog.
    fListenFd = ListenOnLoopback(backlog, fPort);
    fThread = std::thread([this, connections] { Run(connections); });
}

// Backlog 0 and no thread: connections are never accepted, and Finish finds nothing to join.
TLoopbackPeer::TLoopbackPeer() { fListenFd = ListenOnLoopback(0, fPort); }

TLoopbackPeer::~TLoopbackPeer()
{
    // The thread is joined before the listening socket is closed, because Run still polls and
    // accepts on it.
    Finish();
    if (fListenFd >= 0) close(fListenFd);
}

void TLoopbackPeer::Run(int connections)
{
    // A client that goes away must not end the test program through a
    // SIGPIPE raised by the peer's own writes (OpenSSL writes with write()).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // pthread_sigmask affects only the calling thread, so the rest of the test program keeps its
    // own mask.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    try {
        for (int i = 0; i < connections; ++i) {
            pollfd p{fListenFd, POLLIN, 0};
            // With no client within PeerTimeoutMs, the loop raises, and the handler below records
            // the message.
            if (poll(&p, 1, TPeerConnection::PeerTimeoutMs) <= 0) Fail("no client connected");
            const int fd = accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) Fail(std::string("accept: ") + std::strerror(errno));
            // The connection is destroyed at the end of each pass, closing its socket even when
            // the script raises.
            TPeerConnection connection(fd);
            fScript(connection);
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(fLock);
        fError = e.what();
    }
}

std::string TLoopbackPeer::Finish()
{
    // After the first join the thread is no longer joinable, so Finish can be called again and
    // returns the same stored text.
    if (fThread.joinable()) fThread.join();
    std::lock_guard<std::mutex> guard(fLock);
    return fError;
}

uint16_t UnusedLoopbackPort()
{
    uint16_t port = 0;
    // The socket is bound to find a free port and closed at once, so nothing listens there
    // afterwards.
    const int fd = ListenOnLoopback(1, port);
    close(fd);
    return port;
}
