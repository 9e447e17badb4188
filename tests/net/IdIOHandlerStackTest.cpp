// The TCP handler against scripted peers on 127.0.0.1.
#include <gtest/gtest.h>

#include "Raises.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "IdIOHandlerStack.h"
#include "LoopbackPeer.h"

namespace {
// Records the bytes of each SendRaw call, keeping only the count the base class reports as sent,
// so tests can see how writes were grouped into sends.
class TCountingHandler : public TIdIOHandlerStack {
public:
    std::vector<std::string> Sends;

protected:
    int32_t SendRaw(const uint8_t* data, int32_t count) override
    {
        const int32_t n = TIdIOHandlerStack::SendRaw(data, count);
        Sends.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        return n;
    }
};

// Host and port must both be set before OpenConnection, which connects to them.
void Connect(TIdIOHandlerStack& h, uint16_t port, const std::string& host = "127.0.0.1")
{
    h.SetHost(host);
    h.SetPort(port);
    h.OpenConnection();
}

}  // namespace

TEST(IOHandlerStack, CarriesLinesBothWays)
{
    // The greeting arrives in two writes 50 ms apart, so the handler must join receives into one
    // line; the later reply mixes a bare LF, an empty line, a whitespace-only line and a line
    // ending in CR CR LF.
    TLoopbackPeer peer([](TPeerConnection& c) {
        c.Write("220 hel");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.Write("lo\r\n");
        EXPECT_EQ("EHLO me", c.ReadLine());
        c.Write("250-first\n\r\n   \r\n250 A\r\r\n");
        EXPECT_EQ("RSET", c.ReadLine());
        EXPECT_EQ("DATA", c.ReadLine());
        c.Write("221 bye\r\n");
        c.Close();
    });
    TCountingHandler h;
    Connect(h, peer.Port());
    EXPECT_TRUE(h.IsConnected());
    EXPECT_EQ("220 hello", h.ReadNonEmptyLine());
    h.WriteLine("EHLO me");
    EXPECT_EQ("250-first", h.ReadNonEmptyLine());
    EXPECT_EQ("250 A", h.ReadNonEmptyLine());  // blank lines skipped, trimmed
    // Without the write buffer, EHLO went out as its own send; with it, RSET and DATA go out
    // together as one send.
    h.OpenWriteBuffer();
    h.WriteLine("RSET");
    h.WriteLine("DATA");
    h.CloseWriteBuffer();
    EXPECT_EQ(std::vector<std::string>({"EHLO me\r\n", "RSET\r\nDATA\r\n"}), h.Sends);
    EXPECT_EQ("221 bye", h.ReadLine());
    EXPECT_EQ("", peer.Finish());
    // The peer has closed, so the next read raises instead of waiting.
    EXPECT_THROW(h.ReadLine(), EIdConnClosedGracefully);
    EXPECT_FALSE(h.TransportAvailable());  // the closed peer closed the socket
    EXPECT_FALSE(h.IsConnected());
}

TEST(IOHandlerStack, UnreadDataOutlivesTheClosedPeer)
{
    TLoopbackPeer peer([](TPeerConnection& c) {
        c.Write("250 one\r\n250 two\r\n");
        c.Close();
    });
    TIdIOHandlerStack h;
    std::vector<std::string> status;
    h.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { status.push_back(text); };
    Connect(h, peer.Port());
    // The peer is finished before the first read, so both lines must come from data already
    // received; IsConnected stays true while "250 two" is unread and turns false once the last
    // buffered line is taken.
    EXPECT_EQ("", peer.Finish());
    EXPECT_EQ("250 one", h.ReadLine());
    EXPECT_TRUE(h.IsConnected());
    EXPECT_EQ("250 two", h.ReadLine());
    EXPECT_FALSE(h.IsConnected());
    EXPECT_EQ(std::vector<std::string>({"Connecting to 127.0.0.1.", "Disconnected."}), status);
}

TEST(IOHandlerStack, LocalhostNeedsNoLookupAndTheHandlerReconnects)
{
    // The second argument matches the two connections the loop below opens, each of which gets the
    // same script.
    TLoopbackPeer peer(
        [](TPeerConnection& c) {
            c.WriteLine("220 again");
            c.ReadToEnd();
        },
        2);
    TIdIOHandlerStack h;
    std::vector<std::string> status;
    h.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { status.push_back(text); };
    h.SetDestination("LocalHost:" + std::to_string(peer.Port()));
    for (int i = 0; i < 2; ++i) {
        h.OpenConnection();
        EXPECT_EQ("220 again", h.ReadNonEmptyLine());
        EXPECT_EQ("127.0.0.1", h.Binding()->PeerIP);
        EXPECT_EQ(peer.Port(), h.Binding()->PeerPort);
        // A nonzero local port shows the system assigned one for the outgoing socket.
        EXPECT_NE(0, h.Binding()->Port);
        h.CloseConnection();
        EXPECT_FALSE(h.TransportAvailable());
    }
    EXPECT_EQ("", peer.Finish());
    EXPECT_EQ(std::vector<std::string>(2, "Connecting to 127.0.0.1."), status);
}

