// Delivering a draft as the window and the command-line sender do: end to
// end through a real SMTP server (aiosmtpd over STARTTLS with a test CA),
// and the ends of a session against scripted peers, where the exact lines
// show when the client says QUIT and that it always closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "IdException.h"
#include "MailDraft.h"
#include "ScriptedPeer.h"
#include "SmtpTestServer.h"
#include "TempFolder.h"
#include "TestCerts.h"

namespace {
using Lines = std::vector<std::string>;

// Long enough for a loaded machine; a server that never answers still ends the test.
constexpr int32_t ReplyTimeoutMs = 120000;

std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// What Python's parser says about a message, less its notes on an encoded
// word inside a quoted file-name parameter: the form the writer uses for
// attachment names, which common readers decode.
Lines Defects(const TSmtpReceivedMessage& m)
{
    Lines defects;
    for (const std::string& d : m.Defects)
        if (d.find("encoded word inside quoted string") == std::string::npos &&
            d.find("missing trailing whitespace after encoded-word") == std::string::npos)
            defects.push_back(d);
    return defects;
}

// The decoded subject. A long encoded subject is folded right after the
// colon ("Subject:" alone on its line); unfolding makes that the same field
// as "Subject: =?...", but Python keeps the folding blank in front of the
// decoded text, and it is no part of the subject.
std::string Subject(const TSmtpReceivedMessage& m)
{
    std::string subject = m.Header("Subject");
    const std::string head = "\r\n" + m.Data.substr(0, m.Data.find("\r\n\r\n") + 2);
    if (head.find("\r\nSubject:\r\n") != std::string::npos && subject.rfind(" ", 0) == 0) subject.erase(0, 1);
    return subject;
}

// The transcript with the message's lines (after DATA, up to ".") as one
// entry, and the EHLO name (the local host name) left out.
Lines Commands(const Lines& transcript)
{
    Lines out;
    bool data = false;
    for (const std::string& line : transcript) {
        if (data) {
            if (line == ".") data = false;
            continue;
        }
        if (line.rfind("EHLO ", 0) == 0) {
            out.push_back("EHLO");
            continue;
        }
        out.push_back(line);
        if (line == "DATA") {
            out.push_back("<message>");
            data = true;
        }
    }
    return out;
}
}  // namespace

TEST(DeliverMessage, DeliversHungarianTextAndThreeAttachmentsOverVerifiedTls)
{
    TSmtpTestServer server;
    TTempFolder dir;
    const std::string folder = dir.Path().string() + "/";
    // On disk the names are UTF-8; the draft holds windows-1250 text.
    const std::string big = RandomBytes(20 * 1024 * 1024, 8);
    const std::string small = "Sz\xE1mla\r\n" + RandomBytes(300, 9);
    TTempFolder::Write(folder + "\xC3\xBCres.txt", "");  // "üres.txt"
    TTempFolder::Write(folder + "nagy.bin", big);
    TTempFolder::Write(folder + "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p.dat",
                       small);  // "Árvíztűrő tükörfúrógép.dat"

    TMailDraft draft;
    draft.RecipientLine = "\"Kov\xE1" "cs \xC9va\" <eva@example.hu>; bela@example.hu";
    draft.Subject = "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p \x96 pr\xF3" "ba";
    draft.Body = "Kedves \xC9va!\r\n\r\n\xD5sszel \xFCl\xE9s lesz.\r\n.\r\n.. k\xE9t pont\r\n" + std::string(1500, 'x') +
                 "\r\nV\xE9ge";
    draft.AttachmentPaths = {folder + "\xFCres.txt", folder + "nagy.bin",
                             folder + "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p.dat"};
    TDeliverySettings settings;
    settings.Host = server.Host();
    settings.Port = server.Port();
    settings.Username = server.User();
    settings.Password = server.Password();
    settings.RootCertFile = server.CaFile();
    settings.ReadTimeoutMs = ReplyTimeoutMs;

    DeliverMessage(draft, settings);

    const TSmtpReceivedMessage got = server.SingleMessage();
    EXPECT_TRUE(got.TlsVersion == "TLSv1.2" || got.TlsVersion == "TLSv1.3") << got.TlsVersion;
    EXPECT_EQ("", got.MailFrom);
    EXPECT_EQ((Lines{"eva@example.hu", "bela@example.hu"}), got.RcptTos);
    EXPECT_EQ(Lines{}, Defects(got));
    // Header values come back decoded, in UTF-8.
    EXPECT_EQ("\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p \xE2\x80\x93 pr\xC3\xB3"
              "ba",
              Subject(got));
    EXPECT_EQ("Kov\xC3\xA1" "cs \xC3\x89va <eva@example.hu>, bela@example.hu", got.Header("To"));
    EXPECT_EQ("", got.Header("From"));

    ASSERT_EQ(4u, got.Parts.size());
    EXPECT_EQ("text/plain", got.Parts[0].ContentType);
    EXPECT_EQ("windows-1250", got.Parts[0].Charset);
    EXPECT_EQ("", got.Parts[0].Disposition);
    EXPECT_EQ(draft.Body + "\r\n", got.Parts[0].Data);
    const Lines names = {"\xC3\xBCres.txt", "nagy.bin",
                         "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p.dat"};
    const std::string* const contents[] = {nullptr, &big, &small};
    for (size_t i = 0; i < names.size(); ++i) {
        const TSmtpReceivedPart& part = got.Parts[i + 1];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i], part.FileName);
        EXPECT_EQ("attachment", part.Disposition);
        EXPECT_EQ("base64", part.TransferEncoding);
        const std::string& wanted = contents[i] ? *contents[i] : std::string();
        EXPECT_EQ(wanted.size(), part.Data.size());
        EXPECT_TRUE(wanted == part.Data) << "the bytes differ";
    }
}

