// levkar-send: builds one message the way the window's send-one command
// does (the same filling code, the same writer) and either sends it through
// an SMTP submission server with the window's delivery routine (STARTTLS,
// AUTH LOGIN) or, with --dump, writes it to standard output exactly as it
// would follow the DATA command.
#include <langinfo.h>

#include <clocale>
#include <cstdint>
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
    "Usage: levkar-send --to LINE [--subject TEXT] [--body-file FILE] [--attach FILE]...\n"
    "                   --host HOST [--port PORT] --user ADDRESS --password-file FILE\n"
    "                   [--ca-file FILE] [--timeout SECONDS]\n"
    "       levkar-send --to LINE [--subject TEXT] [--body-file FILE] [--attach FILE]...\n"
    "                   --dump\n"
    "\n"
    "Builds one message the way Levkar Lite's send-one command does and sends it\n"
    "as the window does: connects to HOST in the clear, switches to TLS 1.2 or\n"
    "newer with STARTTLS (the server's certificate must be trusted and name\n"
    "HOST), logs in with AUTH LOGIN and delivers the message to the recipients.\n"
    "With --dump it writes the message out instead of sending it.\n"
    "\n"
    "The message:\n"
    "  --to LINE          the recipients, as an entry of the window's recipients\n"
    "                     list: addresses separated by commas or semicolons,\n"
    "                     display names allowed (\"Eva Kovacs <eva@example.hu>\")\n"
    "  --subject TEXT     the subject (none when not given)\n"
    "  --body-file FILE   the message body, read from FILE (\"-\": standard\n"
    "                     input); lines end at CR LF, CR or LF. A UTF-8 byte\n"
    "                     order mark at its start is dropped.\n"
    "  --attach FILE      attaches FILE; repeat it for more, in order. A path that\n"
    "                     names no regular file is skipped, as the window does.\n"
    "\n"
    "Sending:\n"
    "  --host HOST        the SMTP submission server (smtp.gmail.com for Gmail)\n"
    "  --port PORT        its port (default 587)\n"
    "  --user ADDRESS     the log-in name: the sending address (the message itself\n"
    "                     carries no From line)\n"
    "  --password-file FILE\n"
    "                     reads the password from FILE; one line end at its end\n"
    "                     is dropped. There is no option for the password itself:\n"
    "                     a command line can be read by other users.\n"
    "  --ca-file FILE     also trusts the root certificates in FILE (PEM), besides\n"
    "                     the system's\n"
    "  --timeout SECONDS  the longest wait for one reply of the server (default\n"
    "                     600)\n"
    "\n"
    "Instead of sending:\n"
    "  --dump             writes the message to standard output exactly as it\n"
    "                     would follow DATA: CR LF line ends, a line that starts\n"
    "                     with \".\" gets another \".\" in front, no final \".\" line.\n"
    "                     Nothing is sent; sending options are allowed and unused.\n"
    "  --help             shows this text\n"
    "\n"
    "The arguments and the bytes of the body and password files are read in the\n"
    "terminal's character set (that of the locale; UTF-8 under the usual\n"
    "locales) and converted to windows-1250, the character set of everything the\n"
    "program sends. A character that windows-1250 cannot hold is an error.\n"
    "Attached files are looked up under their UTF-8 names.\n"
    "\n"
    "Exit status: 0 the server accepted the message (with --dump: the message was\n"
    "written); 1 it was not sent (or not written), with the reason on standard\n"
    "error: the server's reply, or the socket, TLS or protocol error; 2 a wrong\n"
    "command line, an unreadable body or password file, or text that\n"
    "windows-1250 cannot hold.\n";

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
    std::vector<std::string> Attachments;
    // Sending.
    std::string Host;
    uint16_t Port = 587;
    std::string User;
    std::string PasswordFile;
    std::string CaFile;
    int32_t TimeoutSeconds = 600;
};

