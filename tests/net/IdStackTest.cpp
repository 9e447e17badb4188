/*
 * Pins down TIdStack's error handling and address helpers. The tests cover error texts of the form
 * "Socket Error # n" plus CR LF, and the translation of POSIX errno and getaddrinfo codes into
 * Windows Sockets numbers. They also check which exception ReportSocketError raises and what
 * CheckSocketResult returns, which strings count as IPv4 literals, and which names resolve without
 * a lookup. Each test calls only static members or the TIdStack::Instance() singleton.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "IdStack.h"

TEST(Stack, SocketErrorTexts)
{
    EXPECT_EQ("Socket Error # 10061\r\nConnection refused.", TIdStack::SocketErrorText(10061));
    EXPECT_EQ("Socket Error # 11001\r\nHost not found.", TIdStack::SocketErrorText(11001));
    // The expected text for 10066 has no final period, unlike the others, so the comparison pins
    // that exact wording.
    EXPECT_EQ("Socket Error # 10066\r\nDirectory not empty", TIdStack::SocketErrorText(10066));
    // An unknown code gives only the header and CR LF, with no reason after it.
    EXPECT_EQ("Socket Error # 12345\r\n", TIdStack::SocketErrorText(12345));
}

TEST(Stack, NativeErrorsMapToWindowsSocketsNumbers)
{
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065}, {ETIMEDOUT, 10060},
        {ECONNRESET, 10054},   {ECONNABORTED, 10053}, {EPIPE, 10058},       {ENOTSOCK, 10038},
        {EBADF, 10009},        {EADDRINUSE, 10048},  {EINTR, 10004},        {EWOULDBLOCK, 10035},
    };
    for (const auto& [native, code] : cases) EXPECT_EQ(code, TIdStack::TranslateErrno(native)) << native;
    // EAI_NONAME maps to 11001 on its own, while EAI_SYSTEM defers to the errno passed second, so
    // ECONNREFUSED gives the same 10061 as TranslateErrno.
    EXPECT_EQ(11001, TIdStack::TranslateLookupError(EAI_NONAME, 0));
    EXPECT_EQ(10061, TIdStack::TranslateLookupError(EAI_SYSTEM, ECONNREFUSED));
}

TEST(Stack, ReportSocketErrorRaisesWithTheCode)
{
    try {
        TIdStack::ReportSocketError(10054);
        FAIL();
    } catch (const EIdNotASocket&) {
        FAIL() << "10054 is not 10038";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(10054, e.LastError());
        EXPECT_STREQ("Socket Error # 10054\r\nConnection reset by peer.", e.what());
    }
    try {
        TIdStack::ReportSocketError(10038);
        FAIL();
    } catch (const EIdNotASocket& e) {
        EXPECT_EQ(10038, e.LastError());
        EXPECT_STREQ("Socket Error # 10038\r\nSocket operation on non-socket.", e.what());
    }
    // With a result of -1, CheckSocketResult reads errno: ECONNABORTED becomes 10053, which is in
    // the ignore list, so it is returned instead of raised.
    errno = ECONNABORTED;
    EXPECT_EQ(10053, TIdStack::Instance().CheckSocketResult(-1, {10058, 10053}));
    // A non-negative result returns 0 without looking at errno.
    EXPECT_EQ(0, TIdStack::Instance().CheckSocketResult(5, {}));
    errno = ECONNRESET;
    // ECONNRESET is 10054, which the list does not hold, so it raises.
    EXPECT_THROW(TIdStack::Instance().CheckSocketResult(-1, {10058, 10053}), EIdSocketError);
}

TEST(Stack, IPv4Literals)
{
    // Spaces around the dots and parts are accepted, and both ends of the 0 to 255 range pass.
    for (const char* yes : {"127.0.0.1", " 127 . 0 . 0 . 1 ", "0.0.0.0", "255.255.255.255"})
        EXPECT_TRUE(TIdStack::IsIPv4Literal(yes)) << yes;
    // These are rejected for too few or too many parts, an octet above 255, an empty part,
    // letters, a sign, and a host name.
    for (const char* no : {"127.0.1", "1.2.3.4.5", "1.2.3.256", "1.2.3.", "", "a.b.c.d", "1.2.3.-4", "smtp.gmail.com"})
        EXPECT_FALSE(TIdStack::IsIPv4Literal(no)) << no;
}

TEST(Stack, ResolvingWithoutALookup)
{
    TIdStack& stack = TIdStack::Instance();
    for (const char* name : {"LOCALHOST", "localhost", "LocalHost"}) {
        EXPECT_FALSE(TIdStack::NeedsLookup(name, Id_IPv4));
        EXPECT_EQ("127.0.0.1", stack.ResolveAddress(name)) << name;
    }
    EXPECT_EQ("127.0.0.1", stack.ResolveAddress(" 127 . 0 . 0 . 1"));
    // With Id_IPv6 the literal comes back in compressed form, so "0:0::1" gives "::1".
    EXPECT_EQ("::1", stack.ResolveAddress("0:0::1", Id_IPv6));
    EXPECT_TRUE(TIdStack::NeedsLookup("smtp.gmail.com", Id_IPv4));
    EXPECT_FALSE(stack.HostName().empty());
}
