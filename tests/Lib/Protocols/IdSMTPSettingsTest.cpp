// Setting rules of the SMTP client and the SASL machinery.
#include <gtest/gtest.h>

#include "Raises.h"

#include <memory>
#include <string>
#include <vector>

#include "IdIOHandlerStack.h"
#include "IdSASL.h"
#include "IdSMTP.h"
#include "IdSSLOpenSSL.h"
#include "ScriptedPeer.h"

namespace {
using Lines = std::vector<std::string>;

// Builds a TStringList with one entry per string, in order.
TStringList List(const Lines& lines)
{
    TStringList l;
    for (const std::string& s : lines) l.Add(s);
    return l;
}

}  // namespace

// Any UseTLS other than utNoTLSSupport needs a TLS-capable IO handler to be set first. A plain
// handler, or none at all, makes the setter raise.
TEST(SMTPSettings, DefaultsAndTheOrderOfHandlerAndUseTLS)
{
    TIdSMTP smtp;
    EXPECT_EQ(25, smtp.Port());
    EXPECT_EQ(utNoTLSSupport, smtp.UseTLS());
    EXPECT_EQ(satDefault, smtp.AuthType);
    EXPECT_TRUE(smtp.UseEhlo());
    EXPECT_FALSE(smtp.PipeLine());
    EXPECT_EQ(465, smtp.ImplicitTlsPort);
    EXPECT_EQ(25, smtp.RegularPort);

    // UseTLS first, handler second: refused.
    EXPECT_EQ("SSL IOHandler is required for this setting", MessageOf([&] { smtp.SetUseTLS(utUseExplicitTLS); }));
    TIdIOHandlerStack plain;
    smtp.SetIOHandler(&plain);
    EXPECT_THROW(smtp.SetUseTLS(utUseRequireTLS), EIdTLSClientSSLIOHandlerRequred);

    TIdSSLIOHandlerSocketOpenSSL tls;
    smtp.SetIOHandler(&tls);
    smtp.SetUseEhlo(false);
    smtp.SetUseTLS(utUseExplicitTLS);
    EXPECT_EQ(utUseExplicitTLS, smtp.UseTLS());
    EXPECT_TRUE(smtp.UseEhlo());  // explicit TLS needs EHLO

    // A handler that cannot do TLS turns TLS off.
    smtp.SetIOHandler(&plain);
    EXPECT_EQ(utNoTLSSupport, smtp.UseTLS());
    // The handler is detached before the local handlers go out of scope.
    smtp.SetIOHandler(nullptr);
}

// Implicit TLS switches the port between RegularPort 25 and ImplicitTlsPort 465, but only when the
// port holds the other default. A custom 587 stays through both changes.
TEST(SMTPSettings, ImplicitTLSMovesThePortBetweenTheTwoDefaults)
{
    TIdSSLIOHandlerSocketOpenSSL tls;
    TIdSMTP smtp;
    smtp.SetIOHandler(&tls);
    smtp.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(465, smtp.Port());
    smtp.SetUseTLS(utUseExplicitTLS);
    EXPECT_EQ(25, smtp.Port());
    smtp.SetPort(587);
    smtp.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(587, smtp.Port());
    smtp.SetUseTLS(utNoTLSSupport);
    EXPECT_EQ(587, smtp.Port());
    smtp.SetIOHandler(nullptr);
}

TEST(SMTPSettings, UseEhloAndPipeLine)
{
    TIdSSLIOHandlerSocketOpenSSL tls;
    TIdSMTP smtp;
    smtp.SetIOHandler(&tls);
    smtp.SetPort(587);
    smtp.SetUseEhlo(false);
    smtp.SetPipeLine(true);
    // Pipelining needs EHLO, so turning pipelining on switches UseEhlo back on.
    EXPECT_TRUE(smtp.UseEhlo());

    smtp.SetUseTLS(utUseExplicitTLS);
    smtp.AuthType = satSASL;
    // Turning EHLO off drops explicit TLS, SASL auth (back to satDefault) and pipelining.
    smtp.SetUseEhlo(false);  // turns explicit TLS off, keeps the port, and pipelining goes
    EXPECT_EQ(satDefault, smtp.AuthType);
    EXPECT_EQ(utNoTLSSupport, smtp.UseTLS());
    EXPECT_FALSE(smtp.PipeLine());
    EXPECT_EQ(587, smtp.Port());

    TIdSMTPBase base;
    // The base class follows the same rule: turning EHLO off also turns pipelining off.
    base.SetPipeLine(true);
    base.SetUseEhlo(false);
    EXPECT_FALSE(base.PipeLine());
    smtp.SetIOHandler(nullptr);
}