TEST(IOHandlerStack, ClosedPortIsRefused)
{
    TIdIOHandlerStack h;
    // No one listens on the port, so OpenConnection raises a socket error whose code and text are
    // both checked.
    const auto e = Catch<EIdSocketError>([&] { Connect(h, UnusedLoopbackPort()); });
    EXPECT_EQ(10061, e->LastError());
    EXPECT_STREQ("Socket Error # 10061\r\nConnection refused.", e->what());
    EXPECT_TRUE(h.IsOpen());  // the client closes after a failed connect
    h.CloseConnection();
    EXPECT_FALSE(h.TransportAvailable());
}

TEST(IOHandlerStack, ResetPeerRaisesTheSocketErrorOnReadAndWrite)
{
    TLoopbackPeer peer([](TPeerConnection& c) {
        EXPECT_EQ("ping", c.ReadLine());
        c.Reset();
    });
    TIdIOHandlerStack h;
    Connect(h, peer.Port());
    h.WriteLine("ping");
    EXPECT_EQ("", peer.Finish());
    // The reset is reported on the next read, while the socket stays allocated until
    // CloseConnection.
    const auto e = Catch<EIdSocketError>([&] { h.ReadLine(); });
    EXPECT_EQ(10054, e->LastError());
    EXPECT_STREQ("Socket Error # 10054\r\nConnection reset by peer.", e->what());
    EXPECT_TRUE(h.TransportAvailable());  // left allocated until closed

    // Writing to the gone peer raises (no signal ends the process).
    const auto w = Catch<EIdSocketError>([&] {
        // Up to 100 writes of 1000 bytes give the transport time to report the gone peer; Catch
        // ends the loop at the first throw, and either of the two codes is accepted.
        for (int i = 0; i < 100; ++i) h.WriteLine(std::string(1000, 'x'));
    });
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->LastError() == 10058 || w->LastError() == 10054) << w->LastError();
    EXPECT_TRUE(h.TransportAvailable());
    h.CloseConnection();
    EXPECT_FALSE(h.TransportAvailable());
}

