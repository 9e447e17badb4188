// SMTP sessions and transactions against scripted peers on 127.0.0.1:
// golden transcripts of the exact lines the client sends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IdEMailAddress.h"
#include "IdIOHandlerStack.h"
#include "IdMessage.h"
#include "IdSMTP.h"
#include "IdSSLOpenSSL.h"
#include "ScriptedPeer.h"
#include "TestCerts.h"

namespace {
using Lines = std::vector<std::string>;

// Counts the sends of a handler (each one write on the socket).
template <class Base>
class TCounting : public Base {
public:
    // Each call of SendRaw adds one here; the tests read it through TSession::Sends and subtract
    // the value taken before SendMail, so writes from the connect and the greeting are not
    // counted.
    int Sends = 0;

protected:
    // Counts calls, not bytes, so a count of 2 means two socket writes however large they are. The
    // counter goes up before the base send runs, so a send that throws is still counted.
    int32_t SendRaw(const uint8_t* data, int32_t count) override
    {
        ++Sends;
        return Base::SendRaw(data, count);
    }
};
using TPlainHandler = TCounting<TIdIOHandlerStack>;
using TTlsHandler = TCounting<TIdSSLIOHandlerSocketOpenSSL>;

// The SMTP client with a small stand-in for the MIME writer: the subject
// and the extra headers as one header block, an empty line, the body as
// data lines.
class TTestSMTP : public TIdSMTP {
public:
    // The whole header block goes out in one WriteLines call. With headersOnly the method returns
    // before the empty separator line and the body. The expected transcripts show the body line
    // ".dot" arriving as "..dot", so a leading dot is doubled on the way out.
    void WriteMessage(TIdMessage& msg, bool headersOnly) override
    {
        TStringList headers;
        headers.Add("Subject: " + msg.Subject);
        headers.AddStrings(msg.ExtraHeaders());
        IOHandler()->WriteLines(headers);
        if (headersOnly) return;
        IOHandler()->WriteLine();
        IOHandler()->WriteDataLines(msg.Body(), false);
    }
};

const std::string kAlice = "alice@example.com";
const std::string kBob = "bob@example.com";
const std::string kUserB64 = "bWVAZXhhbXBsZS5jb20=";  // me@example.com
const std::string kPassB64 = "c2VjcmV0";              // secret

// Each address goes into the To list. The second body line starts with a dot so that every test
// also checks dot doubling.
void FillMessage(TIdMessage& msg, const Lines& to)
{
    for (const std::string& a : to) msg.Recipients().AppendItem()->Address = a;
    msg.Subject = "Hi";
    msg.Body().Add("line one");
    msg.Body().Add(".dot");
}

// What the stand-in writer sends for the message of FillMessage, with ".".
Lines DataLines(const Lines& extraHeaders = {})
{
    // For the message built by FillMessage this gives "Subject: Hi", then any extra headers, then
    // "", "line one", "..dot" and the final "." line. For example, DataLines({"X-Mailer: v"})
    // yields six lines.
    Lines l{"Subject: Hi"};
    l.insert(l.end(), extraHeaders.begin(), extraHeaders.end());
    for (const char* s : {"", "line one", "..dot", "."}) l.push_back(s);
    return l;
}

// Keeps the parts in their given order; scripts and expected transcripts are assembled from shared
// pieces this way.
Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every call builds a new server context for the given certificate, so no case shares TLS state
// with another.
std::shared_ptr<SSL_CTX> ServerTls(const TTestCertificate& cert) { return TTestCerts::ServerContext(cert); }

// One session: connect, send the message, disconnect. The exception that
// ended it, if any, is kept.
struct TSession {
    // The client only gets a raw pointer to the handler through SetIOHandler; TSession owns both
    // objects.
    std::unique_ptr<TTestSMTP> client = std::make_unique<TTestSMTP>();
    std::unique_ptr<TIdIOHandlerStack> handler;
    // Stays empty when the session ends without an exception. Otherwise it holds the text of the
    // first exception, followed by " / then: " and the text of a second one if the clean-up
    // disconnect also throws.
    std::string error;
    // Called while the exception is still alive, so a test can dynamic_cast it to
    // EIdSMTPReplyError and read its codes.
    std::function<void(const std::exception&)> onError;

