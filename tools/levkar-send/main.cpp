// levkar-send: builds one message the way the window's send-one command
// does (the same filling code, the same writer) and writes it out. With
// --dump the message goes to standard output exactly as it would follow
// the DATA command.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "IdException.h"
#include "IdGlobal.h"
#include "IdIOHandlerStream.h"
#include "IdMessage.h"
#include "IdSMTP.h"
#include "IdStream.h"
#include "MailDraft.h"

namespace {

const char* const kProgram = "levkar-send";

const char* const kHelp =
    "Usage: levkar-send --to LINE [--subject TEXT] [--body-file FILE]\n"
    "                   [--attach FILE]... [--sender ADDRESS] --dump\n"
    "\n"
    "Builds one message the way Levkar Lite's send-one command does and writes\n"
    "it out.\n"
    "\n"
    "  --to LINE          the recipients, as an entry of the window's recipients\n"
    "                     list: addresses separated by commas or semicolons,\n"
    "                     display names allowed (\"Eva Kovacs <eva@example.hu>\")\n"
    "  --subject TEXT     the subject (none when not given)\n"
    "  --body-file FILE   the message body, read from FILE (\"-\": standard\n"
    "                     input); lines end at CR LF, CR or LF. A UTF-8 byte\n"
    "                     order mark at its start is dropped.\n"
    "  --attach FILE      attaches FILE; repeat it for more, in order. A path that\n"
    "                     names no regular file is skipped, as the window does.\n"
    "  --sender ADDRESS   the sending Gmail address (the log-in name when sending;\n"
    "                     the message itself carries no From line)\n"
    "  --dump             writes the message to standard output exactly as it\n"
    "                     would follow DATA: CR LF line ends, a line that starts\n"
    "                     with \".\" gets another \".\" in front, no final \".\" line\n"
    "  --help             shows this text\n"
    "\n"
    "The arguments and the bytes of the body file are read in the terminal's\n"
    "character set (that of the locale; UTF-8 under the usual locales) and\n"
    "converted to windows-1250, the character set of everything the program\n"
    "sends. A character that windows-1250 cannot hold is an error. Attached\n"
    "files are looked up under their UTF-8 names.\n"
    "\n"
    "Exit status: 0 done; 1 the message could not be written; 2 a wrong command\n"
    "line, an unreadable body file or text that windows-1250 cannot hold.\n";

// A wrong command line. The message is in the terminal's character set.
class ECommandLine : public std::exception {
public:
    explicit ECommandLine(std::string message) : fMessage(std::move(message)) {}
    const char* what() const noexcept override { return fMessage.c_str(); }

private:
    std::string fMessage;
};

// What the command line asks for; texts as given, in the terminal's
// character set.
struct TCommandLine {
    bool Help = false;
    bool Dump = false;
    bool HasTo = false;
    std::string To;
    std::string Subject;
    std::string BodyFile;
    std::string Sender;
    std::vector<std::string> Attachments;
};

TCommandLine ParseCommandLine(int argc, char** argv)
{
    TCommandLine cl;
    bool hasSubject = false, hasBodyFile = false, hasSender = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) throw ECommandLine("option " + arg + " needs a value");
            return argv[++i];
        };
        auto single = [&](bool& seen, std::string& field) {
            if (seen) throw ECommandLine("option " + arg + " given twice");
            seen = true;
            field = takeValue();
        };
        auto flag = [&](bool& field) {
            if (hasValue) throw ECommandLine("option " + arg + " takes no value");
            field = true;
        };
        if (arg == "--help" || arg == "-h") flag(cl.Help);
        else if (arg == "--dump") flag(cl.Dump);
        else if (arg == "--to") single(cl.HasTo, cl.To);
        else if (arg == "--subject") single(hasSubject, cl.Subject);
        else if (arg == "--body-file") single(hasBodyFile, cl.BodyFile);
        else if (arg == "--sender") single(hasSender, cl.Sender);
        else if (arg == "--attach") cl.Attachments.push_back(takeValue());
        else throw ECommandLine("unknown argument " + arg);
    }
    if (cl.Help) return cl;
    if (!cl.HasTo) throw ECommandLine("--to is missing");
    if (!cl.Dump) throw ECommandLine("nothing to do: give --dump (sending is not built yet)");
    return cl;
}

// ---- The terminal's character set -------------------------------------------------

// The locale's character set; the C locale's ASCII counts as UTF-8, its superset.
bool TerminalIsUtf8()
{
    const std::string codeset = nl_langinfo(CODESET);
    return SameText(codeset, "UTF-8") || SameText(codeset, "UTF8") || SameText(codeset, "ANSI_X3.4-1968") ||
           SameText(codeset, "US-ASCII");
}

