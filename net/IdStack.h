#pragma once
// The process-wide socket layer: name resolution, the local host name, and
// socket errors. Error numbers are the Windows Sockets numbers on every
// platform (native numbers are mapped onto them), so a refused connect reads
// "Socket Error # 10061" CR LF "Connection refused." everywhere.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "IdException.h"
#include "IdStackUse.h"

enum TIdIPVersion { Id_IPv4, Id_IPv6 };

// Socket error numbers used by the transport layer itself.
enum : int {
    Id_WSAEINTR = 10004,
    Id_WSAEBADF = 10009,
    Id_WSAEWOULDBLOCK = 10035,
    Id_WSAEINPROGRESS = 10036,
    Id_WSAENOTSOCK = 10038,
    Id_WSAECONNABORTED = 10053,
    Id_WSAECONNRESET = 10054,
    Id_WSAESHUTDOWN = 10058,
    Id_WSAETIMEDOUT = 10060,
    Id_WSAECONNREFUSED = 10061,
    Id_WSAHOST_NOT_FOUND = 11001,
    Id_WSATRY_AGAIN = 11002,
    Id_WSANO_RECOVERY = 11003,
    Id_WSANO_DATA = 11004,
};

class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int ALastError);
    EIdSocketError(int ALastError, std::string AMessage)
        : EIdException(std::move(AMessage)), fLastError(ALastError) {}
    int LastError() const noexcept { return fLastError; }

private:
    int fLastError;
};

class EIdNotASocket : public EIdSocketError {
public:
    EIdNotASocket() : EIdSocketError(Id_WSAENOTSOCK) {}
};

ID_DECLARE_EXCEPTION(EIdStackError, EIdException, "");
ID_DECLARE_EXCEPTION(EIdStackInitializationFailed, EIdStackError, "");
ID_DECLARE_EXCEPTION(EIdIPv6Unavailable, EIdException, "IPv6 unavailable");

class TIdStack : public TIdStackBase {
public:
    TIdStack();

    // The process-wide stack, created on first need. It lives while any
    // component or byte buffer does (see IdStackUse.h).
    static TIdStack& Instance();

    // Host text to address text. IPv4: "LOCALHOST" (any case) and dotted
    // literals need no lookup. A failed lookup raises EIdSocketError
    // (11001 "Host not found." for a name that does not exist).
    std::string ResolveAddress(const std::string& AHost, TIdIPVersion AIPVersion = Id_IPv4);
    // True when a lookup is needed to turn `AHost` into an address.
    static bool NeedsLookup(const std::string& AHost, TIdIPVersion AIPVersion);
    // Exactly four "."-separated parts, each (spaces trimmed) an integer 0-255.
    static bool IsIPv4Literal(const std::string& AText);
    static bool IsIPv6Literal(const std::string& AText);
    // The machine's host name (at most 250 characters), "" when unknown.
    std::string HostName() const;

    // 0 for results other than -1; for -1 the last socket error, returned
    // when it is in `AIgnore`, else raised through ReportSocketError.
    int CheckSocketResult(int AResult, std::initializer_list<int> AIgnore = {});
    // Raises EIdNotASocket for 10038, else EIdSocketError with the code.
    [[noreturn]] static void ReportSocketError(int ACode);
    // "Socket Error # <code>" CR LF and the code's text ("" when unknown).
    static std::string SocketErrorText(int ACode);
    // The last socket error of this thread, as a Windows Sockets number.
    static int LastSocketError();
    // A native error number (errno) as a Windows Sockets number; numbers
    // without a counterpart are kept.
    static int TranslateErrno(int AErrno);
    // An address-lookup failure (getaddrinfo result) as a Windows Sockets number.
    static int TranslateLookupError(int AError, int AErrno);
};
