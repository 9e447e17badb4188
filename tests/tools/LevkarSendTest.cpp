// levkar-send run as a program: the messages it dumps are read back by
// Python's e-mail package (check_dump.py) and must give back what went in;
// it delivers to a real SMTP server (aiosmtpd over STARTTLS, AUTH LOGIN)
// exactly what it dumps; and a wrong command line, text that windows-1250
// cannot hold or a failed send ends with a clear reason.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackPeer.h"
#include "SmtpTestServer.h"
#include "TempFolder.h"
#include "TestCerts.h"

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";
// LEVKAR_SEND_PATH and LEVKAR_SOURCE_DIR are string literals given by the build; the checker
// script sits in this test's folder.
const std::string kTool = LEVKAR_SEND_PATH;
const std::string kChecker = std::string(LEVKAR_SOURCE_DIR) + "/tests/tools/check_dump.py";

// Wraps the text in single quotes for /bin/sh, and each embedded quote becomes '\'' (close,
// escaped quote, reopen). Example: it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string quoted = "'";
    for (const char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Status is the exit code, or -1 when the program did not exit normally, as when a signal ended
// it.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs the program with the arguments under the locale, standard input from
// `input` (or nothing), and collects what it writes.
TRun RunTool(const TTempFolder& dir, const std::vector<std::string>& args, const std::string& input = "/dev/null",
         const std::string& locale = "C.UTF-8")
{
    // The LC_ALL prefix sets the locale for this one command only.
    std::string command = "LC_ALL=" + locale + " " + Quote(kTool);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string out = dir.File("run.out"), err = dir.File("run.err");
    // Output goes to fixed files in the test folder that each run overwrites, so each run's
    // results are read back before the next call.
    command += " <" + Quote(input) + " >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    TRun run;
    // std::system returns a wait status; WIFEXITED and WEXITSTATUS extract the exit code from it.
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.Out = TTempFolder::Read(out);
    run.Err = TTempFolder::Read(err);
    return run;
}

// What check_dump.py says about the message: "OK" or its problems.
std::string Check(const TTempFolder& dir, const std::string& message, const std::vector<std::string>& args)
{
    const std::string path = dir.File("message.eml");
    TTempFolder::Write(path, message);
    std::string command = "LC_ALL=C.UTF-8 " + std::string(kPython) + " " + Quote(kChecker) + " " + Quote(path);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(dir.File("check.out")) + " 2>&1";
    const int raw = std::system(command.c_str());
    const std::string said = TTempFolder::Read(dir.File("check.out"));
    // A nonzero exit or a crash puts "(failed) " in front, so a comparison with "OK\n" fails and
    // still shows the checker's words.
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? said : "(failed) " + said;
}

class LevkarSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The checker runs under this interpreter, so without it every test here is skipped rather
        // than failed.
        if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    }

    // A file in the test folder; the name and the text are UTF-8.
    std::string File(const std::string& name, const std::string& data)
    {
        const std::string path = dir.File(name);
        TTempFolder::Write(path, data);
        return path;
    }

    // Gives repeatable binary data where byte i is (i*step+7) mod 256. Example: Bytes(3, 37) gives
    // 7, 44, 81.
    static std::string Bytes(size_t count, int step)
    {
        std::string data;
        for (size_t i = 0; i < count; ++i) data += static_cast<char>((i * step + 7) % 256);
        return data;
    }

    // Each test gets a fresh folder, removed after it; RunTool and Check reuse fixed file names
    // inside it.
    TTempFolder dir;
};

// Holds lines ".", ".." and ". x" that need dot-stuffing on the wire, and a 5000-byte line, far
// past the 999 bytes the test server accepts per data line.
const std::string kHungarianBody = "Kedves \xC3\x89va!\r\n\r\n"
                                   "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p "
                                   "\xE2\x80\x93 \xC5\x91sz, \xC3\xBC" "dv.\r\n"
                                   ".\r\n..\r\n. x\r\n" +
                                   std::string(5000, 'a') + "\r\n";