    // A TLS handler that trusts the test CA, or a plain one.
    explicit TSession(bool tls)
    {
        // The TLS handler trusts only the file named by RootCertFile, the test CA, so certificates
        // signed by any other CA fail verification.
        if (tls) {
            auto h = std::make_unique<TTlsHandler>();
            h->SSLOptions.RootCertFile = TTestCerts::Get().CaFile;
            handler = std::move(h);
        } else {
            handler = std::make_unique<TPlainHandler>();
        }
        client->SetIOHandler(handler.get());
        client->HeloName = "client1";
        client->SetHost("127.0.0.1");
        client->SetReadTimeout(10000);
    }
    // The handler's type is only known at run time. The constructor makes only these two kinds, so
    // if the TLS cast fails the static_cast to the plain handler holds.
    int Sends() const
    {
        if (auto* t = dynamic_cast<TTlsHandler*>(handler.get())) return t->Sends;
        return static_cast<TPlainHandler*>(handler.get())->Sends;
    }
    // By default this sends one mail to kAlice; with mails > 1 the same message object is sent
    // again on the same connection.
    void Run(uint16_t port, const Lines& to = {kAlice}, int mails = 1)
    {
        client->SetPort(port);
        TIdMessage msg;
        FillMessage(msg, to);
        try {
            client->ConnectToServer();
            for (int i = 0; i < mails; ++i) client->SendMail(msg);
            client->DisconnectFromServer();
        } catch (const std::exception& e) {
            error = e.what();
            if (onError) onError(e);
            try {
                // If the first error has already dropped the connection, this is skipped and no
                // QUIT is sent.
                if (client->IsConnected()) client->DisconnectFromServer();
            } catch (const std::exception& e2) {
                error += " / then: " + std::string(e2.what());
            }
        }
    }
};

// A multi-line EHLO reply is one script entry with its lines joined by CRLF. This one lists no
// STARTTLS, so explicit TLS is not on offer.
const std::string kEhloPlain = "250-mail.example.com greets client1\r\n250-SIZE 100\r\n250 AUTH LOGIN PLAIN";
// Offers STARTTLS and AUTH LOGIN only. The EHLO sent after the switch gets kEhloAfterTls.
const std::string kEhloTls = "250-mail.example.com\r\n250-STARTTLS\r\n250 AUTH LOGIN";
const std::string kEhloAfterTls = "250-mail.example.com\r\n250-SIZE 100\r\n250-8BITMIME\r\n250 AUTH LOGIN PLAIN XOAUTH2";
// Every mail opens with RSET. "MAIL FROM: <>" has an empty reverse path because FillMessage sets
// no From address.
const Lines kTransaction = {"RSET", "MAIL FROM: <>", "RCPT TO:<" + kAlice + ">", "DATA"};
// One reply for each command of kTransaction, in the same order.
const Lines kAccept = {"250 reset", "250 2.1.0 sender ok", "250 2.1.5 ok", "354 go ahead"};
// A server that switches to TLS and takes the log-in, and what the client says to it.
const Lines kTlsLoginReplies = {"220 ready",        kEhloTls,           "220 go ahead", kEhloAfterTls,
                                "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 2.7.0 ok"};
// Six client lines against the seven replies above, because the greeting answers no command. EHLO
// is sent again after STARTTLS, and AUTH LOGIN is followed by the user name and the password, each
// on its own line.
const Lines kTlsLoginLines = {"EHLO client1", "STARTTLS", "EHLO client1", "AUTH LOGIN", kUserB64, kPassB64};

void SetLogin(TTestSMTP& c)
{
    c.Username = "me@example.com";
    c.Password = "secret";
}
}  // namespace

// script is the peer's replies in order; expected is every line the peer received; error is
// compared with TSession::error.
struct SessionCase {
    const char* name;
    bool tls;
    // Passed to SetUseTLS only when it is not utNoTLSSupport.
    TIdUseTLS useTLS;
    Lines script;
    Lines expected;
    std::string error;  // "" = the session ends without an exception
    // Runs after SetUseTLS, so it can set credentials and events on top of that choice.
    std::function<void(TTestSMTP&)> setup = nullptr;
    // Null means certs.Server.
    const TTestCertificate* serverCert = nullptr;
    int replyCode = 0;            // of an EIdSMTPReplyError, when one is expected
    const char* enhanced = "";    // its enhanced code
};