TEST(SMTPSettings, UseTLSCannotChangeWhileConnected)
{
    ScriptedPeer peer({"220 ready", "250 hello", "221 bye"});
    TIdSSLIOHandlerSocketOpenSSL tls;
    TIdSMTP smtp;
    smtp.SetIOHandler(&tls);
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(peer.Port());
    smtp.HeloName = "client1";
    // Connecting through a TLS handler with utNoTLSSupport leaves it in plain mode. UseTLS then
    // cannot change until the client disconnects.
    smtp.ConnectToServer();
    EXPECT_TRUE(tls.PlainMode());
    EXPECT_EQ("This value can not be set while the client is connected.",
              MessageOf([&] { smtp.SetUseTLS(utUseExplicitTLS); }));
    smtp.DisconnectFromServer();
    // Only EHLO and QUIT were sent, so the refused setting did not touch the session.
    EXPECT_EQ((Lines{"EHLO client1", "QUIT"}), peer.Transcript());
    smtp.SetIOHandler(nullptr);
}

TEST(SMTPSettings, AssignCopiesSettings)
{
    TIdSSLIOHandlerSocketOpenSSL tls1, tls2;
    TIdSMTP a, b;
    a.SetIOHandler(&tls1);
    b.SetIOHandler(&tls2);
    a.AuthType = satNone;
    a.HeloName = "client1";
    a.SetUseTLS(utUseRequireTLS);
    a.SetHost("smtp.example.com");
    a.MailAgent = "Levkar Lite";
    a.SetPort(587);
    a.Username = "me";
    a.Password = "pw";
    a.SetPipeLine(true);
    // Assign copies the authentication, host, port, credentials and protocol settings, but each
    // client keeps its own IO handler.
    b.Assign(a);
    EXPECT_EQ(satNone, b.AuthType);
    EXPECT_EQ("client1", b.HeloName);
    EXPECT_EQ(utUseRequireTLS, b.UseTLS());
    EXPECT_EQ("smtp.example.com", b.Host());
    EXPECT_EQ("Levkar Lite", b.MailAgent);
    EXPECT_EQ(587, b.Port());
    EXPECT_EQ("me", b.Username);
    EXPECT_EQ("pw", b.Password);
    EXPECT_TRUE(b.PipeLine());
    EXPECT_EQ(&tls2, b.IOHandler());  // the connection is not copied
    a.SetIOHandler(nullptr);
    b.SetIOHandler(nullptr);
}

// ---- SASL ---------------------------------------------------------------------

namespace {
// A mechanism that answers challenges with scripted responses and records
// the challenges it saw.
class TScriptedSASL : public TIdSASL {
public:
    // Responses are handed out in order, one per challenge.
    TScriptedSASL(std::string name, Lines responses) : fName(std::move(name)), fResponses(std::move(responses)) {}
    std::string FirstResponse(const std::string& challenge, const std::string& host, const std::string& protocol) override
    {
        Challenges.push_back(challenge);
        EXPECT_EQ("smtp", protocol);
        EXPECT_EQ("127.0.0.1", host);
        return Next();
    }
    std::string NextResponse(const std::string& challenge, const std::string&, const std::string&) override
    {
        Challenges.push_back(challenge);
        return Next();
    }
    void FinishExchange() override { ++Finished; }
    bool IsReadyToStart() override { return Ready; }
    std::string MechanismName() const override { return fName; }

    Lines Challenges;
    int Finished = 0;
    bool Ready = true;

private:
    // Returns the responses in turn, wrapping round, or "" when there are none.
    std::string Next() { return fResponses.empty() ? std::string() : fResponses[fCall++ % fResponses.size()]; }
    std::string fName;
    Lines fResponses;
    size_t fCall = 0;
};
}  // namespace