// "Árvíztűrő tükörfúrógép – próba"
const std::string kHungarianSubject = "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p "
                                      "\xE2\x80\x93 pr\xC3\xB3" "ba";
// A quoted display name with an address, then a bare address, separated by ';'. kRecipients is how
// the checker expects to find them: --recipient NAME ADDRESS, with an empty name for the bare
// address.
const std::string kRecipientLine = "\"Kov\xC3\xA1" "cs \xC3\x89va\" <eva@example.hu>; bela@example.hu";
const std::vector<std::string> kRecipients = {"--recipient", "Kov\xC3\xA1" "cs \xC3\x89va", "eva@example.hu",
                                              "--recipient", "",                           "bela@example.hu"};

// Takes a by value, so the caller's vector stays as it was and the result is a fresh copy with b
// appended.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The options that send to `server` (the password from `passwordFile`,
// `caFile` trusted).
std::vector<std::string> SendTo(const TSmtpTestServer& server, const std::string& passwordFile,
                                const std::string& caFile, uint16_t port = 0)
{
    // A port of 0 means the server's own port; a caller passes another port to reach one where
    // nothing listens.
    return {"--host", server.Host(), "--port", std::to_string(port ? port : server.Port()), "--user", server.User(),
            "--password-file", passwordFile, "--ca-file", caFile, "--timeout", "120"};
}

// A message as the server keeps it: its dot-stuffing undone (a line that
// began with "." went out with another "." in front).
std::string Unstuffed(const std::string& wire)
{
    // Prefixing CR LF lets a stuffed first line match the same pattern as every other line. Each
    // "\r\n.." loses its second dot, and at += 3 moves past the remaining dot. Example:
    // "\r\n...\r\n" becomes "\r\n..\r\n", keeping the dot the line really began with.
    std::string data = "\r\n" + wire;
    for (size_t at = 0; (at = data.find("\r\n..", at)) != std::string::npos; at += 3) data.erase(at + 2, 1);
    return data.substr(2);
}

// The message with what differs from one writing to the next — the Date
// line and the MIME boundary — put in fixed words.
std::string WithoutDateAndBoundary(std::string m)
{
    // The added CR LF lets a Date field at the very start of the message match too.
    m = "\r\n" + m;
    const size_t date = m.find("\r\nDate: ");
    // Replaces everything from the CR LF before Date up to the next CR LF, so the whole value
    // becomes "(date)" and the line end remains.
    if (date != std::string::npos) m.replace(date, m.find("\r\n", date + 2) - date, "\r\nDate: (date)");
    const size_t open = m.find("boundary=\"");
    if (open != std::string::npos) {
        // 10 is the length of boundary=" including its opening quote.
        const size_t from = open + 10;
        const std::string boundary = m.substr(from, m.find('"', from) - from);
        // Every occurrence, in the header and in each delimiter line, is replaced, and at += 10
        // steps past the 10-character "(boundary)". An empty boundary would match everywhere, so
        // nothing is replaced then.
        for (size_t at = 0; !boundary.empty() && (at = m.find(boundary, at)) != std::string::npos; at += 10)
            m.replace(at, boundary.size(), "(boundary)");
    }
    return m.substr(2);
}

}  // namespace

