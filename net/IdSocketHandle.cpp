/*
 * Wraps one POSIX socket behind the TIdSocketHandle interface. MakeAddress and ReadAddress convert
 * between the text and port fields and sockaddr structures. WaitFor puts poll in a loop with a
 * deadline. Every failing system call is turned into a Windows Sockets number by TIdStack and
 * raised. A socket must be created with CreateSocket before BindLocal, ConnectPeer, Send or
 * Receive; ShutdownAndClose, Reset and the destructor release it.
 */
#include "IdSocketHandle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
// Builds the socket address of `ip` ("" = any) and `port` for the family.
bool MakeAddress(TIdIPVersion version, const std::string& ip, uint16_t port, sockaddr_storage& addr, socklen_t& len)
{
    // Zeroing leaves fields that are never set, such as the IPv6 flow and scope fields, at zero.
    std::memset(&addr, 0, sizeof addr);
    if (version == Id_IPv4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        if (ip.empty())
            a->sin_addr.s_addr = htonl(INADDR_ANY);
        else if (inet_pton(AF_INET, ip.c_str(), &a->sin_addr) != 1)
            return false;
        len = sizeof(sockaddr_in);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (ip.empty())
            a->sin6_addr = in6addr_any;
        else if (inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr) != 1)
            return false;
        len = sizeof(sockaddr_in6);
    }
    return true;
}

void ReadAddress(const sockaddr_storage& addr, std::string& ip, uint16_t& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    } else {
        // An unknown family leaves ip and port unchanged.
        return;
    }
    ip = text;
}

[[noreturn]] void RaiseLastError() { TIdStack::ReportSocketError(TIdStack::LastSocketError()); }

// Waits for `events` on one socket; false when `timeoutMs` (negative: no
// limit) ran out. Interrupted waits go on with the time that is left.
bool WaitFor(int fd, short events, int32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // For a negative time-out the deadline is never read, because wait stays -1.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (true) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Example: with timeoutMs 1000 and 400 ms already spent, poll waits 600; once the
            // deadline has passed it polls with 0.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, wait);
        if (rc > 0) return true;
        // poll() may wake a little early: the whole time-out is waited.
        if (rc == 0 && (timeoutMs < 0 || Clock::now() >= deadline)) return false;
        if (rc == 0) continue;
        // EINTR goes round the loop again with the time that is left; any other failure raises.
        if (errno != EINTR) RaiseLastError();
    }
}
}  // namespace

TIdSocketHandle::~TIdSocketHandle() { ShutdownAndClose(); }

void TIdSocketHandle::SetIPVersion(TIdIPVersion AIPVersion)
{
    // Setting the same family is a no-op even while a socket is open.
    if (AIPVersion == fIPVersion) return;
    if (HandleAllocated()) throw EIdCannotSetIPVersionWhenConnected();
    fIPVersion = AIPVersion;
}

void TIdSocketHandle::Reset()
{
    ShutdownAndClose();
    IP.clear();
    Port = 0;
    PeerIP.clear();
    PeerPort = 0;
    fIPVersion = Id_IPv4;
}

void TIdSocketHandle::CreateSocket(int ASocketType, int AProtocol)
{
    ShutdownAndClose();
    const int family = fIPVersion == Id_IPv4 ? AF_INET : AF_INET6;
    // SOCK_CLOEXEC keeps the descriptor out of processes started through exec.
    const int fd = socket(family, ASocketType | SOCK_CLOEXEC, AProtocol);
    if (fd < 0) RaiseLastError();
    fHandle = fd;
}

void TIdSocketHandle::SetSockOpt(int ALevel, int AOptName, int AValue)
{
    if (setsockopt(fHandle, ALevel, AOptName, &AValue, sizeof AValue) != 0) RaiseLastError();
}

bool TIdSocketHandle::TryBind(uint16_t APort)
{
    sockaddr_storage addr;
    socklen_t len;
    // IP text that does not parse for the family counts as a failed bind, so BindLocal raises
    // EIdCouldNotBindSocket.
    if (!MakeAddress(fIPVersion, IP, APort, addr, len)) return false;
    return bind(fHandle, reinterpret_cast<sockaddr*>(&addr), len) == 0;
}