// A whole number from `low` to `high`, as an option's value.
int32_t NumberArgument(const std::string& option, const std::string& value, int32_t low, int32_t high,
                       const char* what)
{
    int32_t n = 0;
    const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || !TryStrToInt(value, n) || n < low || n > high)
        throw ECommandLine("option " + option + ": " + what + " from " + std::to_string(low) + " to " +
                           std::to_string(high) + " expected, not \"" + value + "\"");
    return n;
}

TCommandLine ParseCommandLine(int argc, char** argv)
{
    TCommandLine cl;
    bool hasSubject = false, hasBodyFile = false, hasHost = false, hasPort = false, hasUser = false,
         hasPasswordFile = false, hasCaFile = false, hasTimeout = false;
    std::string port, timeout;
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
        else if (arg == "--attach") cl.Attachments.push_back(takeValue());
        else if (arg == "--host") single(hasHost, cl.Host);
        else if (arg == "--port") single(hasPort, port);
        else if (arg == "--user") single(hasUser, cl.User);
        else if (arg == "--password-file") single(hasPasswordFile, cl.PasswordFile);
        else if (arg == "--ca-file") single(hasCaFile, cl.CaFile);
        else if (arg == "--timeout") single(hasTimeout, timeout);
        else if (arg == "--password") throw ECommandLine("there is no --password: give --password-file FILE");
        else throw ECommandLine("unknown argument " + arg);
    }
    if (cl.Help) return cl;
    if (hasPort) cl.Port = static_cast<uint16_t>(NumberArgument("--port", port, 1, 65535, "a port number"));
    // In milliseconds the time must fit the reply time-out.
    if (hasTimeout) cl.TimeoutSeconds = NumberArgument("--timeout", timeout, 1, 2147483, "a number of seconds");
    if (!cl.HasTo) throw ECommandLine("--to is missing");
    if (cl.Dump) return cl;
    if (!hasHost) throw ECommandLine("nothing to do: give --dump, or --host to send");
    if (cl.Host.empty()) throw ECommandLine("--host is empty");
    if (!hasUser) throw ECommandLine("--user is missing");
    if (cl.User.empty()) throw ECommandLine("--user is empty");
    if (!hasPasswordFile) throw ECommandLine("--password-file is missing");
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

// The password: the file's bytes without one line end at their end, in
// windows-1250. Neither the password nor a piece of it is ever printed.
std::string ReadPasswordFile(const std::string& path)
{
    std::string password;
    try {
        TIdFileStream file(path, TIdFileMode::fmOpenRead);
        TIdMemoryStream bytes;
        bytes.CopyFrom(file);
        password = bytes.DataString();
    } catch (const EIdException& e) {
        throw ECommandLine("--password-file: " + e.Message());
    }
    if (password.size() >= 2 && password.compare(password.size() - 2, 2, "\r\n") == 0)
        password.resize(password.size() - 2);
    else if (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    if (password.empty()) throw ECommandLine("--password-file: \"" + path + "\" holds no password");
    try {
        return FromTerminal(password, "--password-file");
    } catch (const ECommandLine&) {
        throw ECommandLine("--password-file: the password cannot be written in " + AnsiCodePageName());
    }
}

// What the command line asks for, as program text.
struct TJob {
    TMailDraft Draft;
    TDeliverySettings Delivery;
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
    TDeliverySettings& delivery = job.Delivery;
    delivery.Username = FromTerminal(cl.User, "--user");
    if (cl.Dump) return job;
    // Host and certificate file name things of this system: as given.
    delivery.Host = cl.Host;
    delivery.Port = cl.Port;
    delivery.Password = ReadPasswordFile(cl.PasswordFile);
    delivery.RootCertFile = cl.CaFile;
    delivery.ReadTimeoutMs = cl.TimeoutSeconds * 1000;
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
    if (cl.Dump) {
        TIdMessage msg;
        FillMessage(job.Draft, msg);
        DumpMessage(msg);
        return 0;
    }
    // Fills its own message with FillMessage and sends it through the same
    // writer as DumpMessage.
    DeliverMessage(job.Draft, job.Delivery);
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
        // A reply's text ends with its line end.
        std::string message = ToTerminal(e.Message());
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 1;
    }
}
