// The real SMTP server used by the end-to-end tests (aiosmtpd on 127.0.0.1),
// driven by hand through the project's handlers: STARTTLS is required, AUTH
// LOGIN works over TLS only, and what it accepts is stored byte for byte and
// read back by Python's e-mail parser.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "IdCoder.h"
#include "IdIOHandlerStack.h"
#include "IdSSLOpenSSL.h"
#include "SmtpTestServer.h"

namespace {
// A reply that takes longer than 20 seconds fails the read, so a stalled server process fails the
// test instead of hanging it.
constexpr int32_t ReplyTimeoutMs = 20000;

// One reply: every line up to the one with a space (or nothing) after the code.
std::vector<std::string> ReadReply(TIdIOHandler& h)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(h.ReadNonEmptyLine());
        if (lines.back().size() <= 3 || lines.back()[3] != '-') return lines;
    }
    ADD_FAILURE() << "a reply of more than 100 lines";
    return lines;
}

// The command's reply; a one-line reply as it is, a longer one joined with "|".
std::string Command(TIdIOHandler& h, const std::string& line)
{
    h.WriteLine(line);
    std::string joined;
    for (const std::string& l : ReadReply(h)) joined += (joined.empty() ? "" : "|") + l;
    return joined;
}

bool HasLine(const std::string& reply, const std::string& line)
{
    // Wrapping both strings in bars makes only whole lines match. For example, "250-AUTH LOGIN"
    // does not match inside a reply whose line is "250-AUTH LOGIN PLAIN".
    return ("|" + reply + "|").find("|" + line + "|") != std::string::npos;
}

std::string Base64(const std::string& bytes) { return TIdEncoderMIME().EncodeText(bytes); }

// Connected in the clear to the server, greeting read; TLS running when `tls`.
void Open(TIdIOHandlerStack& h, const TSmtpTestServer& server)
{
    h.SetHost(server.Host());
    h.SetPort(server.Port());
    h.ReadTimeout = ReplyTimeoutMs;
    h.OpenConnection();
    const std::vector<std::string> greeting = ReadReply(h);
    // The greeting's last line must begin with "220 ", which rfind at position 0 returns as 0.
    EXPECT_EQ(0u, greeting.back().rfind("220 ", 0)) << greeting.back();
}

// Through STARTTLS; returns the EHLO reply given over TLS.
std::string OpenTls(TIdSSLIOHandlerSocketOpenSSL& h, const TSmtpTestServer& server)
{
    h.SSLOptions.RootCertFile = server.CaFile();
    // Plain mode makes the handler connect in the clear, so the STARTTLS exchange can happen
    // before StartTls begins the handshake.
    h.SetPlainMode(true);
    Open(h, server);
    Command(h, "EHLO client.example");
    EXPECT_EQ("220 Ready to start TLS", Command(h, "STARTTLS"));
    h.StartTls();
    // The second EHLO, sent over TLS, returns the capability list that callers check for AUTH and
    // STARTTLS.
    return Command(h, "EHLO client.example");
}

void LogIn(TIdIOHandler& h, const TSmtpTestServer& server)
{
    // The challenges are compared as exact strings. ASSERT_EQ returns only from this helper, so
    // after a failure the calling test carries on to its next steps.
    ASSERT_EQ("334 VXNlciBOYW1lAA==", Command(h, "AUTH LOGIN"));
    ASSERT_EQ("334 UGFzc3dvcmQA", Command(h, Base64(server.User())));
    ASSERT_EQ("235 2.7.0 Authentication successful", Command(h, Base64(server.Password())));
}
}  // namespace

TEST(SmtpTestServer, InTheClearOffersStartTlsAndRefusesEverythingElse)
{
    TSmtpTestServer server;
    TIdIOHandlerStack h;
    Open(h, server);
    const std::string ehlo = Command(h, "EHLO client.example");
    // The clear-text EHLO reply is multi-line: its first line carries "250-".
    EXPECT_EQ(0u, ehlo.rfind("250-", 0)) << ehlo;
    EXPECT_TRUE(HasLine(ehlo, "250-STARTTLS")) << ehlo;
    EXPECT_EQ(std::string::npos, ehlo.find("AUTH")) << ehlo;
    for (const char* command : {"MAIL FROM:<sender@example.com>", "AUTH LOGIN", "RCPT TO:<to@example.com>", "DATA"})
        EXPECT_EQ("530 Must issue a STARTTLS command first", Command(h, command)) << command;
    EXPECT_EQ("250 OK", Command(h, "NOOP"));
    EXPECT_EQ("221 Bye", Command(h, "QUIT"));
    h.CloseConnection();
    EXPECT_TRUE(server.Messages().empty());
}

