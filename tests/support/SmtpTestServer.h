#pragma once
// A real SMTP submission server for end-to-end tests: aiosmtpd (Debian's
// python3-aiosmtpd, run by /usr/bin/python3) started as a child process by
// smtpd_server.py next to this file. Each object runs its own server on a
// free port of 127.0.0.1 with its own spool folder, so tests may run in
// parallel. The server
//   - greets with 220 and offers STARTTLS, which it requires before anything
//     but EHLO, NOOP and QUIT (530 "Must issue a STARTTLS command first");
//   - presents TTestCerts' Server certificate ("localhost", 127.0.0.1), signed
//     by the test CA in CaFile(); TLS 1.2 or newer;
//   - after TLS offers "AUTH LOGIN PLAIN" and requires a login before MAIL
//     (530 5.7.0); right credentials get 235 2.7.0, wrong ones 535 5.7.8;
//   - stores every message it accepts before answering 250, and reads it
//     with Python's e-mail parser (defects, headers, decoded parts).
// Quirks of aiosmtpd 1.4 worth knowing: data lines may hold at most 999
// bytes before CR LF (longer: 500 after the "."); commands must be ASCII
// (500 "Error: strict ASCII mode"), SMTPUTF8 is not offered; 8BITMIME is
// offered and 8-bit DATA is stored unchanged; the AUTH LOGIN challenges
// are "334 VXNlciBOYW1lAA==" and "334 UGFzc3dvcmQA" (base64 of "User Name"
// and "Password", each with a NUL byte); "MAIL FROM:<>" is accepted. EHLO
// lists SIZE, 8BITMIME, STARTTLS (before TLS), AUTH (after TLS) and HELP:
// no PIPELINING and no ENHANCEDSTATUSCODES, yet some replies carry enhanced
// codes (530 5.7.0, 535 5.7.8, 235 2.7.0) and others do not ("250 OK").
//
// The end-to-end test of a client then needs only a few lines:
//
//   TSmtpTestServer server;
//   TIdSSLIOHandlerSocketOpenSSL tls;
//   tls.SSLOptions.RootCertFile = server.CaFile();
//   TIdSMTP smtp;
//   smtp.SetIOHandler(&tls);
//   smtp.SetUseTLS(utUseRequireTLS);
//   smtp.SetHost(server.Host()); smtp.SetPort(server.Port());
//   smtp.Username = server.User(); smtp.Password = server.Password();
//   smtp.ConnectToServer(); smtp.SendMail(message); smtp.DisconnectFromServer();
//   (levkar-send: --host server.Host() --port server.Port() --user
//    server.User() --password-file server.PasswordFile() --ca-file
//    server.CaFile())
//   TSmtpReceivedMessage got = server.SingleMessage();
//   EXPECT_EQ(std::vector<std::string>{}, got.Defects);
//   EXPECT_EQ(expectedBytes, got.Data);
//   EXPECT_EQ(attachmentBytes, got.Parts[1].Data);
//
// Failing to start (python3 or aiosmtpd missing, a bad certificate...) raises
// std::runtime_error with the server's own words; nothing is skipped. The
// server ends with the object (SIGTERM, SIGKILL after a grace period), when
// the test process dies, and by itself after MaxSeconds at the latest.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"

struct TSmtpTestServerOptions {
    std::string User = "sender@example.com";
    // Any bytes but CR and LF.
    std::string Password = "s3cret pa55:word";
    // Recipients answered with "550 5.1.1 Recipient address rejected"
    // (compared without regard to letter case).
    std::vector<std::string> RejectRecipients;
    // Largest message aiosmtpd accepts (advertised as SIZE).
    int64_t DataSizeLimit = 64 * 1024 * 1024;
    // The server ends by itself after this many seconds.
    int MaxSeconds = 300;
};

// One leaf part of a received message as Python's e-mail parser sees it.
struct TSmtpReceivedPart {
    std::string ContentType;       // "text/plain", lower case
    std::string Charset;           // "" when none
    std::string FileName;          // decoded, UTF-8; "" when none
    std::string Disposition;       // "attachment", "inline" or ""
    std::string TransferEncoding;  // as written in the header
    std::string Data;              // the payload after transfer decoding
};

struct TSmtpReceivedMessage {
    std::string MailFrom;  // "" for the null reverse path "<>"
    std::vector<std::string> MailOptions;
    std::vector<std::string> RcptTos;  // accepted recipients only
    std::string Helo;                  // the client's last EHLO/HELO name
    std::string TlsVersion;            // "TLSv1.3"
    // The DATA bytes exactly as received, dot-stuffing undone, without the
    // final "." line.
    std::string Data;
    // Defects Python's e-mail parser found in the headers and parts; empty
    // for a well-formed message.
    std::vector<std::string> Defects;
    // The top-level header fields in order, values decoded (encoded words
    // resolved) and unfolded, as UTF-8.
    std::vector<std::pair<std::string, std::string>> Headers;
    // Every non-multipart part, depth first (a single-part message has one).
    std::vector<TSmtpReceivedPart> Parts;

    // The decoded value of the first header field `name` (letter case
    // ignored), "" when missing.
    std::string Header(const std::string& name) const;
};

class TSmtpTestServer {
public:
    static constexpr const char* PythonPath = "/usr/bin/python3";

    // Starts the server and returns once it accepts connections.
    explicit TSmtpTestServer(TSmtpTestServerOptions options = {});
    ~TSmtpTestServer();
    TSmtpTestServer(const TSmtpTestServer&) = delete;
    TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

    // The address the server listens on; its certificate names it (and
    // "localhost", which may also resolve to ::1, where nothing listens).
    std::string Host() const { return "127.0.0.1"; }
    uint16_t Port() const { return fPort; }
    const std::string& User() const { return fOptions.User; }
    const std::string& Password() const { return fOptions.Password; }
    // A file holding only the password (no line end), mode 0600.
    std::string PasswordFile() const { return fFolder.File("password"); }
    // The test CA that signed the server's certificate (PEM).
    std::string CaFile() const;

    // The messages stored so far, in the order they arrived.
    std::vector<TSmtpReceivedMessage> Messages() const;
    // The only message stored; raises std::runtime_error when there are
    // none or several.
    TSmtpReceivedMessage SingleMessage() const;
    // What the server wrote to standard error (warnings, failures).
    std::string ServerLog() const;

    pid_t Pid() const { return fPid; }
    // False once the server process has ended.
    bool Running();
    // Stops the server now (what the destructor does); idempotent.
    void Stop();

private:
    [[noreturn]] void FailStart(const std::string& why);

    TSmtpTestServerOptions fOptions;
    TTempFolder fFolder;
    pid_t fPid = -1;
    uint16_t fPort = 0;
};
