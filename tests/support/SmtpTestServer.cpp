/*
 * Runs smtpd_server.py under python3 as a child process for tests and reads back the messages it
 * stores. The constructor writes the credentials into a temporary folder and spawns the
 * interpreter with stdout on a pipe and stderr in server.log. It then waits up to StartLimit for a
 * line giving the port. Stop sends SIGTERM, then SIGKILL after StopGrace, and reaps the child; the
 * destructor and FailStart both call it. Messages parses each .json sidecar in the spool with a
 * small JSON reader and pairs it with the .eml file and the part files the sidecar names.
 */
#include "SmtpTestServer.h"

#include "IdGlobal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "TestCerts.h"

#ifndef LEVKAR_TEST_SUPPORT_DIR
#error "LEVKAR_TEST_SUPPORT_DIR must name the folder of smtpd_server.py"
#endif

// The environment is passed to posix_spawn, so the child inherits the test's variables, though -I
// keeps Python from acting on PYTHON* ones.
extern char** environ;

namespace {
// Python's start with the aiosmtpd import, on a loaded machine.
constexpr auto StartLimit = std::chrono::seconds(30);
// Between SIGTERM and SIGKILL.
constexpr auto StopGrace = std::chrono::seconds(5);

// ---- A small JSON reader for the server's sidecar files -------------------

struct TJson {
    // Kind tells which of the value fields is meaningful; the others keep their defaults.
    enum TKind { Null, Bool, Number, String, Array, Object } Kind = Null;
    bool BoolValue = false;
    double NumberValue = 0;
    std::string StringValue;  // UTF-8
    std::vector<TJson> Items;
    // Members are kept in order in a vector, so duplicate keys survive and operator[] returns the
    // first one.
    std::vector<std::pair<std::string, TJson>> Members;

    // A missing key raises instead of giving an empty value, so a sidecar lacking a field fails
    // the test.
    const TJson& operator[](const std::string& key) const
    {
        for (const auto& [name, value] : Members)
            if (name == key) return value;
        throw std::runtime_error("SMTP test server: sidecar lacks \"" + key + "\"");
    }
    std::vector<std::string> Strings() const
    {
        // Each item contributes its StringValue, so non-string items contribute "".
        std::vector<std::string> result;
        for (const TJson& item : Items) result.push_back(item.StringValue);
        return result;
    }
};

// A recursive-descent reader. fText is a reference, so the text must outlive the reader, and the
// positions in its errors are byte offsets into that text.
class TJsonReader {
public:
    explicit TJsonReader(const std::string& text) : fText(text) {}