TEST_F(LevkarSendTest, EveryLayoutReadsBackAsItWentIn)
{
    // Hungarian text, dot lines, a 5000-byte line, and a long line of
    // Hungarian letters; the body file is UTF-8, once with a byte order mark.
    const std::string body = kHungarianBody;
    std::string longHungarian;
    // 1200 two-byte letters make a single 2400-byte UTF-8 line.
    for (int i = 0; i < 1200; ++i) longHungarian += "\xC5\x91";  // "ő"
    const std::string hungarian = File("body.txt", body + longHungarian + "\r\nV\xC3\xA9ge");
    const std::string withMark = File("body-bom.txt", "\xEF\xBB\xBF" + body + "V\xC3\xA9ge\r\n");
    // Lines end in LF only; the plain-layout check below expects them as CR LF.
    const std::string ascii = File("ascii.txt", ".\n..\n. x\nplain ASCII\n");
    // Only whitespace. Its case expects the "attachments" layout, so such a body counts as no body
    // at all.
    const std::string blank = File("blank.txt", "  \r\n\t\r\n");

    const std::string empty = File("\xC3\xBCres f\xC3\xA1jl.txt", "");              // "üres fájl.txt"
    // 57 bytes encode to exactly 76 base64 characters; the next file's 58 bytes encode to 80 with
    // padding.
    const std::string b57 = File("57 b\xC3\xA1jt.bin", Bytes(57, 1));                // "57 bájt.bin"
    const std::string b58 = File("\xC3\xB6tvennyolc b\xC3\xA1jt.bin", Bytes(58, 37)); // "ötvennyolc bájt.bin"
    const std::string pdf = File("a b.pdf", Bytes(1000, 11));
    // "Nagyon hosszú fájlnév árvíztűrő tükörfúrógép őszi ülés jegyzőkönyve 2026 március.pdf"
    const std::string longName = File("Nagyon hossz\xC3\xBA f\xC3\xA1jln\xC3\xA9v \xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 "
                                      "t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p \xC5\x91szi \xC3\xBCl\xC3\xA9s "
                                      "jegyz\xC5\x91k\xC3\xB6nyve 2026 m\xC3\xA1rcius.pdf",
                                      Bytes(57, 3));

    struct Case {
        const char* what;
        std::vector<std::string> args;   // to the program, after --dump
        std::vector<std::string> check;  // to the checker
        std::string input = "/dev/null";
    };
    // The layouts given to the checker follow the cases: plain with no attachment, mixed with body
    // and attachments, attachments with no body text, single with one attachment alone.
    const std::vector<Case> cases = {
        {"no attachment, Hungarian text",
         {"--to", kRecipientLine, "--subject", kHungarianSubject, "--body-file", hungarian},
         Join({"--layout", "plain", "--subject", kHungarianSubject, "--body", hungarian}, kRecipients)},
        {"no attachment, ASCII text from standard input",
         {"--to", "bela@example.hu", "--subject", "Plain", "--body-file", "-"},
         {"--layout", "plain", "--subject", "Plain", "--body", ascii, "--recipient", "", "bela@example.hu"},
         ascii},
        {"attachments after the body; a missing file is left out",
         {"--to", kRecipientLine, "--subject", kHungarianSubject, "--body-file", withMark, "--attach", empty,
          "--attach", b57, "--attach", dir.File("missing.txt"), "--attach", b58},
         Join({"--layout", "mixed", "--subject", kHungarianSubject, "--body", withMark, "--attach", empty,
               "--attach", b57, "--attach", b58},
              kRecipients)},
        {"two attachments and a blank body",
         {"--to", "bela@example.hu", "--subject", "Sz\xC3\xA1mla", "--body-file", blank, "--attach", pdf, "--attach",
          b58},
         {"--layout", "attachments", "--subject", "Sz\xC3\xA1mla", "--recipient", "", "bela@example.hu", "--attach",
          pdf, "--attach", b58}},
        {"one attachment, no body and no subject",
         {"--to", kRecipientLine, "--attach", longName},
         Join({"--layout", "single", "--attach", longName}, kRecipients)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // run.out and run.err are overwritten by each case; the result is fully read before the
        // next one.
        const TRun run = RunTool(dir, Join({"--dump"}, c.args), c.input);
        // ASSERT ends the test at the first case that fails to run, since its output would mean
        // nothing to the checker.
        ASSERT_EQ(0, run.Status) << run.Err;
        EXPECT_EQ("", run.Err);
        EXPECT_EQ("OK\n", Check(dir, run.Out, c.check));
    }

    // A pure ASCII body within the line limit goes exactly as the plain
    // layout has it: no MIME headers, the lines as they are.
    const TRun plain = RunTool(dir, {"--dump", "--to", "bela@example.hu", "--body-file", ascii});
    EXPECT_EQ(std::string::npos, plain.Out.find("MIME-Version"));
    // Stuffing doubles each leading dot and LF becomes CR LF: ".\n..\n. x\n" goes out as
    // "..\r\n...\r\n.. x\r\n". The empty line before it ends the header.
    EXPECT_NE(std::string::npos, plain.Out.find("\r\n\r\n..\r\n...\r\n.. x\r\nplain ASCII\r\n\r\n"));
}

TEST_F(LevkarSendTest, TextThatWindows1250CannotHoldIsAnError)
{
    const std::string check = "\xE2\x9C\x93";  // "✓"
    const std::string kanji = File("kanji.txt", "J\xC3\xB3 \xE6\xBC\xA2\r\n");
    struct Case {
        std::vector<std::string> args;
        const char* option;
    };
    // Each option that carries text is tried with one character outside windows-1250. The --attach
    // file need not exist, because its name alone must draw the error.
    const Case cases[] = {
        {{"--to", "bela@example.hu", "--subject", check + " k\xC3\xA9sz"}, "--subject: "},
        {{"--to", "\xC3\xA9va" + check + "@example.hu"}, "--to: "},
        {{"--to", "bela@example.hu", "--body-file", kanji}, "--body-file: "},
        {{"--to", "bela@example.hu", "--attach", dir.File(check + ".txt")}, "--attach: "},
        {{"--to", "bela@example.hu", "--user", check + "@gmail.com"}, "--user: "},
    };
    for (const Case& c : cases) {
        const TRun run = RunTool(dir, Join({"--dump"}, c.args));
        // Status 2 is used for command-line errors, as in the CommandLine test.
        EXPECT_EQ(2, run.Status) << c.option;
        EXPECT_EQ("", run.Out) << c.option;
        // find returning 0 means standard error begins with the option's name.
        EXPECT_EQ(0u, run.Err.find(std::string("levkar-send: ") + c.option)) << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find("cannot be written in windows-1250")) << run.Err;
    }

    // Under the C locale the arguments are read as UTF-8 all the same.
    const TRun c = RunTool(dir, {"--dump", "--to", "bela@example.hu", "--subject", "Sz\xC3\xA9p"}, "/dev/null", "C");
    EXPECT_EQ(0, c.Status) << c.Err;
    EXPECT_EQ(0u, c.Out.find("Subject: =?windows-1250?Q?Sz=E9p?=\r\n"));
}

