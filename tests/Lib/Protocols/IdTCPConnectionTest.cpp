// The command connection against scripted peers on 127.0.0.1.
#include <gtest/gtest.h>

#include "Raises.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IdIOHandlerStack.h"
#include "IdIntercept.h"
#include "IdReplySMTP.h"
#include "IdTCPClient.h"
#include "ScriptedPeer.h"

namespace {
using Lines = std::vector<std::string>;

// A plain client that parses SMTP replies (the SMTP client's reply class).
class TSmtpReplyClient : public TIdTCPClient {
public:
    // RecreateLastReply is called here, where this class's ReplyType override is in force, so that
    // the client reads replies of that kind. The tests below rely on this when they catch
    // EIdSMTPReplyError with an enhanced code split out of the text.
    TSmtpReplyClient() { RecreateLastReply(); }
    std::unique_ptr<TIdReply> ReplyType() const override { return std::make_unique<TIdReplySMTP>(); }
    // Says goodbye with QUIT, expecting 221.
    bool SayQuit = false;

protected:
    void NotifyPeerOfDisconnect() override
    {
        // With SayQuit set, a disconnect first sends QUIT and requires 221. The disconnect tests
        // show that a refused QUIT raises, but the connection is closed all the same.
        if (SayQuit) SendCommand("QUIT", 221);
    }
};

// The 10-second read timeout makes a script that stops answering fail the test instead of hanging
// it. The greeting is left unread for the caller to check.
void Open(TIdTCPClientCustom& client, const ScriptedPeer& peer)
{
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.SetReadTimeout(10000);
    client.ConnectToServer();
}

}  // namespace

TEST(CommandConnection, CommandsAndRepliesGoldenTranscript)
{
    // Each entry answers one client line, in order. The peer's transcript at the end shows which
    // lines actually reached the wire.
    ScriptedPeer peer({
        "220 ready",
        "554 no",                                        // NOOP 1
        "554 5.0.0 still no",                            // NOOP 2
        "250-a\r\n\r\n250-b\r\n   \r\n250 c",            // MULTI
        "abc def",                                       // BAD
        "250 ok",                                        // TEXT
        "251 later",                                     // LAST (after the refused command)
    });
    TSmtpReplyClient client;
    Open(client, peer);
    EXPECT_EQ(220, client.ExpectReply(220));

    // With no expected code, any valid code is returned without raising, even 554.
    EXPECT_EQ(554, client.SendCommand("NOOP 1"));
    try {
        // Here 250 is expected and 554 arrives, so the call raises. The error carries the code,
        // the enhanced code "5.0.0" taken off the front of the text, and the rest of the text with
        // a trailing CR LF as its message.
        client.SendCommand("NOOP 2", 250);
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(554, e.ReplyErrorCode);
        EXPECT_EQ("5.0.0", e.ReplyEnhancedCode.ReplyAsStr());
        EXPECT_STREQ("still no\r\n", e.what());
    }
    // A refused reply is still a well-formed answer, so the connection stays open.
    EXPECT_TRUE(client.IsConnected());

    // Either 250 or 251 is accepted. The blank line and the whitespace-only line in the reply are
    // dropped, leaving three text lines.
    EXPECT_EQ(250, client.SendCommand("MULTI", TIdReplyCodes{250, 251}));
    EXPECT_EQ((Lines{"a", "b", "c"}), client.LastReply().Text.Lines());

    // "abc def" has no numeric code, so the call raises with the first token in the message, and
    // the connection is kept.
    EXPECT_EQ("Reply Code is not valid: abc", MessageOf([&] { client.SendCommand("BAD"); }));
    EXPECT_TRUE(client.IsConnected());

    // This line is written straight through the IO handler, bypassing SendCommand. The string
    // overload of ExpectReply then returns the code as text.
    client.IOHandler()->WriteLine("TEXT");
    EXPECT_EQ("250", client.ExpectReply(std::string("250")));

    // A command that would reach the server as two is refused unsent.
    for (const std::string& bad : {std::string("RCPT TO:<a@b>\r\nDATA"), std::string("X\nY"), std::string("X\0Y", 3)})
        EXPECT_THROW(client.SendCommand(bad, 250), EIdInvalidCommandText);
    // "251 later" is the very next script entry. This shows that none of the three refused
    // commands reached the peer and used up a reply.
    EXPECT_EQ(251, client.SendCommand("LAST", TIdReplyCodes{250, 251}));

    // Passing false closes the connection without notifying the peer. Transcript then waits for
    // the peer's session to end before returning its lines.
    client.DisconnectFromServer(false);
    EXPECT_EQ((Lines{"NOOP 1", "NOOP 2", "MULTI", "BAD", "TEXT", "LAST"}), peer.Transcript());
    EXPECT_EQ("", peer.Error());
}