TEST(SMTPSession, GoldenTranscripts)
{
    const TTestCerts& certs = TTestCerts::Get();
    // The common tail of one accepted mail: the transaction commands, the data lines, then QUIT.
    const Lines delivered = Concat({kTransaction, DataLines(), {"QUIT"}});
    // When the greeting is refused, the expected transcript is empty: the client sends nothing at
    // all, not even QUIT. When the server hangs up after the 554, the transcript has no RSET or
    // QUIT, yet the error is still the refusal's text alone.
    const std::vector<SessionCase> cases = {
        {"plain session, EHLO then transaction", false, utNoTLSSupport,
         Concat({{"220 mail.example.com ESMTP", kEhloPlain}, kAccept, {"250 queued", "221 bye"}}),
         Concat({{"EHLO client1"}, delivered}), ""},
        {"EHLO 502 falls back to HELO", false, utNoTLSSupport,
         Concat({{"220 ready", "502 5.5.1 no EHLO", "250 hello"}, kAccept, {"250 queued", "221 bye"}}),
         Concat({{"EHLO client1", "HELO client1"}, delivered}), ""},
        {"STARTTLS, EHLO again and AUTH LOGIN over TLS", true, utUseExplicitTLS,
         Concat({kTlsLoginReplies, kAccept, {"250 queued", "221 bye"}}), Concat({kTlsLoginLines, delivered}), "",
         SetLogin, &certs.Server},
        {"explicit TLS not offered: goes on in the clear, no AUTH", true, utUseExplicitTLS,
         Concat({{"220 ready", kEhloPlain}, kAccept, {"250 queued", "221 bye"}}),
         Concat({{"EHLO client1"}, delivered}), "", [](TTestSMTP& c) { c.Username = "me@example.com"; }},
        {"explicit TLS not offered, event says stop", true, utUseExplicitTLS, {"220 ready", kEhloPlain, "221 bye"},
         {"EHLO client1", "QUIT"}, "Start SSL negotiation command failed.",
         [](TTestSMTP& c) { c.OnTLSNotAvailable = [](TIdComponent*, bool& go) { go = false; }; }},
        {"required TLS not offered", true, utUseRequireTLS, {"220 ready", kEhloPlain, "221 bye"},
         {"EHLO client1", "QUIT"}, "Start SSL negotiation command failed."},
        {"explicit TLS refused", true, utUseExplicitTLS, {"220 ready", kEhloTls, "454 4.7.0 not now", "221 bye"},
         {"EHLO client1", "STARTTLS", "QUIT"}, "Start SSL negotiation command failed."},
        {"required TLS refused", true, utUseRequireTLS, {"220 ready", kEhloTls, "454 4.7.0 not now", "221 bye"},
         {"EHLO client1", "STARTTLS", "QUIT"}, "SSL is not available on this server."},
        {"explicit TLS refused, event goes on without TLS and without AUTH", true, utUseExplicitTLS,
         Concat({{"220 ready", kEhloTls, "454 4.7.0 not now"}, kAccept, {"250 queued", "221 bye"}}),
         Concat({{"EHLO client1", "STARTTLS"}, delivered}), "",
         [](TTestSMTP& c) {
             c.Username = "me@example.com";
             // Setting go to true carries on in the clear after the 454. Although Username is set,
             // the expected transcript has no AUTH.
             c.OnTLSCommandRefused = [](TIdComponent*, bool& go) { go = true; };
         }},
        {"explicit TLS, server certificate from an unknown CA", true, utUseExplicitTLS,
         {"220 ready", kEhloTls, "220 go ahead"}, {"EHLO client1", "STARTTLS", ScriptedPeer::HandshakeFailed},
         "SSL is not available on this server.\r\nError connecting with SSL.\r\n"
         "error:0A000086:SSL routines::certificate verify failed: unable to get local issuer certificate",
         nullptr, &certs.UnknownCa},
        {"required TLS, server certificate for another host", true, utUseRequireTLS,
         {"220 ready", kEhloTls, "220 go ahead"}, {"EHLO client1", "STARTTLS", ScriptedPeer::HandshakeFailed},
         "SSL is not available on this server.\r\nError connecting with SSL.\r\n"
         "error:0A000086:SSL routines::certificate verify failed: IP address mismatch",
         nullptr, &certs.WrongHost},
        {"AUTH LOGIN refused with 535 5.7.8", true, utUseExplicitTLS,
         {"220 ready", kEhloTls, "220 go ahead", kEhloAfterTls, "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6",
          "535 5.7.8 Username and Password not accepted", "221 bye"},
         {"EHLO client1", "STARTTLS", "EHLO client1", "AUTH LOGIN", kUserB64, kPassB64, "QUIT"},
         "Username and Password not accepted\r\n",
         SetLogin, &certs.Server, 535, "5.7.8"},
        {"greeting refused: closed without QUIT", false, utNoTLSSupport, {"554 5.3.2 go away"}, {},
         "go away\r\n", nullptr, nullptr, 554, "5.3.2"},
        {"452 to DATA: RSET, no message text", false, utNoTLSSupport,
         {"220 ready", kEhloPlain, "250 reset", "250 ok", "250 ok", "452 4.3.1 full", "250 reset", "221 bye"},
         Concat({{"EHLO client1"}, kTransaction, {"RSET", "QUIT"}}), "full\r\n", nullptr, nullptr, 452, "4.3.1"},
        {"554 to the final dot: RSET after the whole message", false, utNoTLSSupport,
         Concat({{"220 ready", kEhloPlain}, kAccept, {"554 5.6.0 rejected", "250 reset", "221 bye"}}),
         Concat({{"EHLO client1"}, kTransaction, DataLines(), {"RSET", "QUIT"}}), "rejected\r\n", nullptr, nullptr,
         554, "5.6.0"},
        {"554 to the final dot and the server hangs up: the refusal stays the error", false, utNoTLSSupport,
         Concat({{"220 ready", kEhloPlain}, kAccept, {"554 5.6.0 rejected", ScriptedPeer::Close}}),
         Concat({{"EHLO client1"}, kTransaction, DataLines()}), "rejected\r\n", nullptr, nullptr, 554, "5.6.0"},
        {"MailAgent puts X-Mailer into the message", false, utNoTLSSupport,
         Concat({{"220 ready", kEhloPlain}, kAccept, {"250 queued", "221 bye"}}),
         Concat({{"EHLO client1"}, kTransaction, DataLines({"X-Mailer: Levkar Lite"}), {"QUIT"}}), "",
         [](TTestSMTP& c) { c.MailAgent = "Levkar Lite"; }},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server context is built for every case, from certs.Server when the case names no
        // certificate.
        std::shared_ptr<SSL_CTX> serverTls = ServerTls(c.serverCert ? *c.serverCert : certs.Server);
        ScriptedPeer peer(c.script, serverTls.get());
        TSession s(c.tls);
        // Cases with utNoTLSSupport never call SetUseTLS and keep the client's default.
        if (c.useTLS != utNoTLSSupport) s.client->SetUseTLS(c.useTLS);
        if (c.setup) c.setup(*s.client);
        int code = 0;
        std::string enhanced;
        // Only EIdSMTPReplyError fills the codes. Any other exception, such as a handshake
        // failure, leaves 0 and "", which match SessionCase's defaults.
        s.onError = [&](const std::exception& e) {
            if (auto* r = dynamic_cast<const EIdSMTPReplyError*>(&e)) {
                code = r->ReplyErrorCode;
                enhanced = r->ReplyEnhancedCode.ReplyAsStr();
            }
        };
        s.Run(peer.Port());
        EXPECT_EQ(c.replyCode, code);
        EXPECT_EQ(c.enhanced, enhanced);
        EXPECT_EQ(c.error, s.error);
        EXPECT_EQ(c.expected, peer.Transcript());
        // The peer must report no error of its own, whatever happened to the client.
        EXPECT_EQ("", peer.Error());
        // Holds for failed sessions too, because Run's catch disconnects.
        EXPECT_FALSE(s.client->IsConnected());
    }
}