TEST(IOHandlerStack, ReadTimeOut)
{
    TLoopbackPeer peer([](TPeerConnection& c) {
        c.Write("250 half");
        c.WaitForClose();
    });
    TIdIOHandlerStack h;
    // ReadTimeout is in milliseconds; the peer sends 8 bytes with no line end and keeps the
    // connection open.
    h.ReadTimeout = 100;
    Connect(h, peer.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("Read timed out.", std::string(Catch<EIdReadTimeout>([&] { h.ReadNonEmptyLine(); })->what()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Passing an explicit 50 ms timeout makes ReadLine return an empty string and set
    // LastReadTimedOut instead of raising, and the 8 bytes of "250 half" stay buffered.
    EXPECT_EQ("", h.ReadLine("\n", 50));
    EXPECT_TRUE(h.LastReadTimedOut());
    EXPECT_EQ(8, h.InputBuffer().Size());
    h.CloseConnection();
    EXPECT_EQ("", peer.Finish());
}

TEST(IOHandlerStack, ConnectTimeOutAgainstAFullBacklog)
{
    TLoopbackPeer silent;  // listens with a backlog of 0 and never accepts
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(silent.Port());
    std::vector<int> fillers;
    bool full = false;
    // Non-blocking connects fill the listener's queue; a connect that does not become writable
    // within 300 ms shows the queue is full, with at most 16 attempts before giving up and
    // skipping.
    for (int i = 0; i < 16 && !full; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        pollfd p{fd, POLLOUT, 0};
        full = poll(&p, 1, 300) == 0;
    }
    if (!full) {
        for (int fd : fillers) close(fd);
        GTEST_SKIP() << "the system completes every connection to a full listener";
    }
    TIdIOHandlerStack h;
    // With a 1000 ms limit the elapsed time must be at least 990 ms, allowing for clock slack, and
    // under 60 s; afterwards the socket is released and the handler is not open.
    h.ConnectTimeout = 1000;
    const auto start = std::chrono::steady_clock::now();
    const auto e = Catch<EIdConnectTimeout>([&] { Connect(h, silent.Port()); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ("Connect timed out.", e->what());
    EXPECT_GE(elapsed, std::chrono::milliseconds(990));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_FALSE(h.TransportAvailable());
    EXPECT_FALSE(h.IsOpen());
    for (int fd : fillers) close(fd);
}

TEST(IOHandlerStack, ConnectTimeOutLeavesAQuickConnectAlone)
{
    TLoopbackPeer peer([](TPeerConnection& c) { c.WriteLine("220 quick"); });
    TIdIOHandlerStack h;
    // A generous connect timeout must neither delay nor break a connection the peer accepts at
    // once.
    h.ConnectTimeout = 5000;
    Connect(h, peer.Port());
    EXPECT_EQ("220 quick", h.ReadLine());
    EXPECT_EQ("", peer.Finish());
}

TEST(IOHandlerStack, NagleIsSetOnTheOpenSocket)
{
    TLoopbackPeer peer([](TPeerConnection& c) { c.WaitForClose(); });
    TIdIOHandlerStack h;
    Connect(h, peer.Port());
    auto noDelay = [&] {
        int value = -1;
        socklen_t len = sizeof value;
        getsockopt(h.Binding()->Handle(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
        return value;
    };
    // Nagle is on by default, so TCP_NODELAY reads 0; SetUseNagle(false) sets it on the open
    // socket and SetUseNagle(true) clears it again.
    EXPECT_EQ(0, noDelay());
    h.SetUseNagle(false);
    EXPECT_NE(0, noDelay());
    h.SetUseNagle(true);
    EXPECT_EQ(0, noDelay());
    h.CloseConnection();
    EXPECT_EQ("", peer.Finish());
}

TEST(IOHandlerStack, LocalBinding)
{
    TLoopbackPeer busy;  // holds a port
    {
        TIdIOHandlerStack h;
        // Binding to the exact port the busy peer holds fails with the address-in-use error.
        h.BoundIP = "127.0.0.1";
        h.BoundPort = busy.Port();
        EXPECT_STREQ("Could not bind socket. Address and port are already in use.",
                     Catch<EIdCouldNotBindSocket>([&] { Connect(h, busy.Port()); })->what());
    }
    {
        TIdIOHandlerStack h;
        // A minimum above the maximum raises with the range as given, before any bind is tried.
        h.BoundPortMin = 5000;
        h.BoundPortMax = 4000;
        EXPECT_STREQ("Invalid Port Range (5000 - 4000)",
                     Catch<EIdInvalidPortRange>([&] { Connect(h, busy.Port()); })->what());
    }
    {
        TIdIOHandlerStack h;
        h.BoundIP = "127.0.0.1";
        // A range of one busy port leaves nothing to bind, and the message names that one-port
        // range.
        h.BoundPortMin = h.BoundPortMax = busy.Port();
        const std::string expected =
            "Can not bind in port range (" + std::to_string(busy.Port()) + " - " + std::to_string(busy.Port()) + ")";
        EXPECT_EQ(expected, Catch<EIdCanNotBindPortInRange>([&] { Connect(h, busy.Port()); })->what());
    }
    {
        TLoopbackPeer peer([](TPeerConnection& c) { c.WaitForClose(); });
        const uint16_t free1 = UnusedLoopbackPort();
        TIdIOHandlerStack h;
        h.BoundIP = "127.0.0.1";
        // A port found free is used as a one-port range with ReuseSocket on, and the local binding
        // must land on exactly that port and address.
        h.BoundPortMin = free1;
        h.BoundPortMax = free1;
        h.ReuseSocket = rsTrue;
        Connect(h, peer.Port());
        EXPECT_EQ(free1, h.Binding()->Port);
        EXPECT_EQ("127.0.0.1", h.Binding()->IP);
        h.CloseConnection();
        EXPECT_EQ("", peer.Finish());
    }
}

TEST(IOHandlerStack, Destination)
{
    TIdIOHandlerStack h;
    // The text after the last colon becomes the port and the rest the host; "no-colon" leaves the
    // host unchanged.
    h.SetDestination("smtp.gmail.com:587");
    EXPECT_EQ("smtp.gmail.com", h.Host());
    EXPECT_EQ(587, h.Port());
    EXPECT_EQ("smtp.gmail.com:587", h.Destination());
    h.SetDestination("no-colon");
    EXPECT_EQ("smtp.gmail.com", h.Host());
    h.DefaultPort = 25;
    // Spaces around the port are ignored, while a port that is not a number falls back to
    // DefaultPort.
    h.SetDestination("mail: 26 ");
    EXPECT_EQ(26, h.Port());
    h.SetDestination("mail:abc");
    EXPECT_EQ("mail", h.Host());
    EXPECT_EQ(25, h.Port());
    // Destination leaves out a port that equals DefaultPort, and also a port of 0.
    EXPECT_EQ("mail", h.Destination());  // the default port is left out
    h.SetPort(0);
    EXPECT_EQ("mail", h.Destination());
}

TEST(IOHandlerStack, IsTheDefaultHandler)
{
    // MakeDefaultIOHandler is expected to produce a TIdIOHandlerStack.
    auto h = TIdIOHandler::MakeDefaultIOHandler();
    EXPECT_NE(nullptr, dynamic_cast<TIdIOHandlerStack*>(h.get()));
}
