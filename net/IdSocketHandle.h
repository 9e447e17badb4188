#pragma once
// One operating-system socket with its local and peer addresses: create,
// bind (to an address and port, or the first free port of a range), connect
// (blocking, or non-blocking with a time-out), wait for readability, send,
// receive, shut down and close. Every failing call raises EIdSocketError
// with the Windows Sockets number of the failure.
#include <cstdint>
#include <string>

#include "IdException.h"
#include "IdGlobal.h"
#include "IdStack.h"

ID_DECLARE_EXCEPTION(EIdSocketHandleError, EIdException, "");
ID_DECLARE_EXCEPTION(EIdCouldNotBindSocket, EIdSocketHandleError,
                     "Could not bind socket. Address and port are already in use.");
ID_DECLARE_EXCEPTION(EIdCannotSetIPVersionWhenConnected, EIdSocketHandleError,
                     "Cannot change IPVersion when connected");

class EIdInvalidPortRange : public EIdSocketHandleError {
public:
    EIdInvalidPortRange(int AMin, int AMax)
        : EIdSocketHandleError("Invalid Port Range (" + std::to_string(AMin) + " - " + std::to_string(AMax) + ")") {}
};

class EIdCanNotBindPortInRange : public EIdSocketHandleError {
public:
    EIdCanNotBindPortInRange(int AMin, int AMax)
        : EIdSocketHandleError("Can not bind in port range (" + std::to_string(AMin) + " - " + std::to_string(AMax) +
                               ")") {}
};

using TIdStackSocketHandle = int;
constexpr TIdStackSocketHandle Id_INVALID_SOCKET = -1;

class TIdSocketHandle {
public:
    TIdSocketHandle() = default;
    // Closes an allocated socket.
    ~TIdSocketHandle();
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    // Local address and port: what to bind to ("" = any address, 0 = any
    // port); after a bind or connect, what the system reports.
    std::string IP;
    uint16_t Port = 0;
    // The address connected to.
    std::string PeerIP;
    uint16_t PeerPort = 0;
    // A local port range tried from the top when Port is 0 and both are set.
    uint16_t ClientPortMin = 0;
    uint16_t ClientPortMax = 0;

    TIdIPVersion IPVersion() const { return fIPVersion; }
    // Raises EIdCannotSetIPVersionWhenConnected when a socket of the other
    // family is allocated.
    void SetIPVersion(TIdIPVersion AIPVersion);

    TIdStackSocketHandle Handle() const { return fHandle; }
    bool HandleAllocated() const { return fHandle != Id_INVALID_SOCKET; }

    // Closes an allocated socket and forgets the addresses (IPv4 again).
    void Reset();
    // Creates a socket of the family of IPVersion, closing an allocated one first.
    void CreateSocket(int ASocketType, int AProtocol = 0);
    // A 4-byte integer option.
    void SetSockOpt(int ALevel, int AOptName, int AValue);
    // Binds to IP and Port, or to the first free port of the client range.
    void BindLocal();
    // Connects to PeerIP:PeerPort, blocking until the system gives up.
    void ConnectPeer();
    // Connects to PeerIP:PeerPort, waiting at most `ATimeout` ms (negative:
    // no limit). False when the time ran out (the attempt is still pending;
    // close the socket).
    bool ConnectPeer(int32_t ATimeout);
    // Shuts down sending and closes; nothing for a socket not allocated.
    void ShutdownAndClose();

    // True when data (or the end of data) can be read within `ATimeout` ms
    // (negative: no limit; 0: a pure poll).
    bool Readable(int32_t ATimeout);
    // One receive: > 0 bytes, 0 the peer closed. Raises on failure.
    int32_t Receive(uint8_t* ABuffer, int32_t ACount);
    // One send: the number of bytes taken. Raises on failure.
    int32_t Send(const uint8_t* AData, int32_t ACount);

private:
    bool TryBind(uint16_t APort);
    void ReadLocalAddress();
    void ReadPeerAddress();

    TIdStackSocketHandle fHandle = Id_INVALID_SOCKET;
    TIdIPVersion fIPVersion = Id_IPv4;
};