// ListAuthMechanisms collects names from lines that start with the keyword followed by a space or
// "=". The names are uppercased and duplicates are dropped. A bare "AUTH" or "AUTHX" yields
// nothing, and extra spaces are skipped.
TEST(SASL, ListAuthMechanisms)
{
    const struct {
        Lines lines;
        Lines expected;
    } cases[] = {
        {{"SIZE 100", "8BITMIME", "AUTH LOGIN PLAIN XOAUTH2"}, {"LOGIN", "PLAIN", "XOAUTH2"}},
        {{"auth=login plain"}, {"LOGIN", "PLAIN"}},
        {{"AUTH LOGIN PLAIN", "AUTH=LOGIN"}, {"LOGIN", "PLAIN"}},
        {{"AUTH", "AUTHX LOGIN", "AUTH  CRAM-MD5  "}, {"CRAM-MD5"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, TIdSASLEntries::ListAuthMechanisms(List(c.lines), "AUTH").Lines());
}

// Entries follow live mechanisms. Destroying one removes every entry pointing at it, in the
// original and in a copy made with Assign. DisplayName shows the mechanism's name.
TEST(SASL, EntriesFollowTheirMechanisms)
{
    TIdSASLEntries entries;
    auto plain = std::make_unique<TScriptedSASL>("PLAIN", Lines{});
    TScriptedSASL cram("CRAM-MD5", {});
    entries.Add().SetSASL(plain.get());
    entries.Add().SetSASL(&cram);
    entries.Add().SetSASL(plain.get());
    EXPECT_EQ("CRAM-MD5", entries[1].DisplayName());
    const auto instances = TIdSASL::Instances();
    EXPECT_NE(instances.end(), std::find(instances.begin(), instances.end(), plain.get()));

    TIdSASLEntries copy;
    copy.Assign(entries);
    plain.reset();
    ASSERT_EQ(1, entries.Count());
    EXPECT_EQ(&cram, entries[0].SASL());
    ASSERT_EQ(1, copy.Count());
    EXPECT_EQ(&cram, copy[0].SASL());
}

TEST(SASL, LoginTriesTheLastEntryFirst)
{
    // CRAM-MD5 (the last entry) is refused, PLAIN then succeeds after one
    // more challenge; XOAUTH2 is not offered and DIGEST-MD5 is not ready.
    ScriptedPeer peer({"220 ready",
                       "250-mail.example.com\r\n250-AUTH PLAIN CRAM-MD5 DIGEST-MD5\r\n250 PIPELINING",
                       "334 Y2hhbGxlbmdl",  // AUTH CRAM-MD5 -> "challenge"
                       "535 5.7.8 bad",
                       "334 ",  // AUTH PLAIN
                       "334 bW9yZQ==",  // "more"
                       "235 2.7.0 ok",
                       "221 bye"});
    TScriptedSASL plain("PLAIN", {"p1", "p2"});
    TScriptedSASL cram("CRAM-MD5", {"c1"});
    TScriptedSASL oauth("XOAUTH2", {"x"});
    TScriptedSASL digest("DIGEST-MD5", {"d"});
    digest.Ready = false;
    // Login walks SASLMechanisms from last to first and skips any mechanism that the EHLO AUTH
    // line does not offer or that is not ready. A refused mechanism still gets FinishExchange
    // before the next one is tried.
    TIdSMTP smtp;
    smtp.AuthType = satSASL;
    smtp.SASLMechanisms.Add().SetSASL(&plain);
    smtp.SASLMechanisms.Add().SetSASL(&digest);
    smtp.SASLMechanisms.Add().SetSASL(&oauth);
    smtp.SASLMechanisms.Add().SetSASL(&cram);
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(peer.Port());
    smtp.HeloName = "client1";
    smtp.ConnectToServer();
    EXPECT_TRUE(smtp.LogInToServer());
    EXPECT_TRUE(smtp.Authenticated());
    // After a success, a second call sends nothing and returns true.
    EXPECT_TRUE(smtp.LogInToServer());  // once per connection
    smtp.DisconnectFromServer();
    // Each scripted response is sent on its own line after the AUTH command. The empty "334 "
    // challenge reaches PLAIN as "".
    EXPECT_EQ((Lines{"EHLO client1", "AUTH CRAM-MD5", "YzE=", "AUTH PLAIN", "cDE=", "cDI=", "QUIT"}), peer.Transcript());
    EXPECT_EQ((Lines{"challenge"}), cram.Challenges);
    EXPECT_EQ((Lines{"", "more"}), plain.Challenges);
    EXPECT_EQ(1, cram.Finished);
    EXPECT_EQ(1, plain.Finished);
}

TEST(SASL, RefusalsAndMissingMechanisms)
{
    ScriptedPeer peer({"220 ready", "250-mail.example.com\r\n250 AUTH PLAIN LOGIN", "535 5.7.8 first", "504 5.5.4 second",
                       "221 bye"});
    TScriptedSASL plain("PLAIN", {"p"});
    TScriptedSASL login("LOGIN", {"l"});
    TIdSMTP smtp;
    smtp.AuthType = satSASL;
    smtp.SetHost("127.0.0.1");
    smtp.SetPort(peer.Port());
    smtp.HeloName = "client1";
    smtp.ConnectToServer();
    // With satSASL and no mechanisms, login raises before anything is sent.
    EXPECT_EQ("Need SASL mechanisms to login with it!!", MessageOf([&] { smtp.LogInToServer(); }));
    smtp.SASLMechanisms.Add().SetSASL(&plain);
    smtp.SASLMechanisms.Add().SetSASL(&login);
    try {
        smtp.LogInToServer();
        ADD_FAILURE() << "nothing raised";
    } catch (const EIdSMTPReplyError& e) {
        // When every offered mechanism is refused, the error raised is for the first refusal,
        // LOGIN's 535, not the last.
        EXPECT_EQ(535, e.ReplyErrorCode);  // the first refusal
        EXPECT_EQ("5.7.8", e.ReplyEnhancedCode.ReplyAsStr());
    }
    EXPECT_FALSE(smtp.Authenticated());
    smtp.DisconnectFromServer();
    // LOGIN goes before PLAIN because the last entry is tried first. Neither sends a response,
    // because each AUTH is refused outright.
    EXPECT_EQ((Lines{"EHLO client1", "AUTH LOGIN", "AUTH PLAIN", "QUIT"}), peer.Transcript());
}

// Default auth sends nothing and returns false without a user name, or when LOGIN is not offered.
// satNone returns true without sending anything.
TEST(SMTPLogin, NothingIsSentWithoutUserOrLogin)
{
    struct Case {
        const char* name;
        std::string ehlo;
        std::string user;
        TIdSMTPAuthenticationType type;
        bool authenticated;
    };
    const Case cases[] = {
        {"no user name", "250-mail.example.com\r\n250 AUTH LOGIN", "", satDefault, false},
        {"LOGIN not offered", "250-mail.example.com\r\n250 AUTH PLAIN", "me", satDefault, false},
        {"satNone", "250-mail.example.com\r\n250 AUTH LOGIN", "me", satNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer({"220 ready", c.ehlo, "221 bye"});
        TIdSMTP smtp;
        smtp.AuthType = c.type;
        smtp.Username = c.user;
        smtp.SetHost("127.0.0.1");
        smtp.SetPort(peer.Port());
        smtp.HeloName = "client1";
        smtp.ConnectToServer();
        EXPECT_EQ(c.authenticated, smtp.LogInToServer());
        smtp.DisconnectFromServer();
        EXPECT_EQ((Lines{"EHLO client1", "QUIT"}), peer.Transcript());
    }
}

// Destroying the TLS handler clears the client's pointer to it. Connecting then raises, because
// UseTLS still asks for TLS, and no plain handler is created in its place.
TEST(SMTPSettings, ATLSHandlerDestroyedAfterUseTLSIsNotReplacedByAPlainOne)
{
    TIdSMTP smtp;
    auto tls = std::make_unique<TIdSSLIOHandlerSocketOpenSSL>();
    smtp.SetIOHandler(tls.get());
    smtp.SetUseTLS(utUseExplicitTLS);
    smtp.SetHost("127.0.0.1");
    tls.reset();
    EXPECT_EQ(nullptr, smtp.IOHandler());
    EXPECT_THROW(smtp.ConnectToServer(), EIdTLSClientSSLIOHandlerRequred);
    EXPECT_EQ(nullptr, smtp.IOHandler());  // no plain default handler was made
}
