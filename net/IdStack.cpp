/*
 * Implements the process-wide stack. A single instance is obtained through TIdStackUse. Native
 * errno values and getaddrinfo failures are mapped onto Windows Sockets numbers through two lookup
 * tables, and those numbers are turned into message text. Host text is resolved to address text,
 * answering "LOCALHOST" and IPv4 or IPv6 literals without a lookup. Every error path ends in
 * ReportSocketError, which raises.
 */
#include "IdStack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "IdGlobal.h"

namespace {
struct ErrorEntry {
    int code;
    const char* text;
};

// Message text for each Windows Sockets number; SocketErrorText searches it in a linear scan.
constexpr ErrorEntry kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

struct ErrnoEntry {
    int native;
    int code;
};

// Native errno to Windows Sockets number. Several native values share one number (EPERM and EACCES
// both give 10013), and the first matching entry wins.
constexpr ErrnoEntry kErrnoMap[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},       {ENFILE, 10024},
    {EWOULDBLOCK, 10035},  {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},         {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {EPIPE, 10058},           {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
};

// Accepts one to three decimal digits after trimming, with a value of at most 255. Example: " 07 "
// gives 7, while "256", "0255", "" and "1a" are rejected.
bool ParseByte(const std::string& part, int& value)
{
    const std::string t = Trim(part);
    if (t.empty() || t.size() > 3) return false;
    value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// Lets unique_ptr release a getaddrinfo result list with freeaddrinfo.
struct AddrInfoDeleter {
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};
}  // namespace

EIdSocketError::EIdSocketError(int ALastError)
    : EIdException(TIdStack::SocketErrorText(ALastError)), fLastError(ALastError)
{
}

TIdStack::TIdStack() = default;

TIdStack& TIdStack::Instance()
{
    // The lambda is the factory used when no stack exists yet.
    TIdStackBase* base = TIdStackUse::Instance([] { return std::make_unique<TIdStack>(); });
    auto* stack = dynamic_cast<TIdStack*>(base);
    // A stack of another class that is already registered is refused rather than cast.
    if (!stack) throw EIdStackError("The socket stack is of another kind.");
    return *stack;
}

std::string TIdStack::SocketErrorText(int ACode)
{
    std::string text;
    for (const ErrorEntry& e : kErrorTexts) {
        if (e.code == ACode) {
            text = e.text;
            break;
        }
    }
    // Example: 10061 gives "Socket Error # 10061\r\nConnection refused."; a code not in the table
    // keeps only the first line and the CR LF.
    return "Socket Error # " + std::to_string(ACode) + "\r\n" + text;
}

int TIdStack::TranslateErrno(int AErrno)
{
    for (const ErrnoEntry& e : kErrnoMap)
        if (e.native == AErrno) return e.code;
    // Example: an errno with no table entry comes back as the same number.
    return AErrno;
}

int TIdStack::TranslateLookupError(int AError, int AErrno)
{
    switch (AError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        // All "no such name" results become 11001, Host not found.
        return Id_WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return Id_WSATRY_AGAIN;
    // EAI_SYSTEM means the real cause is in errno, which the caller saved right after the lookup.
    case EAI_SYSTEM: return TranslateErrno(AErrno);
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    default: return Id_WSANO_RECOVERY;
    }
}

int TIdStack::LastSocketError() { return TranslateErrno(errno); }

void TIdStack::ReportSocketError(int ACode)
{
    // 10038 gets its own subclass so callers can catch a missing socket separately.
    if (ACode == Id_WSAENOTSOCK) throw EIdNotASocket();
    throw EIdSocketError(ACode);
}

int TIdStack::CheckSocketResult(int AResult, std::initializer_list<int> AIgnore)
{
    // Only -1 counts as failure; any other result, including other negative values, gives 0.
    if (AResult != -1) return 0;
    const int code = LastSocketError();
    // Example: CheckSocketResult(-1, {10035}) returns 10035 when the last error is 10035, and
    // raises for every other code.
    for (int ignored : AIgnore)
        if (ignored == code) return code;
    ReportSocketError(code);
}

bool TIdStack::IsIPv4Literal(const std::string& AText)
{
    int parts = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = AText.find('.', start);
        // The last part runs to the end of the text; "1..2.3" yields an empty part, which
        // ParseByte rejects.
        const std::string part = AText.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        int value;
        if (!ParseByte(part, value)) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Example: "1.2.3" has 3 parts and "1.2.3.4.5" has 5; only exactly 4 valid parts pass.
    return parts == 4;
}

bool TIdStack::IsIPv6Literal(const std::string& AText)
{
    in6_addr addr;
    return inet_pton(AF_INET6, AText.c_str(), &addr) == 1;
}

bool TIdStack::NeedsLookup(const std::string& AHost, TIdIPVersion AIPVersion)
{
    // The "LOCALHOST" shortcut applies only to IPv4; for IPv6 anything other than an address
    // literal is looked up.
    if (AIPVersion == Id_IPv4) return !(SameText(AHost, "LOCALHOST") || IsIPv4Literal(AHost));
    return !IsIPv6Literal(AHost);
}

std::string TIdStack::ResolveAddress(const std::string& AHost, TIdIPVersion AIPVersion)
{
    if (AIPVersion == Id_IPv4) {
        if (SameText(AHost, "LOCALHOST")) return "127.0.0.1";
        if (IsIPv4Literal(AHost)) {
            // Normalise " 127 . 0 . 0 . 1" to its dotted form.
            std::string out;
            size_t start = 0;
            // Runs exactly four times, which IsIPv4Literal has already guaranteed; each part is
            // re-emitted without spaces or leading zeros, e.g. "010" becomes "10".
            for (int i = 0; i < 4; ++i) {
                const size_t dot = AHost.find('.', start);
                int value = 0;
                ParseByte(AHost.substr(start, dot == std::string::npos ? std::string::npos : dot - start), value);
                if (i) out += '.';
                out += std::to_string(value);
                start = dot + 1;
            }
            return out;
        }
    } else {
        in6_addr addr;
        if (inet_pton(AF_INET6, AHost.c_str(), &addr) == 1) {
            char text[INET6_ADDRSTRLEN];
            // Writes the address back in canonical form, e.g. "0:0:0:0:0:0:0:1" becomes "::1".
            inet_ntop(AF_INET6, &addr, text, sizeof text);
            return text;
        }
    }
    addrinfo hints{};
    hints.ai_family = AIPVersion == Id_IPv4 ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // errno is cleared so that an EAI_SYSTEM failure reports the errno of this lookup.
    errno = 0;
    const int rc = getaddrinfo(AHost.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // errno is saved before freeaddrinfo can change it.
        const int savedErrno = errno;
        if (found) freeaddrinfo(found);
        ReportSocketError(rc != 0 ? TranslateLookupError(rc, savedErrno) : Id_WSAHOST_NOT_FOUND);
    }
    // From here the list is freed on every path, including the return.
    std::unique_ptr<addrinfo, AddrInfoDeleter> holder(found);
    char text[INET6_ADDRSTRLEN] = {};
    // Only the first address returned is used; the hints limit it to the requested family.
    if (found->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, text, sizeof text);
    return text;
}

std::string TIdStack::HostName() const
{
    char name[256] = {};
    // At most 250 bytes are requested; on failure the name is "".
    if (gethostname(name, 250) != 0) return {};
    // A name truncated at the 250-byte limit may carry no terminator, so one is placed explicitly.
    name[250] = '\0';
    return name;
}