TEST_F(LevkarSendTest, CommandLine)
{
    const TRun help = RunTool(dir, {"--help"});
    EXPECT_EQ(0, help.Status);
    EXPECT_EQ(0u, help.Out.find("Usage: levkar-send --to LINE"));

    // Each usage error must end with status 2, print nothing on standard output, and start
    // standard error with "levkar-send: " and the message.
    const std::pair<std::vector<std::string>, std::string> wrong[] = {
        {{"--dump"}, "--to is missing"},
        {{"--dump", "--to"}, "option --to needs a value"},
        {{"--dump", "--to", "a@b.hu", "--to=c@d.hu"}, "option --to given twice"},
        {{"--dump=yes", "--to", "a@b.hu"}, "option --dump takes no value"},
        {{"--dump", "--to", "a@b.hu", "--bcc", "c@d.hu"}, "unknown argument --bcc"},
        {{"--to", "a@b.hu"}, "nothing to do: give --dump, or --host to send"},
        {{"--dump", "--to", "a@b.hu", "--body-file", "/nonexistent/body.txt"}, "--body-file: Cannot open file"},
        {{"--to", "a@b.hu", "--host", "127.0.0.1", "--password-file", "p"}, "--user is missing"},
        {{"--to", "a@b.hu", "--host", "127.0.0.1", "--user", "me@b.hu"}, "--password-file is missing"},
        {{"--to", "a@b.hu", "--host", "127.0.0.1", "--user", "me@b.hu", "--password", "secret"},
         "there is no --password: give --password-file FILE"},
        {{"--to", "a@b.hu", "--host", "127.0.0.1", "--port", "65536"},
         "option --port: a port number from 1 to 65535 expected, not \"65536\""},
        {{"--to", "a@b.hu", "--host", "127.0.0.1", "--timeout", "1.5"},
         "option --timeout: a number of seconds from 1 to 2147483 expected, not \"1.5\""},
    };
    for (const auto& [args, message] : wrong) {
        const TRun run = RunTool(dir, args);
        EXPECT_EQ(2, run.Status) << message;
        EXPECT_EQ("", run.Out) << message;
        EXPECT_EQ(0u, run.Err.find("levkar-send: " + message)) << run.Err;
    }

    // A failure while writing is status 1.
    const std::string full = "LC_ALL=C.UTF-8 " + Quote(kTool) + " --dump --to a@b.hu >/dev/full 2>" +
                             Quote(dir.File("full.err"));
    const int raw = std::system(full.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ("levkar-send: Cannot write the output.\n", TTempFolder::Read(dir.File("full.err")));

    // "--option=value" is the same as "--option value".
    const TRun eq = RunTool(dir, {"--dump", "--to=bela@example.hu", "--subject=Egy = kett\xC5\x91"});
    EXPECT_EQ(0, eq.Status) << eq.Err;
    EXPECT_NE(std::string::npos, eq.Out.find("\r\nTo: bela@example.hu\r\n"));
}

TEST_F(LevkarSendTest, SendsToARealServerExactlyWhatItDumps)
{
    // One server per test, stopped when the object goes at the end of the test.
    TSmtpTestServer server;
    // A fixed seed gives the same 20 MiB of bytes on every run. Even after base64 grows it by 4/3,
    // it stays under the server's default 64 MiB DataSizeLimit.
    std::mt19937 random(20);
    std::string big(20 * 1024 * 1024, '\0');
    for (char& c : big) c = static_cast<char>(random() & 0xFF);
    const std::vector<std::string> attachments = {
        File("\xC3\xBCres.txt", ""),                                            // "üres.txt"
        File("nagy.bin", big),
        File("\xC5\x91szi \xC3\xBCl\xC3\xA9s.bin", Bytes(100, 13)),          // "őszi ülés.bin"
    };
    const std::string body = File("body.txt", kHungarianBody);
    std::vector<std::string> message = {"--to", kRecipientLine, "--subject", kHungarianSubject, "--body-file", body};
    for (const std::string& a : attachments) message = Join(message, {"--attach", a});
    // The password comes from the server's own password file and trust from its CA file, so
    // STARTTLS and AUTH must both succeed.
    const std::vector<std::string> send = Join(message, SendTo(server, server.PasswordFile(), server.CaFile()));

    const TRun run = RunTool(dir, send);
    ASSERT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("", run.Err);
    EXPECT_EQ("", run.Out);
    const TSmtpReceivedMessage got = server.SingleMessage();
    // The server offers TLS 1.2 or newer only, so either version is acceptable.
    EXPECT_TRUE(got.TlsVersion == "TLSv1.2" || got.TlsVersion == "TLSv1.3") << got.TlsVersion;
    EXPECT_EQ((std::vector<std::string>{"eva@example.hu", "bela@example.hu"}), got.RcptTos);
    // Four leaf parts: the body text first, then the three attachments in the order given, hence
    // Parts[i + 1].
    ASSERT_EQ(4u, got.Parts.size());
    for (size_t i = 0; i < attachments.size(); ++i) {
        SCOPED_TRACE(attachments[i]);
        const TSmtpReceivedPart& part = got.Parts[i + 1];
        EXPECT_EQ(fs::path(attachments[i]).filename().string(), part.FileName);
        const std::string wanted = TTempFolder::Read(attachments[i]);
        EXPECT_EQ(wanted.size(), part.Data.size());
        // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch of up to 20 MiB from being printed.
        EXPECT_TRUE(wanted == part.Data) << "the bytes differ";
    }

    // The same command line with --dump writes what went over DATA (the
    // sending options stay unused: nothing more reaches the server); it
    // reads back as it went in, and it is the message the server got, but
    // for the date and the boundary of this writing.
    const TRun dump = RunTool(dir, Join({"--dump"}, send));
    ASSERT_EQ(0, dump.Status) << dump.Err;
    // Still one message: with --dump the program must not deliver, even though --host is given.
    EXPECT_EQ(1u, server.Messages().size());
    EXPECT_EQ("OK\n", Check(dir, dump.Out,
                            Join({"--layout", "mixed", "--subject", kHungarianSubject, "--body", body, "--attach",
                                  attachments[0], "--attach", attachments[1], "--attach", attachments[2]},
                                 kRecipients)));
    // The dump is dot-stuffed as on the wire while the server keeps unstuffed DATA, so it is
    // unstuffed first. The date and boundary differ between the two runs and are masked in both.
    const std::string dumped = WithoutDateAndBoundary(Unstuffed(dump.Out));
    const std::string received = WithoutDateAndBoundary(got.Data);
    // Sizes are compared first so a difference shows as a short readable number.
    EXPECT_EQ(dumped.size(), received.size());
    EXPECT_TRUE(dumped == received) << "the message sent differs from the dump";
    // These make sure the masking found something, so equality is not reached on output that lacks
    // a Date line or a boundary.
    EXPECT_NE(std::string::npos, dumped.find("\r\nDate: (date)\r\n"));
    EXPECT_NE(std::string::npos, dumped.find("\r\n--(boundary)--\r\n"));
}

TEST_F(LevkarSendTest, AFailedSendEndsWithItsReason)
{
    TSmtpTestServerOptions options;
    // The server answers 550 for this address, letter case ignored.
    options.RejectRecipients = {"nobody@example.hu"};
    TSmtpTestServer server(options);
    const std::string password = server.PasswordFile();
    // The real password with an extra x. The server rejects it (535) whether or not the program
    // keeps the line end.
    const std::string wrongPassword = File("wrong password", server.Password() + "x\n");
    // Holds only a line end, which the program must report as no password, with status 2.
    const std::string noPassword = File("no password", "\r\n");
    const std::string missing = dir.File("missing");
    const std::string ca = server.CaFile();
    const std::string untrusting = TTestCerts::Get().UnknownCa.CertFile;  // trusts another chain only
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;  // all of standard error
    };
    // err is matched whole, so every line end and the OpenSSL reason text are part of what is
    // checked.
    const Case cases[] = {
        {"wrong password", SendTo(server, wrongPassword, ca), 1,
         "levkar-send: Authentication credentials invalid\n"},
        {"a CA file that does not trust the server", SendTo(server, password, untrusting), 1,
         "levkar-send: SSL is not available on this server.\r\nError connecting with SSL.\r\n"
         "error:0A000086:SSL routines::certificate verify failed: unable to get local issuer certificate\n"},
        {"nothing listens on the port", SendTo(server, password, ca, UnusedLoopbackPort()), 1,
         "levkar-send: Socket Error # 10061\r\nConnection refused.\n"},
        {"the recipient refused", Join({"--to", "nobody@example.hu"}, SendTo(server, password, ca)), 1,
         "levkar-send: Recipient address rejected\n"},
        {"no password file", SendTo(server, missing, ca), 2,
         "levkar-send: --password-file: Cannot open file \"" + missing + "\". No such file or directory\n"},
        {"a password file with only a line end", SendTo(server, noPassword, ca), 2,
         "levkar-send: --password-file: \"" + noPassword + "\" holds no password\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args =
            c.args.front() == "--to" ? c.args : Join({"--to", "bela@example.hu"}, c.args);
        const TRun run = RunTool(dir, Join({"--subject", "Pr\xC3\xB3" "ba"}, args));
        EXPECT_EQ(c.status, run.Status);
        EXPECT_EQ(c.err, run.Err);
        EXPECT_EQ("", run.Out);
    }
    // No case, including the refused recipient, may leave a stored message on the server.
    EXPECT_TRUE(server.Messages().empty());
}