TEST(SMTPTransaction, RefusedRecipients)
{
    // The replies up to and including the one to MAIL FROM; the test adds each case's replies
    // after them.
    const Lines start = {"220 ready", kEhloPlain, "250 reset", "250 sender ok"};
    const Lines head = {"EHLO client1", "RSET", "MAIL FROM: <>", "RCPT TO:<" + kAlice + ">"};
    struct Case {
        const char* name;
        // Whether an OnFailedRecipient handler is installed.
        bool handler;
        Lines replies;  // after MAIL FROM
        Lines expected;  // after the first RCPT
        std::string error;
        Lines told;  // addresses OnFailedRecipient heard of
    };
    // Without a handler the first refusal triggers RSET and becomes the error. With a handler,
    // delivery goes on to the accepted recipients, and if every recipient is refused the last
    // refusal is the error. A 251 reply needs no handler.
    const std::vector<Case> cases = {
        {"no handler: the first refusal ends it", false, {"550 5.1.1 no such user", "250 reset", "221 bye"},
         {"RSET", "QUIT"}, "no such user\r\n", {}},
        {"handler goes on: the accepted one gets the message", true,
         Concat({{"550 5.1.1 no such user", "250 ok", "354 go", "250 queued", "221 bye"}}),
         Concat({{"RCPT TO:<" + kBob + ">", "DATA"}, DataLines(), {"QUIT"}}), "", {kAlice}},
        {"handler goes on, all refused: the last refusal", true,
         {"550 5.1.1 no such user", "551 5.1.6 moved", "250 reset", "221 bye"},
         {"RCPT TO:<" + kBob + ">", "RSET", "QUIT"}, "moved\r\n", {kAlice, kBob}},
        {"251 counts as accepted", false, {"251 forwarded", "250 ok", "354 go", "250 queued", "221 bye"},
         Concat({{"RCPT TO:<" + kBob + ">", "DATA"}, DataLines(), {"QUIT"}}), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(Concat({start, c.replies}));
        TSession s(false);
        Lines told;
        if (c.handler) {
            // The handler checks that sender is the client, that go arrives as true, that code has
            // three characters and that text is not empty. It leaves go true, so the client moves
            // on to the next RCPT.
            s.client->OnFailedRecipient = [&](TIdComponent* sender, const std::string& address, const std::string& code,
                                              const std::string& text, bool& go) {
                EXPECT_EQ(s.client.get(), sender);
                EXPECT_TRUE(go);
                EXPECT_EQ(3u, code.size());
                EXPECT_FALSE(text.empty());
                told.push_back(address);
            };
        }
        // Two recipients, so each case sees one RCPT for kAlice and possibly one for kBob.
        s.Run(peer.Port(), {kAlice, kBob});
        EXPECT_EQ(c.error, s.error);
        EXPECT_EQ(Concat({head, c.expected}), peer.Transcript());
        // Stays empty when no handler is set.
        EXPECT_EQ(c.told, told);
    }
}

TEST(SMTPTransaction, RecipientsFromAllListsAndTheReversePath)
{
    // Five "250 ok" replies: one for MAIL FROM and one for each of the four RCPT commands.
    ScriptedPeer peer({"220 ready", kEhloPlain, "250 reset", "250 ok", "250 ok", "250 ok", "250 ok", "250 ok", "354 go",
                       "250 queued", "221 bye"});
    TSession s(false);
    s.client->SetPort(peer.Port());
    TIdMessage msg;
    FillMessage(msg, {"a@x.example"});
    msg.CCList().AppendItem()->Address = "b@x.example";
    msg.BccList().AppendItem()->Address = "c@x.example";
    msg.BccList().AppendItem()->Address = "a@x.example";  // no merging
    // The From address becomes the reverse path of MAIL FROM.
    msg.From().Address = "me@example.com";
    s.client->ConnectToServer();
    s.client->SendMail(msg);
    s.client->DisconnectFromServer();
    EXPECT_EQ(Concat({{"EHLO client1", "RSET", "MAIL FROM: <me@example.com>", "RCPT TO:<a@x.example>",
                       "RCPT TO:<b@x.example>", "RCPT TO:<c@x.example>", "RCPT TO:<a@x.example>", "DATA"},
                      DataLines(),
                      {"QUIT"}}),
              peer.Transcript());
}

TEST(SMTPTransaction, PipeliningSendsTheCommandsInOneWrite)
{
    // The server must list PIPELINING in its EHLO reply before a batch is sent.
    const std::string ehlo = "250-mail.example.com\r\n250 PIPELINING";
    // With PipeLine set: how many sends one accepted mail takes when the
    // server answers EHLO with `ehloReply`.
    auto sendsForOneMail = [](const std::string& ehloReply) {
        ScriptedPeer peer(Concat({{"220 ready", ehloReply}, kAccept, {"250 queued", "221 bye"}}));
        TSession s(false);
        // Only a request: the kEhloPlain run below still gets one write per command.
        s.client->SetPipeLine(true);
        s.client->SetPort(peer.Port());
        TIdMessage msg;
        FillMessage(msg, {kAlice});
        s.client->ConnectToServer();
        // Taken after the connect, so the greeting and EHLO writes are left out of the count.
        const int before = s.Sends();
        s.client->SendMail(msg);
        // With pipelining, 2 = RSET, MAIL, RCPT and DATA in one batch, plus the message text with
        // its "." as one write. Without it, 5 = the four commands separately, plus the same single
        // message write.
        const int sends = s.Sends() - before;
        s.client->DisconnectFromServer();
        EXPECT_EQ(Concat({{"EHLO client1"}, kTransaction, DataLines(), {"QUIT"}}), peer.Transcript());
        return sends;
    };
    // The batch, then the message with "." as one more.
    EXPECT_EQ(2, sendsForOneMail(ehlo));
    // The server does not list PIPELINING: one command at a time.
    EXPECT_EQ(5, sendsForOneMail(kEhloPlain));
    {
        // A refused recipient in a batch: the message still goes when DATA is
        // accepted, then RSET and the refusal.
        ScriptedPeer peer({"220 ready", ehlo, "250 reset", "250 ok", "550 5.1.1 unknown", "354 go", "250 queued",
                           "250 reset", "221 bye"});
        // The script answers the batch with 250, 250, 550 and 354: the refused RCPT does not stop
        // the message from going out.
        TSession s(false);
        s.client->SetPipeLine(true);
        int code = 0;
        s.onError = [&](const std::exception& e) {
            // Only the reply code is kept.
            if (auto* r = dynamic_cast<const EIdSMTPReplyError*>(&e)) code = r->ReplyErrorCode;
        };
        s.Run(peer.Port());
        // The RCPT refusal is raised after the 250 for the message, followed by the RSET shown in
        // the transcript.
        EXPECT_EQ(550, code);
        EXPECT_EQ(Concat({{"EHLO client1"}, kTransaction, DataLines(), {"RSET", "QUIT"}}), peer.Transcript());
    }
}

TEST(SMTPTransaction, TheDataPhaseGoesOutInLargeWrites)
{
    // About 150 KiB of body lines: a few writes of the threshold's size, not
    // one per line; the bytes are the same.
    ScriptedPeer peer(Concat({{"220 ready", kEhloPlain}, kAccept, {"250 queued", "221 bye"}}));
    TSession s(false);
    s.client->SetPort(peer.Port());
    TIdMessage msg;
    FillMessage(msg, {kAlice});
    // 76 characters plus CRLF make 78 bytes per line, so the 2000 lines alone are 156000 bytes.
    const std::string line(76, 'x');
    for (int i = 0; i < 2000; ++i) msg.Body().Add(i % 100 == 0 ? "." + line : line);
    s.client->ConnectToServer();
    const int before = s.Sends();
    s.client->SendMail(msg);
    // Without PIPELINING each of the four transaction commands is one write, as the five-send
    // count in the pipelining test shows; the rest are data-phase writes.
    const int dataWrites = s.Sends() - before - 4;  // RSET, MAIL, RCPT, DATA
    const int bytes = 2000 * 78 + 20 + 2 + 10 + 12 + 3;
    // Allows one write per full DataWriteThreshold of bytes plus one partial write, far fewer than
    // the 2000 lines.
    EXPECT_LE(dataWrites, bytes / TIdSMTPBase::DataWriteThreshold + 1);
    s.client->DisconnectFromServer();
    const Lines t = peer.Transcript();
    // 1 EHLO + 4 transaction commands + 4 (subject, blank line, "line one", "..dot") + 2000 body
    // lines + the "." + QUIT.
    ASSERT_EQ(1 + 4 + 4 + 2000 + 1 + 1u, t.size());
    // t[5] to t[8] are the subject, the blank line, "line one" and "..dot". t[9] is the first
    // generated line, i = 0, which starts with a dot; t[10], i = 1, does not.
    EXPECT_EQ("..dot", t[8]);
    EXPECT_EQ(".." + line, t[9]);
    EXPECT_EQ(line, t[10]);
    EXPECT_EQ(".", t[t.size() - 2]);
}

TEST(SMTPTransaction, ASecondMailLogsInNoMore)
{
    const auto serverTls = TTestCerts::ServerContext(TTestCerts::Get().Server);
    // The second mail gets only kAccept and "250 queued": no EHLO, STARTTLS or AUTH replies are
    // scripted for it.
    ScriptedPeer peer(Concat({kTlsLoginReplies, kAccept, {"250 queued"}, kAccept, {"250 queued", "221 bye"}}),
                      serverTls.get());
    TSession s(true);
    s.client->SetUseTLS(utUseExplicitTLS);
    SetLogin(*s.client);
    s.Run(peer.Port(), {kAlice}, 2);
    EXPECT_EQ("", s.error);
    EXPECT_FALSE(s.client->Authenticated());  // forgotten at disconnect
    // Login lines appear once; the second mail starts directly with RSET.
    EXPECT_EQ(Concat({kTlsLoginLines,
                      kTransaction,
                      DataLines(),
                      kTransaction,
                      DataLines(),
                      {"QUIT"}}),
              peer.Transcript());
}

TEST(SMTPSession, ConnectingAgainOverTlsLeavesTheSessionAsItWas)
{
    const auto serverTls = TTestCerts::ServerContext(TTestCerts::Get().Server);
    ScriptedPeer peer(Concat({kTlsLoginReplies, kAccept, {"250 queued", "221 bye"}}), serverTls.get());
    TSession s(true);
    s.client->SetUseTLS(utUseExplicitTLS);
    SetLogin(*s.client);
    s.client->SetPort(peer.Port());
    TIdMessage msg;
    FillMessage(msg, {kAlice});
    s.client->ConnectToServer();
    // This is an explicit login; the SendMail after it does not log in again, since the transcript
    // has a single AUTH LOGIN.
    ASSERT_TRUE(s.client->LogInToServer());
    // A second connect on a live session throws and writes nothing: the transcript is unchanged
    // and the login is still in place.
    EXPECT_THROW(s.client->ConnectToServer(), EIdAlreadyConnected);
    EXPECT_TRUE(s.client->Authenticated());
    s.client->SendMail(msg);
    s.client->DisconnectFromServer();
    EXPECT_EQ(Concat({kTlsLoginLines,
                      kTransaction,
                      DataLines(),
                      {"QUIT"}}),
              peer.Transcript());
    EXPECT_EQ("", peer.Error());
}

TEST(SMTPTransaction, AddressesCannotSmuggleCommands)
{
    for (bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "stepwise");
        const std::string ehlo = "250-mail.example.com\r\n250 PIPELINING";
        // The pipelined script needs no replies past EHLO because nothing of the batch is sent.
        // The stepwise one answers RSET and MAIL, which do go out before the bad RCPT.
        ScriptedPeer peer(pipelined ? Lines{"220 ready", ehlo, "221 bye"}
                                    : Lines{"220 ready", ehlo, "250 reset", "250 ok", "221 bye"});
        TSession s(false);
        s.client->SetPipeLine(pipelined);
        // The address carries CRLF followed by a command. The client refuses it before writing, so
        // no RCPT line ever reaches the peer.
        s.Run(peer.Port(), {"x@example.com>\r\nDATA"});
        EXPECT_EQ("Command text holds a line break or NUL character.", s.error);
        // In both modes the session still ends with QUIT, sent by Run's disconnect.
        const Lines expected = pipelined ? Lines{"EHLO client1", "QUIT"}
                                         : Lines{"EHLO client1", "RSET", "MAIL FROM: <>", "QUIT"};
        EXPECT_EQ(expected, peer.Transcript());
    }
}

TEST(SMTPQueries, VerifyAndExpand)
{
    ScriptedPeer peer({"220 ready", kEhloPlain, "250 Alice <alice@example.com>", "250-a@example.com\r\n250 b@example.com",
                       "252 2.1.5 cannot verify", "221 bye"});
    TSession s(false);
    s.client->SetPort(peer.Port());
    s.client->ConnectToServer();
    // VerifyAddress returns the text of the 250 reply, without its code.
    EXPECT_EQ("Alice <alice@example.com>", s.client->VerifyAddress("alice"));
    s.client->ExpandList("team");
    // Each line of a multi-line reply is read back without its "250" prefix.
    EXPECT_EQ((Lines{"a@example.com", "b@example.com"}), s.client->LastReply().Text.Lines());
    // A 252 reply is raised as EIdSMTPReplyError rather than returned as text.
    try {
        s.client->VerifyAddress("bob");
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(252, e.ReplyErrorCode);
    }
    s.client->DisconnectFromServer();
    EXPECT_EQ((Lines{"EHLO client1", "VRFY alice", "EXPN team", "VRFY bob", "QUIT"}), peer.Transcript());
}
