// levkar-send run as a program: the messages it dumps are read back by
// Python's e-mail package (check_dump.py) and must give back what went in,
// and a wrong command line or text that windows-1250 cannot hold fails
// clearly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

const char* const kPython = "/usr/bin/python3";
const std::string kTool = LEVKAR_SEND_PATH;
const std::string kChecker = std::string(LEVKAR_SOURCE_DIR) + "/tests/tools/check_dump.py";

std::string Quote(const std::string& s)
{
    std::string quoted = "'";
    for (const char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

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
    std::string command = "LC_ALL=" + locale + " " + Quote(kTool);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string out = dir.File("run.out"), err = dir.File("run.err");
    command += " <" + Quote(input) + " >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    TRun run;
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
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? said : "(failed) " + said;
}

class LevkarSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    }

    // A file in the test folder; the name and the text are UTF-8.
    std::string File(const std::string& name, const std::string& data)
    {
        const std::string path = dir.File(name);
        TTempFolder::Write(path, data);
        return path;
    }

    static std::string Bytes(size_t count, int step)
    {
        std::string data;
        for (size_t i = 0; i < count; ++i) data += static_cast<char>((i * step + 7) % 256);
        return data;
    }

    TTempFolder dir;
};

const std::string kHungarianBody = "Kedves \xC3\x89va!\r\n\r\n"
                                   "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p "
                                   "\xE2\x80\x93 \xC5\x91sz, \xC3\xBC" "dv.\r\n"
                                   ".\r\n..\r\n. x\r\n" +
                                   std::string(5000, 'a') + "\r\n";
// "Árvíztűrő tükörfúrógép – próba"
const std::string kHungarianSubject = "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p "
                                      "\xE2\x80\x93 pr\xC3\xB3" "ba";
const std::string kRecipientLine = "\"Kov\xC3\xA1" "cs \xC3\x89va\" <eva@example.hu>; bela@example.hu";
const std::vector<std::string> kRecipients = {"--recipient", "Kov\xC3\xA1" "cs \xC3\x89va", "eva@example.hu",
                                              "--recipient", "",                           "bela@example.hu"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(LevkarSendTest, EveryLayoutReadsBackAsItWentIn)
{
    // Hungarian text, dot lines, a 5000-byte line, and a long line of
    // Hungarian letters; the body file is UTF-8, once with a byte order mark.
    const std::string body = kHungarianBody;
    std::string longHungarian;
    for (int i = 0; i < 1200; ++i) longHungarian += "\xC5\x91";  // "ő"
    const std::string hungarian = File("body.txt", body + longHungarian + "\r\nV\xC3\xA9ge");
    const std::string withMark = File("body-bom.txt", "\xEF\xBB\xBF" + body + "V\xC3\xA9ge\r\n");
    const std::string ascii = File("ascii.txt", ".\n..\n. x\nplain ASCII\n");
    const std::string blank = File("blank.txt", "  \r\n\t\r\n");

    const std::string empty = File("\xC3\xBCres f\xC3\xA1jl.txt", "");              // "üres fájl.txt"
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
        const TRun run = RunTool(dir, Join({"--dump"}, c.args), c.input);
        ASSERT_EQ(0, run.Status) << run.Err;
        EXPECT_EQ("", run.Err);
        EXPECT_EQ("OK\n", Check(dir, run.Out, c.check));
    }

    // A pure ASCII body within the line limit goes exactly as the plain
    // layout has it: no MIME headers, the lines as they are.
    const TRun plain = RunTool(dir, {"--dump", "--to", "bela@example.hu", "--body-file", ascii});
    EXPECT_EQ(std::string::npos, plain.Out.find("MIME-Version"));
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
    const Case cases[] = {
        {{"--to", "bela@example.hu", "--subject", check + " k\xC3\xA9sz"}, "--subject: "},
        {{"--to", "\xC3\xA9va" + check + "@example.hu"}, "--to: "},
        {{"--to", "bela@example.hu", "--body-file", kanji}, "--body-file: "},
        {{"--to", "bela@example.hu", "--attach", dir.File(check + ".txt")}, "--attach: "},
        {{"--to", "bela@example.hu", "--sender", check + "@gmail.com"}, "--sender: "},
    };
    for (const Case& c : cases) {
        const TRun run = RunTool(dir, Join({"--dump"}, c.args));
        EXPECT_EQ(2, run.Status) << c.option;
        EXPECT_EQ("", run.Out) << c.option;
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

    const std::pair<std::vector<std::string>, std::string> wrong[] = {
        {{"--dump"}, "--to is missing"},
        {{"--dump", "--to"}, "option --to needs a value"},
        {{"--dump", "--to", "a@b.hu", "--to=c@d.hu"}, "option --to given twice"},
        {{"--dump=yes", "--to", "a@b.hu"}, "option --dump takes no value"},
        {{"--dump", "--to", "a@b.hu", "--bcc", "c@d.hu"}, "unknown argument --bcc"},
        {{"--to", "a@b.hu"}, "nothing to do: give --dump"},
        {{"--dump", "--to", "a@b.hu", "--body-file", "/nonexistent/body.txt"}, "--body-file: Cannot open file"},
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