TEST(DeliverMessage, EveryEndClosesTheConnectionAndQuitsWhenTheSessionIsInOrder)
{
    const TTestCerts& certs = TTestCerts::Get();
    const auto serverTls = TTestCerts::ServerContext(certs.Server);
    const Lines start = {"220 mail.example.com ESMTP", "250-mail.example.com\r\n250-STARTTLS\r\n250 AUTH LOGIN",
                         "220 go ahead", "250-mail.example.com\r\n250 AUTH LOGIN PLAIN"};
    const Lines login = {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 2.7.0 ok"};
    const Lines accept = {"250 reset", "250 sender ok", "250 recipient ok", "354 go ahead"};
    const Lines sent = {"EHLO", "STARTTLS", "EHLO", "AUTH LOGIN", "bWVAZXhhbXBsZS5jb20=", "c2VjcmV0",
                        "RSET", "MAIL FROM: <>", "RCPT TO:<eva@example.hu>", "DATA", "<message>"};
    auto concat = [](std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto first = [&](size_t n) { return Lines(sent.begin(), sent.begin() + static_cast<long>(n)); };

    struct Case {
        const char* name;
        Lines script;
        Lines expected;
        std::string error;  // "" when delivered
    };
    const std::vector<Case> cases = {
        {"delivered, QUIT answered", concat({start, login, accept, {"250 queued", "221 bye"}}),
         concat({sent, {"QUIT"}}), ""},
        {"delivered, the server hangs up instead of answering QUIT: still delivered",
         concat({start, login, accept, {"250 queued", ScriptedPeer::Close}}), sent, ""},
        {"log-in refused: QUIT", concat({start, {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"},
                                         {"535 5.7.8 Username and Password not accepted", "221 bye"}}),
         concat({first(6), {"QUIT"}}), "Username and Password not accepted\r\n"},
        {"recipient refused: RSET, QUIT",
         concat({start, login, {"250 reset", "250 sender ok", "550 5.1.1 no such user", "250 reset", "221 bye"}}),
         concat({first(9), {"RSET", "QUIT"}}), "no such user\r\n"},
        {"message refused: RSET, QUIT", concat({start, login, accept, {"554 5.6.0 rejected", "250 reset", "221 bye"}}),
         concat({sent, {"RSET", "QUIT"}}), "rejected\r\n"},
        {"the server hangs up in the transaction: closed without QUIT",
         concat({start, login, {"250 reset", "250 sender ok", "250 recipient ok", ScriptedPeer::Close}}), first(9),
         "Connection Closed Gracefully."},
        {"greeting refused: closed without QUIT", {"554 5.3.2 go away"}, {}, "go away\r\n"},
        {"STARTTLS not offered: QUIT, nothing in the clear",
         {"220 ready", "250-mail.example.com\r\n250 AUTH LOGIN PLAIN", "221 bye"}, {"EHLO", "QUIT"},
         "Start SSL negotiation command failed."},
        {"STARTTLS refused: QUIT", {"220 ready", start[1], "454 4.7.0 not now", "221 bye"}, {"EHLO", "STARTTLS", "QUIT"},
         "Start SSL negotiation command failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script, serverTls.get());
        TMailDraft draft;
        draft.RecipientLine = "eva@example.hu";
        draft.Subject = "Hi";
        draft.Body = "line one\r\n.dot";
        TDeliverySettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = peer.Port();
        settings.Username = "me@example.com";
        settings.Password = "secret";
        settings.RootCertFile = certs.CaFile;
        settings.ReadTimeoutMs = ReplyTimeoutMs;
        std::string error;
        try {
            DeliverMessage(draft, settings);
        } catch (const EIdException& e) {
            error = e.Message();
        }
        EXPECT_EQ(c.error, error);
        // The peer's session ends only once the client has closed the
        // connection; the lines show whether QUIT came first.
        EXPECT_EQ(c.expected, Commands(peer.Transcript()));
        EXPECT_EQ("", peer.Error());
    }
}