void TIdSocketHandle::BindLocal()
{
    // An explicit Port, or a range with either end at 0, means a single bind; Port 0 there lets
    // the system choose.
    if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
        if (!TryBind(Port)) throw EIdCouldNotBindSocket();
        ReadLocalAddress();
        return;
    }
    if (ClientPortMax < ClientPortMin) throw EIdInvalidPortRange(ClientPortMin, ClientPortMax);
    // Tried from the top down. Example: range 5000–5002 tries 5002, then 5001, then 5000, and
    // raises only when all three fail.
    for (int port = ClientPortMax; port >= ClientPortMin; --port) {
        if (TryBind(static_cast<uint16_t>(port))) {
            ReadLocalAddress();
            return;
        }
    }
    throw EIdCanNotBindPortInRange(ClientPortMin, ClientPortMax);
}

void TIdSocketHandle::ConnectPeer()
{
    sockaddr_storage addr;
    socklen_t len;
    // PeerIP that does not parse is reported as 10049, which the error table names "Cannot assign
    // requested address."
    if (!MakeAddress(fIPVersion, PeerIP, PeerPort, addr, len)) TIdStack::ReportSocketError(10049);
    if (connect(fHandle, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        // An interrupted connect goes on in the background: wait for its end.
        if (errno != EINTR) RaiseLastError();
        // Becoming writable marks the end of the pending connect; SO_ERROR then holds its outcome.
        WaitFor(fHandle, POLLOUT, -1);
        int error = 0;
        socklen_t errorLen = sizeof error;
        if (getsockopt(fHandle, SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0) RaiseLastError();
        if (error != 0) TIdStack::ReportSocketError(TIdStack::TranslateErrno(error));
    }
    ReadLocalAddress();
    ReadPeerAddress();
}

bool TIdSocketHandle::ConnectPeer(int32_t ATimeout)
{
    sockaddr_storage addr;
    socklen_t len;
    if (!MakeAddress(fIPVersion, PeerIP, PeerPort, addr, len)) TIdStack::ReportSocketError(10049);
    const int flags = fcntl(fHandle, F_GETFL);
    // In non-blocking mode connect returns EINPROGRESS at once instead of blocking, so the wait
    // below can be bounded.
    if (flags < 0 || fcntl(fHandle, F_SETFL, flags | O_NONBLOCK) != 0) RaiseLastError();
    int error = 0;
    if (connect(fHandle, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            if (!WaitFor(fHandle, POLLOUT, ATimeout)) return false;
            socklen_t errorLen = sizeof error;
            // SO_ERROR is 0 after a successful connect, otherwise the errno of the failed one.
            if (getsockopt(fHandle, SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0) error = errno;
        }
    }
    // Back to blocking: every later wait is a readability wait before a receive.
    fcntl(fHandle, F_SETFL, flags);
    // Raised only after the blocking flag has been restored.
    if (error != 0) TIdStack::ReportSocketError(TIdStack::TranslateErrno(error));
    ReadLocalAddress();
    ReadPeerAddress();
    return true;
}

void TIdSocketHandle::ShutdownAndClose()
{
    if (!HandleAllocated()) return;
    const int fd = fHandle;
    // The handle is marked invalid before closing, so a later Reset, CreateSocket or destructor
    // does not close the same number again.
    fHandle = Id_INVALID_SOCKET;
    // Shutting down the send side first tells the peer that no more data will come.
    shutdown(fd, SHUT_WR);
    close(fd);
}

bool TIdSocketHandle::Readable(int32_t ATimeout)
{
    if (!HandleAllocated()) throw EIdNotASocket();
    return WaitFor(fHandle, POLLIN, ATimeout);
}

int32_t TIdSocketHandle::Receive(uint8_t* ABuffer, int32_t ACount)
{
    while (true) {
        // recv returning 0 is the peer's orderly close and is passed on as 0.
        const ssize_t n = recv(fHandle, ABuffer, static_cast<size_t>(ACount), 0);
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) RaiseLastError();
    }
}

int32_t TIdSocketHandle::Send(const uint8_t* AData, int32_t ACount)
{
    while (true) {
        // No SIGPIPE for a peer that has gone: the error is raised instead.
        const ssize_t n = send(fHandle, AData, static_cast<size_t>(ACount), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) RaiseLastError();
    }
}

void TIdSocketHandle::ReadLocalAddress()
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // If getsockname fails, IP and Port keep their earlier values.
    if (getsockname(fHandle, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ReadAddress(addr, IP, Port);
}

void TIdSocketHandle::ReadPeerAddress()
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fHandle, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ReadAddress(addr, PeerIP, PeerPort);
}