TEST(SmtpTestServer, LogsInOverTlsOnlyWithTheRightCredentials)
{
    TSmtpTestServer server;
    struct Case {
        const char* name;
        std::vector<std::string> exchange;  // commands, the last one's reply is `last`
        std::string last;
    };
    const std::string user = Base64(server.User()), password = Base64(server.Password());
    // AUTH PLAIN takes one Base64 string made of a NUL, the user, a NUL and the password.
    const std::string plain = Base64(std::string(1, '\0') + server.User() + '\0' + server.Password());
    const std::string wrongPlain = Base64(std::string(1, '\0') + server.User() + '\0' + "nope");
    const Case cases[] = {
        {"login", {"AUTH LOGIN", user, password}, "235 2.7.0 Authentication successful"},
        {"login, user in the command", {"AUTH LOGIN " + user, password}, "235 2.7.0 Authentication successful"},
        {"login, wrong password", {"AUTH LOGIN", user, Base64(server.Password() + "x")},
         "535 5.7.8 Authentication credentials invalid"},
        {"login, wrong user", {"AUTH LOGIN", Base64("other@example.com"), password},
         "535 5.7.8 Authentication credentials invalid"},
        {"login, cancelled", {"AUTH LOGIN", "*"}, "501 5.7.0 Auth aborted"},
        {"plain", {"AUTH PLAIN " + plain}, "235 2.7.0 Authentication successful"},
        {"plain, wrong password", {"AUTH PLAIN " + wrongPlain}, "535 5.7.8 Authentication credentials invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh handler, and so its own TLS session and login state.
        TIdSSLIOHandlerSocketOpenSSL h;
        const std::string ehlo = OpenTls(h, server);
        EXPECT_TRUE(HasLine(ehlo, "250-AUTH LOGIN PLAIN")) << ehlo;
        EXPECT_FALSE(HasLine(ehlo, "250-STARTTLS")) << ehlo;
        // After TLS but before logging in, MAIL is refused.
        EXPECT_EQ("530 5.7.0 Authentication required", Command(h, "MAIL FROM:<sender@example.com>"));
        std::string reply;
        for (size_t i = 0; i < c.exchange.size(); ++i) {
            reply = Command(h, c.exchange[i]);
            if (i + 1 < c.exchange.size()) {
                // Every step before the last must be answered with a 334 challenge; ASSERT stops
                // at the first step that is not.
                ASSERT_EQ("334 ", reply.substr(0, 4)) << c.exchange[i];
            }
        }
        EXPECT_EQ(c.last, reply);
        // Only a 235 result logs in, and that decides whether the following MAIL is accepted.
        const bool in = c.last.rfind("235", 0) == 0;
        EXPECT_EQ(in ? "250 OK" : "530 5.7.0 Authentication required", Command(h, "MAIL FROM:<sender@example.com>"));
        EXPECT_EQ("221 Bye", Command(h, "QUIT"));
    }
}

TEST(SmtpTestServer, StoresWhatItAcceptsAndReadsItBack)
{
    TSmtpTestServerOptions options;
    // The rejected address is given in a different case from the RCPT at 647 that it refuses. This
    // shows the match ignores case.
    options.RejectRecipients = {"Nobody@Example.com"};
    TSmtpTestServer server(options);
    TIdSSLIOHandlerSocketOpenSSL h;
    OpenTls(h, server);
    LogIn(h, server);

    // A multipart message in windows-1250 with 8-bit text and a binary
    // attachment; one line starts with a dot.
    const std::string attachment("\x00\x01\r\n\xff\xfe.\r\nend", 12);
    const std::string message =
        "From: sender@example.com\r\n"
        "To: a@example.com\r\n"
        "Subject: =?windows-1250?Q?=DAj_lev=E9l?=\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
        "\r\n"
        "--b1\r\n"
        "Content-Type: text/plain; charset=windows-1250\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "\r\n"
        "\xDA" "j lev\xE9l, \xF5r\xFClt t\xFCk\xF6rf\xFAr\xF3g\xE9p\r\n"
        ".dot first\r\n"
        "--b1\r\n"
        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
        "\r\n" +
        Base64(attachment) + "\r\n"
        "--b1--\r\n";
    std::string stuffed = message;
    // This is dot-stuffing. find gives the position of the CR LF, and +2 points at the dot of
    // ".dot first", where a second dot is inserted. The server removes it again, which is why 671
    // compares against the unstuffed message.
    stuffed.replace(stuffed.find("\r\n.dot") + 2, 0, ".");

    // An empty reverse path, which 667 shows is stored as an empty MailFrom.
    EXPECT_EQ("250 OK", Command(h, "MAIL FROM:<>"));
    EXPECT_EQ("550 5.1.1 Recipient address rejected", Command(h, "RCPT TO:<nobody@example.com>"));
    EXPECT_EQ("250 OK", Command(h, "RCPT TO:<a@example.com>"));
    EXPECT_EQ("250 OK", Command(h, "RCPT TO:<b@example.com>"));
    EXPECT_EQ("354 End data with <CR><LF>.<CR><LF>", Command(h, "DATA"));
    h.WriteText(stuffed);
    // The lone "." ends the data. The queue IDs count up per server, giving 0001 here and 0002 for
    // the second message.
    EXPECT_EQ("250 2.0.0 OK queued as 0001", Command(h, "."));

    // A second one whose multipart body never closes.
    const std::string broken = "Subject: broken\r\nContent-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n--b2\r\n\r\ntext\r\n";
    // The BODY parameter is accepted and stored as one of the message's mail options (688).
    EXPECT_EQ("250 OK", Command(h, "MAIL FROM:<sender@example.com> BODY=8BITMIME"));
    EXPECT_EQ("250 OK", Command(h, "RCPT TO:<c@example.com>"));
    EXPECT_EQ("354 End data with <CR><LF>.<CR><LF>", Command(h, "DATA"));
    h.WriteText(broken);
    EXPECT_EQ("250 2.0.0 OK queued as 0002", Command(h, "."));
    EXPECT_EQ("221 Bye", Command(h, "QUIT"));
    h.CloseConnection();

    const std::vector<TSmtpReceivedMessage> got = server.Messages();
    ASSERT_EQ(2u, got.size());
    const TSmtpReceivedMessage& first = got[0];
    EXPECT_EQ("", first.MailFrom);
    // The rejected recipient is left out; only the two accepted ones are stored, in order.
    EXPECT_EQ((std::vector<std::string>{"a@example.com", "b@example.com"}), first.RcptTos);
    EXPECT_EQ("client.example", first.Helo);
    EXPECT_EQ(0u, first.TlsVersion.rfind("TLSv1.", 0)) << first.TlsVersion;
    EXPECT_EQ(message, first.Data);
    EXPECT_EQ(std::vector<std::string>{}, first.Defects);
    EXPECT_EQ("\xC3\x9Aj lev\xC3\xA9l", first.Header("subject"));  // "Új levél" in UTF-8
    EXPECT_EQ("multipart/mixed; boundary=\"b1\"", first.Header("Content-Type"));
    ASSERT_EQ(2u, first.Parts.size());
    EXPECT_EQ("text/plain", first.Parts[0].ContentType);
    EXPECT_EQ("windows-1250", first.Parts[0].Charset);
    // The line end before a boundary belongs to the boundary.
    EXPECT_EQ("\xDA" "j lev\xE9l, \xF5r\xFClt t\xFCk\xF6rf\xFAr\xF3g\xE9p\r\n.dot first", first.Parts[0].Data);
    EXPECT_EQ("application/octet-stream", first.Parts[1].ContentType);
    EXPECT_EQ("data.bin", first.Parts[1].FileName);
    EXPECT_EQ("attachment", first.Parts[1].Disposition);
    EXPECT_EQ("base64", first.Parts[1].TransferEncoding);
    // The Base64 attachment is decoded back to the original 12 bytes, NUL included.
    EXPECT_EQ(attachment, first.Parts[1].Data);

    const TSmtpReceivedMessage& second = got[1];
    EXPECT_EQ("sender@example.com", second.MailFrom);
    EXPECT_EQ(std::vector<std::string>{"BODY=8BITMIME"}, second.MailOptions);
    EXPECT_EQ(broken, second.Data);
    ASSERT_FALSE(second.Defects.empty());
    // The unclosed multipart body is still queued; the parser reports it as a defect instead.
    EXPECT_NE(std::string::npos, second.Defects.front().find("CloseBoundaryNotFoundDefect")) << second.Defects.front();
    // An empty log means the server side logged nothing during the session.
    EXPECT_EQ("", server.ServerLog());
}

TEST(SmtpTestServer, EachServerIsItsOwnAndNeverOutlivesItsTime)
{
    TSmtpTestServerOptions brief;
    // The server stops by itself after one second.
    brief.MaxSeconds = 1;
    TSmtpTestServer shortLived(brief);
    pid_t pid;
    {
        TSmtpTestServer other;
        pid = other.Pid();
        // Two servers running at once get distinct ports and distinct password files.
        EXPECT_NE(shortLived.Port(), other.Port());
        EXPECT_NE(shortLived.PasswordFile(), other.PasswordFile());

        // The short-lived one ends by itself; the other goes on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (shortLived.Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(shortLived.Running());
        EXPECT_NE(std::string::npos, shortLived.ServerLog().find("stopped after 1")) << shortLived.ServerLog();
        EXPECT_TRUE(other.Running());
        TIdIOHandlerStack h;
        Open(h, other);
        EXPECT_EQ("221 Bye", Command(h, "QUIT"));
    }
    // Gone and reaped with its object.
    EXPECT_NE(0, ::kill(pid, 0));
    // SingleMessage raises on this server, which stopped without taking any message.
    EXPECT_THROW(shortLived.SingleMessage(), std::runtime_error);
}