TEST(CommandConnection, HostileRepliesEndWithAClearException)
{
    std::string endless;
    // 1000 continuation lines plus the final one give 1001 lines, which this test expects to
    // exceed the client's default line limit.
    for (int i = 0; i < 1000; ++i) endless += "250-line\r\n";
    endless += "250 end";
    std::string blanks;
    // Five blank lines come before the reply; the limit of four set below is one short.
    for (int i = 0; i < 5; ++i) blanks += "\r\n";
    blanks += "250 finally";
    ScriptedPeer peer({"220 ready", endless, blanks});
    TSmtpReplyClient client;
    Open(client, peer);
    client.ExpectReply(220);

    // Reading stops at the limit and raises, leaving the rest of the reply unread on the socket.
    EXPECT_THROW(client.SendCommand("LONG"), EIdReplyTooLong);

    // The rest of the long reply is still on the wire; drain it.
    client.MaxReplyLines = 0;  // no limit
    // Draining here keeps the next reply read aligned with the BLANKS command.
    client.ReadReply();
    EXPECT_EQ("end", client.LastReply().Text[0]);

    client.MaxBlankLines = 4;
    EXPECT_EQ("Max line read attempts exceeded.", MessageOf([&] { client.SendCommand("BLANKS"); }));
    client.DisconnectFromServer(false);
    // Called only to wait for the peer's session to finish; the lines it returns are not checked.
    peer.Transcript();
}

TEST(CommandConnection, ConnectGuardsAndStatusReports)
{
    TIdTCPClient client;
    // The host is checked before the port, and both are checked before anything is opened.
    EXPECT_THROW(client.ConnectToServer(), EIdHostRequired);
    client.SetHost("127.0.0.1");
    EXPECT_THROW(client.ConnectToServer(), EIdPortRequired);

    ScriptedPeer peer({"220 ready"});
    Lines statuses;
    client.OnStatus = [&](TIdComponent* sender, TIdStatus, const std::string& text) {
        // Only reports sent by the client itself are kept, so the list compared below holds just
        // its own three.
        if (sender == &client) statuses.push_back(text);
    };
    int connected = 0, disconnected = 0;
    client.OnConnected = [&](TIdComponent*) { ++connected; };
    client.OnDisconnected = [&](TIdComponent*) { ++disconnected; };
    Open(client, peer);
    ASSERT_TRUE(client.OwnsIOHandler());
    TIdIOHandler* first = client.IOHandler();
    // A second connect raises and leaves the existing handler in place.
    EXPECT_THROW(client.ConnectToServer(), EIdAlreadyConnected);
    EXPECT_EQ(first, client.IOHandler());
    EXPECT_TRUE(client.IsConnected());
    client.ExpectReply(220);

    client.DisconnectFromServer(false);
    EXPECT_EQ((Lines{"Connected.", "Disconnecting.", "Disconnected."}), statuses);
    EXPECT_EQ(1, connected);
    EXPECT_EQ(1, disconnected);
    // The greeting was read and disconnecting with false sends nothing, so the peer received no
    // lines at all.
    EXPECT_TRUE(peer.Transcript().empty());

    // A failed connect closes and frees the handler the client had made.
    TIdTCPClient refused;
    refused.SetHost("127.0.0.1");
    // Nothing listens on this port, so the connect fails. The handler the client created for it is
    // then closed and freed, leaving none.
    refused.SetPort(UnusedLoopbackPort());
    EXPECT_THROW(refused.ConnectToServer(), EIdSocketError);
    EXPECT_EQ(nullptr, refused.IOHandler());
}

TEST(CommandConnection, DisconnectNotifiesThePeerOnlyWhenAskedAndConnected)
{
    {
        // QUIT refused: the connection is closed all the same, the error goes on.
        ScriptedPeer peer({"220 ready", "500 what"});
        TSmtpReplyClient client;
        client.SayQuit = true;
        int disconnected = 0;
        client.OnDisconnected = [&](TIdComponent*) { ++disconnected; };
        Open(client, peer);
        // The 500 answer to QUIT raises only after the connection has been closed and
        // OnDisconnected has fired exactly once.
        EXPECT_THROW(client.DisconnectFromServer(), EIdSMTPReplyError);
        EXPECT_EQ(1, disconnected);
        EXPECT_FALSE(client.IOHandler()->IsOpen());
        EXPECT_EQ(Lines{"QUIT"}, peer.Transcript());
    }
    {
        // The peer has gone: nothing is sent and nothing raised.
        ScriptedPeer peer({"220 bye", ScriptedPeer::Close});
        TSmtpReplyClient client;
        client.SayQuit = true;
        Open(client, peer);
        client.ExpectReply(220);
        EXPECT_TRUE(peer.Transcript().empty());
        // The script closes right after the greeting, so the client already sees the connection as
        // down.
        EXPECT_FALSE(client.IsConnected());
        // Nothing is sent here, because the connection is already down, and nothing is raised.
        client.DisconnectFromServer();
        EXPECT_FALSE(client.IOHandler()->IsOpen());
    }
    {
        // The peer reset the connection: finding that out raises, and the
        // connection is closed and reported closed all the same.
        TLoopbackPeer peer([](TPeerConnection& c) {
            c.WriteLine("220 ready");
            EXPECT_EQ("X", c.ReadLine());
            c.Reset();
        });
        TSmtpReplyClient client;
        client.SayQuit = true;
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.SetReadTimeout(10000);
        client.ConnectToServer();
        int disconnected = 0;
        // OnDisconnected is attached after connecting, so only the disconnect is counted.
        client.OnDisconnected = [&](TIdComponent*) { ++disconnected; };
        client.ExpectReply(220);
        client.IOHandler()->WriteLine("X");
        // Finish waits until the peer has reset, so the reset is already on the wire when the
        // client disconnects.
        EXPECT_EQ("", peer.Finish());
        // Trying to say QUIT runs into the reset and raises a socket error. The handler is still
        // closed, its transport is gone, and OnDisconnected fires once.
        EXPECT_THROW(client.DisconnectFromServer(), EIdSocketError);
        EXPECT_FALSE(client.IOHandler()->IsOpen());
        EXPECT_FALSE(client.IOHandler()->TransportAvailable());
        EXPECT_EQ(1, disconnected);
    }
}