    TJson ReadDocument()
    {
        TJson value = ReadValue();
        SkipSpace();
        // The text must hold exactly one value followed only by whitespace.
        if (fPos != fText.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const char* what) const
    {
        throw std::runtime_error(std::string("SMTP test server: bad sidecar JSON (") + what + " at " +
                                 std::to_string(fPos) + ")");
    }
    void SkipSpace()
    {
        while (fPos < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPos]))) ++fPos;
    }
    // Take skips whitespace first, so callers such as Expect need not skip it themselves.
    bool Take(char c)
    {
        SkipSpace();
        if (fPos < fText.size() && fText[fPos] == c) {
            ++fPos;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Take(c)) Fail("unexpected character");
    }
    // TakeWord does not skip whitespace; ReadValue has already done so before calling it.
    bool TakeWord(const char* word)
    {
        const size_t n = std::strlen(word);
        if (fText.compare(fPos, n, word) != 0) return false;
        fPos += n;
        return true;
    }

    TJson ReadValue()
    {
        SkipSpace();
        if (fPos >= fText.size()) Fail("end of text");
        TJson v;
        const char c = fText[fPos];
        if (c == '{') {
            v.Kind = TJson::Object;
            ++fPos;
            if (Take('}')) return v;
            do {
                SkipSpace();
                std::string key = ReadString();
                Expect(':');
                v.Members.emplace_back(std::move(key), ReadValue());
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            v.Kind = TJson::Array;
            ++fPos;
            if (Take(']')) return v;
            do v.Items.push_back(ReadValue());
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.Kind = TJson::String;
            v.StringValue = ReadString();
        } else if (TakeWord("true") || TakeWord("false")) {
            v.Kind = TJson::Bool;
            // `c` was read before TakeWord advanced, so its first letter tells true from false.
            v.BoolValue = c == 't';
        } else if (TakeWord("null")) {
            v.Kind = TJson::Null;
        } else {
            // Anything else is parsed by std::stod over at most 40 characters, and `used` says how
            // many characters it consumed.
            v.Kind = TJson::Number;
            size_t used = 0;
            try {
                v.NumberValue = std::stod(fText.substr(fPos, 40), &used);
            } catch (const std::exception&) {
                Fail("not a value");
            }
            fPos += used;
        }
        return v;
    }

    // The four digits are read most significant first: "00e9" gives 0xE9.
    unsigned ReadHex4()
    {
        if (fPos + 4 > fText.size()) Fail("short \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = fText[fPos++];
            value <<= 4;
            if (h >= '0' && h <= '9') value |= h - '0';
            else if (h >= 'a' && h <= 'f') value |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') value |= h - 'A' + 10;
            else Fail("bad \\u escape");
        }
        return value;
    }

    std::string ReadString()
    {
        if (fPos >= fText.size() || fText[fPos] != '"') Fail("string expected");
        ++fPos;
        std::string out;
        for (;;) {
            if (fPos >= fText.size()) Fail("unterminated string");
            const char c = fText[fPos++];
            if (c == '"') return out;
            if (c != '\\') {
                // Bytes outside escapes are copied unchanged, so UTF-8 in the text passes through
                // as it is.
                out += c;
                continue;
            }
            if (fPos >= fText.size()) Fail("unterminated escape");
            const char e = fText[fPos++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = ReadHex4();
                // Python writes characters beyond U+FFFF as surrogate pairs;
                // a lone surrogate (from undecodable bytes) stays as it is.
                if (cp >= 0xD800 && cp < 0xDC00 && fText.compare(fPos, 2, "\\u") == 0) {
                    const size_t mark = fPos;
                    fPos += 2;
                    const unsigned low = ReadHex4();
                    if (low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else fPos = mark;
                }
                AppendUtf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: Fail("bad escape");
            }
        }
    }

    const std::string& fText;
    size_t fPos = 0;
};

// The file is created with mode 0600 and truncated, and the loop retries short writes and EINTR.
void WriteFile(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("SMTP test server: cannot write " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("SMTP test server: cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::string Lower(std::string s)
{
    // Each char is cast to unsigned char before tolower, which is undefined for negative values
    // other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

// Names are matched without regard to case and the first match wins; an absent header also gives
// "".
std::string TSmtpReceivedMessage::Header(const std::string& name) const
{
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : Headers)
        if (Lower(key) == wanted) return value;
    return "";
}

TSmtpTestServer::TSmtpTestServer(TSmtpTestServerOptions options) : fOptions(std::move(options))
{
    // The credentials file holds the user and the password on separate lines, so a CR or LF in
    // either would shift the fields.
    if (fOptions.User.find_first_of("\r\n") != std::string::npos ||
        fOptions.Password.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("SMTP test server: user and password may not hold CR or LF");
    // The interpreter is checked before anything is written or spawned, so a missing install gives
    // a clear message.
    if (::access(PythonPath, X_OK) != 0)
        throw std::runtime_error(std::string("SMTP test server: ") + PythonPath +
                                 " is missing; install python3 and python3-aiosmtpd (scripts/install-deps.sh)");

    const TTestCerts& certs = TTestCerts::Get();
    const std::string credentials = fFolder.File("credentials");
    WriteFile(credentials, fOptions.User + "\n" + fOptions.Password + "\n");
    WriteFile(PasswordFile(), fOptions.Password);
    const std::string spool = fFolder.File("spool");
    std::filesystem::create_directory(spool);

    // --parent-pid passes this process's id to the server.
    std::vector<std::string> args = {PythonPath,
                                     "-I",  // no PYTHON* variables, no user site: only Debian's packages
                                     std::string(LEVKAR_TEST_SUPPORT_DIR) + "/smtpd_server.py",
                                     "--cert", certs.Server.CertFile,
                                     "--key", certs.Server.KeyFile,
                                     "--credentials", credentials,
                                     "--spool", spool,
                                     "--max-seconds", std::to_string(fOptions.MaxSeconds),
                                     "--data-size-limit", std::to_string(fOptions.DataSizeLimit),
                                     "--parent-pid", std::to_string(::getpid())};
    for (const std::string& r : fOptions.RejectRecipients) {
        args.push_back("--reject-rcpt");
        args.push_back(r);
    }
    std::vector<char*> argv;
    // The pointers point into the strings in `args`, which must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("SMTP test server: pipe failed");
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = ::open(fFolder.File("server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin is /dev/null, stdout is the pipe's write end, and stderr is server.log.
    posix_spawn_file_actions_adddup2(&actions, devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no other descriptor of the test leaks
#endif
    // Whatever the test program did with its signals, the server starts with
    // the default actions and nothing blocked, so SIGTERM reaches it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // If either open failed, nothing is spawned and EBADF goes through the same error path as a
    // failed spawn.
    const int spawned = (devNull < 0 || log < 0)
                            ? EBADF
                            : ::posix_spawn(&fPid, PythonPath, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (devNull >= 0) ::close(devNull);
    if (log >= 0) ::close(log);
    if (spawned != 0) {
        fPid = -1;
        ::close(out[0]);
        throw std::runtime_error(std::string("SMTP test server: cannot start ") + PythonPath + ": " +
                                 std::strerror(spawned));
    }

    // The server prints its port once it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    std::string failure;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = "no port within " + std::to_string(StartLimit.count()) + " s";
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // The poll waits only for the remaining time. A timeout loops back, and the next pass
        // finds no time left and records the failure.
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = "it ended before listening";
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
        // The port may arrive in several reads, so text accumulates until a newline is seen.
        if (line.find('\n') != std::string::npos) break;
    }
    ::close(out[0]);
    if (failure.empty()) {
        // strtoul reads the leading digits, so "2525\n" gives 2525. Text with no digits gives 0
        // and is rejected, and values above 65535 are refused before narrowing.
        const unsigned long port = std::strtoul(line.c_str(), nullptr, 10);
        if (port == 0 || port > 65535) failure = "it printed \"" + line + "\" instead of a port";
        fPort = static_cast<uint16_t>(port);
    }
    if (!failure.empty()) FailStart(failure);
}

void TSmtpTestServer::FailStart(const std::string& why)
{
    Stop();
    std::string log = ServerLog();
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    throw std::runtime_error("SMTP test server did not start: " + why + (log.empty() ? "" : "; it said:\n" + log));
}

TSmtpTestServer::~TSmtpTestServer() { Stop(); }

bool TSmtpTestServer::Running()
{
    if (fPid <= 0) return false;
    int status = 0;
    pid_t r;
    // WNOHANG returns 0 while the child still runs; any other result means it was reaped or the
    // call failed.
    do r = ::waitpid(fPid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    // fPid is reset so that Stop and the destructor do not signal that pid again.
    fPid = -1;  // reaped (or not ours any more)
    return false;
}

void TSmtpTestServer::Stop()
{
    // A second Stop returns here at once, since fPid is already -1.
    if (!Running()) return;
    ::kill(fPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + StopGrace;
    // After SIGTERM the child is checked every 10 ms for up to StopGrace before SIGKILL and a
    // blocking wait.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Running()) return;
    }
    ::kill(fPid, SIGKILL);
    int status = 0;
    while (::waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
    }
    fPid = -1;
}

std::string TSmtpTestServer::CaFile() const { return TTestCerts::Get().CaFile; }

std::string TSmtpTestServer::ServerLog() const { return TTempFolder::Read(fFolder.File("server.log")); }

std::vector<TSmtpReceivedMessage> TSmtpTestServer::Messages() const
{
    const std::filesystem::path spool = fFolder.Path() / "spool";
    std::vector<std::filesystem::path> sidecars;
    for (const auto& entry : std::filesystem::directory_iterator(spool))
        if (entry.path().extension() == ".json") sidecars.push_back(entry.path());
    // Sorting by path gives a stable order by file name, independent of directory order.
    std::sort(sidecars.begin(), sidecars.end());

    std::vector<TSmtpReceivedMessage> messages;
    for (const auto& sidecar : sidecars) {
        const std::string text = TTempFolder::Read(sidecar);
        const TJson json = TJsonReader(text).ReadDocument();
        TSmtpReceivedMessage m;
        m.MailFrom = json["mail_from"].StringValue;
        m.MailOptions = json["mail_options"].Strings();
        m.RcptTos = json["rcpt_tos"].Strings();
        m.Helo = json["helo"].StringValue;
        m.TlsVersion = json["tls_version"].StringValue;
        m.Defects = json["defects"].Strings();
        // The message body is the .eml file with the same stem as the sidecar.
        m.Data = TTempFolder::Read(std::filesystem::path(sidecar).replace_extension(".eml"));
        // The size recorded in the sidecar must equal the length of the .eml read back; a mismatch
        // raises.
        if (m.Data.size() != static_cast<size_t>(json["size"].NumberValue))
            throw std::runtime_error("SMTP test server: " + sidecar.string() + " does not match its message");
        // Each header is a two-item array of name and value; at() raises std::out_of_range if an
        // entry is shorter.
        for (const TJson& h : json["headers"].Items) m.Headers.emplace_back(h.Items.at(0).StringValue, h.Items.at(1).StringValue);
        for (const TJson& p : json["parts"].Items) {
            TSmtpReceivedPart part;
            part.ContentType = p["content_type"].StringValue;
            part.Charset = p["charset"].StringValue;
            part.FileName = p["filename"].StringValue;
            part.Disposition = p["disposition"].StringValue;
            part.TransferEncoding = p["transfer_encoding"].StringValue;
            // Part file names are relative to the spool folder.
            part.Data = TTempFolder::Read(spool / p["file"].StringValue);
            m.Parts.push_back(std::move(part));
        }
        messages.push_back(std::move(m));
    }
    return messages;
}

TSmtpReceivedMessage TSmtpTestServer::SingleMessage() const
{
    std::vector<TSmtpReceivedMessage> messages = Messages();
    // Anything other than exactly one stored message raises with the count, and with the server
    // log when it is not empty.
    if (messages.size() != 1)
        throw std::runtime_error("SMTP test server: " + std::to_string(messages.size()) +
                                 " messages stored instead of one" +
                                 (ServerLog().empty() ? "" : "; server log:\n" + ServerLog()));
    return std::move(messages.front());
}