// Text from the terminal as windows-1250 text; `what` names it in the error.
std::string FromTerminal(const std::string& text, const std::string& what)
{
    try {
        if (TerminalIsUtf8()) return Utf8ToAnsiStrict(text);
    } catch (const EIdException& e) {
        throw ECommandLine(what + ": " + e.Message());
    }
    std::string out;
    if (!ConvertCharset(nl_langinfo(CODESET), AnsiCodePageName(), text, out))
        throw ECommandLine(what + ": the text cannot be written in " + AnsiCodePageName());
    return out;
}

// A failure's message for the terminal. Messages are program text
// (windows-1250), except that file errors name files by their UTF-8 path:
// text that is valid UTF-8 is taken as it is.
std::string ToTerminal(const std::string& message)
{
    std::string out;
    if (TerminalIsUtf8())
        return ConvertCharset("UTF-8", "UTF-16LE", message, out) ? message : AnsiToUtf8(message);
    return ConvertCharset(AnsiCodePageName(), nl_langinfo(CODESET), message, out) ? out : message;
}

// ---- The message ----------------------------------------------------------------

std::string ReadBodyFile(const std::string& path)
{
    if (path == "-") {
        std::string body;
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) body.append(chunk, n);
        if (std::ferror(stdin)) throw ECommandLine("--body-file: cannot read standard input");
        return body;
    }
    try {
        TIdFileStream file(path, TIdFileMode::fmOpenRead);
        TIdMemoryStream body;
        body.CopyFrom(file);
        return body.DataString();
    } catch (const EIdException& e) {
        // The path and the system's reason are in the terminal's character set already.
        throw ECommandLine("--body-file: " + e.Message());
    }
}

// What the command line asks for, as program text.
struct TJob {
    TMailDraft Draft;
    // The log-in name when sending; the message itself never names it.
    std::string Sender;
};

TJob MakeJob(const TCommandLine& cl)
{
    TJob job;
    TMailDraft& draft = job.Draft;
    draft.RecipientLine = FromTerminal(cl.To, "--to");
    draft.Subject = FromTerminal(cl.Subject, "--subject");
    if (!cl.BodyFile.empty()) {
        std::string body = ReadBodyFile(cl.BodyFile);
        if (TerminalIsUtf8() && body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
        draft.Body = FromTerminal(body, "--body-file");
    }
    for (const std::string& path : cl.Attachments) draft.AttachmentPaths.push_back(FromTerminal(path, "--attach"));
    job.Sender = FromTerminal(cl.Sender, "--sender");
    return job;
}

// Writes the message to standard output through an I/O handler whose
// transport is that output: the bytes that SendMail would write after DATA
// (the mailer header put in as SendMail puts it, the output collected as in
// the DATA phase), without the final "." line.
void DumpMessage(TIdMessage& AMsg)
{
    TIdStdioStream out(stdout);
    TIdIOHandlerStream handler(nullptr, &out);
    TIdSMTP client;
    client.SetIOHandler(&handler);
    handler.OpenConnection();
    AMsg.ExtraHeaders().PutValue("X-Mailer", client.MailAgent);
    handler.OpenWriteBuffer(TIdSMTPBase::DataWriteThreshold);
    try {
        client.WriteMessage(AMsg, false);
    } catch (...) {
        // What was written stays written, as it would have gone out.
        try {
            handler.CloseWriteBuffer();
        } catch (const std::exception&) {
        }
        throw;
    }
    handler.CloseWriteBuffer();
    if (std::fflush(stdout) != 0) throw EIdStreamError("Cannot write the output.");
}

int Run(const TCommandLine& cl)
{
    const TJob job = MakeJob(cl);
    TIdMessage msg;
    FillMessage(job.Draft, msg);
    if (cl.Dump) {
        DumpMessage(msg);
        return 0;
    }
    // Sending takes over here (ParseCommandLine lets no other case through
    // yet): a TIdSMTP with its TLS handler, job.Sender as the log-in name,
    // then ConnectToServer, SendMail(msg) and DisconnectFromServer.
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    TCommandLine cl;
    try {
        cl = ParseCommandLine(argc, argv);
    } catch (const ECommandLine& e) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, e.what(), kProgram);
        return 2;
    }
    if (cl.Help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    try {
        return Run(cl);
    } catch (const ECommandLine& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 2;
    } catch (const EIdException& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, ToTerminal(e.Message()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }
}