TEST(CommandConnection, WithoutAHandler)
{
    TIdTCPClient client;
    EXPECT_EQ("Not Connected", MessageOf([&] { client.SendCommand("NOOP"); }));
    EXPECT_THROW(client.SendCommand("NOOP"), EIdNotConnected);
    EXPECT_THROW(client.ReadReply(), EIdNotConnected);
    EXPECT_EQ("Not Connected", MessageOf([&] { client.CheckDisconnect(true); }));
    // With false, CheckDisconnect does not raise even though there is no handler.
    client.CheckDisconnect(false);
    EXPECT_FALSE(client.IsConnected());
    client.DisconnectFromServer();  // nothing to do
}

TEST(CommandConnection, AssignedHandlerGetsTheSettingsAndStaysTheOwners)
{
    TIdTCPClient client;
    client.SetHost("mail.example.com");
    client.SetPort(587);
    client.SetReadTimeout(1234);
    client.SetBoundPort(4000);
    client.SetReuseSocket(rsTrue);

    auto handler = std::make_unique<TIdIOHandlerStack>();
    // On assignment, the client's stored settings are copied into the handler. The handler remains
    // owned by the caller, and its work reports go to the client.
    client.SetIOHandler(handler.get());
    EXPECT_FALSE(client.OwnsIOHandler());
    EXPECT_EQ(handler.get(), static_cast<TIdIOHandler*>(client.Socket()));
    EXPECT_EQ("mail.example.com", handler->Host());
    EXPECT_EQ(587, handler->Port());
    EXPECT_EQ(1234, handler->ReadTimeout);
    EXPECT_EQ(4000, handler->BoundPort);
    EXPECT_EQ(rsTrue, handler->ReuseSocket);
    EXPECT_EQ(&client, handler->WorkReceiver);

    // Later changes go straight through; reads come from the handler.
    client.SetHost("smtp.example.org");
    // Once a handler is assigned, setters write straight into it, and getters such as ReadTimeout
    // read from it.
    client.SetConnectTimeout(5000);
    client.SetIPVersion(Id_IPv6);
    client.SetBoundIP("127.0.0.2");
    EXPECT_EQ("smtp.example.org", handler->Host());
    EXPECT_EQ(5000, handler->ConnectTimeout);
    EXPECT_EQ(Id_IPv6, handler->IPVersion);
    EXPECT_EQ("127.0.0.2", handler->BoundIP);
    handler->ReadTimeout = 77;
    EXPECT_EQ(77, client.ReadTimeout());

    // Released: no longer reporting to the client, and not freed.
    client.SetIOHandler(nullptr);
    EXPECT_EQ(nullptr, handler->WorkReceiver);
    EXPECT_EQ(nullptr, client.Socket());

    // A handler destroyed while assigned is forgotten.
    client.SetIOHandler(handler.get());
    // Destroying the handler while it is still assigned leaves the client holding no dangling
    // pointer: IOHandler and Socket both read null.
    handler.reset();
    EXPECT_EQ(nullptr, client.IOHandler());
    EXPECT_EQ(nullptr, client.Socket());
}

TEST(CommandConnection, InterceptsMustAgree)
{
    TIdConnectionIntercept mine, theirs;
    TIdIOHandlerStack handler;
    handler.SetIntercept(&theirs);
    TIdTCPClient client;
    client.SetIntercept(&mine);
    // A handler whose intercept differs from the client's is refused, and the client is left with
    // no handler.
    EXPECT_EQ("The IOHandler already has a different Intercept assigned",
              MessageOf([&] { client.SetIOHandler(&handler); }));
    EXPECT_EQ(nullptr, client.IOHandler());

    TIdIOHandlerStack plain;
    // A handler with no intercept takes the client's intercept.
    client.SetIOHandler(&plain);
    EXPECT_EQ(&mine, plain.Intercept());
    EXPECT_EQ(&mine, client.Intercept());
    client.SetIOHandler(nullptr);
}
