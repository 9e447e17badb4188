// Time of one delivery over loopback TLS: DeliverMessage sends a message
// with one attachment of N MiB (default 20) of random bytes to a small SMTP
// sink in this process on 127.0.0.1 — greeting, EHLO, STARTTLS (TLS 1.2 or
// newer, the test CA's server certificate, verified by the client), EHLO,
// AUTH LOGIN, RSET, MAIL, RCPT, DATA, QUIT — which reads the DATA bytes and
// throws them away. Each run is a whole send, connect to close; the sink
// decrypts on the same two cores as the client encrypts.
//
//   bench_delivery [MiB] [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MailDraft.h"
#include "TempFolder.h"
#include "TestCerts.h"

namespace {

// The server side of one SMTP session, just enough for DeliverMessage.
class TSink {
public:
    // Owns the socket and closes it on destruction, along with any TLS session; the context stays
    // the caller's.
    TSink(int fd, SSL_CTX* context) : fFd(fd), fContext(context) {}
    ~TSink()
    {
        if (fSsl) {
            SSL_shutdown(fSsl);
            SSL_free(fSsl);
        }
        close(fFd);
    }

    // Serves the session; returns the bytes of the DATA phase.
    size_t Serve()
    {
        // authStep counts the AUTH LOGIN exchange: 1 after the command, 2 after the user name line
        // (password prompt), 3 after the password line (success), and then back to 0. Any line
        // content is accepted.
        size_t data = 0;
        Write("220 sink ready");
        std::string line;
        int authStep = 0;
        while (ReadLine(line)) {
            if (authStep > 0) {
                Write(++authStep == 2 ? "334 UGFzc3dvcmQ6" : "235 2.7.0 ok");
                if (authStep == 3) authStep = 0;
            } else if (line.rfind("EHLO", 0) == 0) {
                // Before TLS only STARTTLS is offered, and AUTH LOGIN appears only after it, so
                // the client has to switch to TLS before it can log in.
                Write(fSsl ? "250-sink\r\n250-8BITMIME\r\n250 AUTH LOGIN" : "250-sink\r\n250 STARTTLS");
            } else if (line == "STARTTLS") {
                // This reply still goes out in plain text because fSsl is null; only after it is
                // the TLS session created and the handshake accepted on the same socket.
                Write("220 go ahead");
                fSsl = SSL_new(fContext);
                SSL_set_fd(fSsl, fFd);
                if (SSL_accept(fSsl) != 1) throw std::runtime_error("sink: TLS handshake failed");
            } else if (line == "AUTH LOGIN") {
                authStep = 1;
                Write("334 VXNlcm5hbWU6");
            } else if (line == "DATA") {
                Write("354 go ahead");
                data = SkipData();
                Write("250 2.0.0 queued");
            } else if (line == "QUIT") {
                Write("221 bye");
                break;
            } else {
                // RSET, MAIL, RCPT and any other command get a plain success reply.
                Write("250 ok");
            }
        }
        return data;
    }

private:
    // One read of up to 64 KiB, through TLS once it has started, appended to fPending; false on
    // close or error.
    bool Fill()
    {
        char buffer[65536];
        const int n = fSsl ? SSL_read(fSsl, buffer, sizeof buffer) : static_cast<int>(read(fFd, buffer, sizeof buffer));
        if (n <= 0) return false;
        fPending.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // Keeps the bytes after the line in fPending for the next call or for SkipData; a trailing CR
    // is removed.
    bool ReadLine(std::string& line)
    {
        size_t lf;
        while ((lf = fPending.find('\n')) == std::string::npos)
            if (!Fill()) return false;
        line = fPending.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        fPending.erase(0, lf + 1);
        return true;
    }

    // Reads up to and with the "." line; returns the bytes before it.
    size_t SkipData()
    {
        // The terminator may be split across reads, so the last four bytes seen are carried in
        // tail and searched together with the new bytes. The initial CR LF lets an empty body,
        // whose first line is ".", match at once.
        static const std::string end = "\r\n.\r\n";
        size_t seen = 0;
        std::string tail = "\r\n";  // the line end before the first line
        for (;;) {
            const std::string window = tail + fPending;
            const size_t at = window.find(end);
            if (at != std::string::npos) {
                const size_t used = at + end.size() - tail.size();
                // The count includes the terminator's leading CR LF as the last line's end.
                // Example: the first read is "AB\r\n.\r\n"; the window "\r\nAB\r\n.\r\n" matches
                // at 4, so 4 bytes of data and 7 bytes used.
                seen = seen + at + 2 - tail.size();  // the tail was counted before
                fPending.erase(0, used);
                return seen;
            }
            seen += fPending.size();
            // Keeps up to four bytes, one short of the terminator, so a terminator cut after any
            // byte is still found on the next pass.
            tail = window.substr(window.size() - std::min<size_t>(window.size(), end.size() - 1));
            fPending.clear();
            if (!Fill()) throw std::runtime_error("sink: the client closed inside DATA");
        }
    }

    // Appends the final CR LF; multi-line replies such as the EHLO list carry their inner CR LFs
    // already. A short write throws.
    void Write(const std::string& reply)
    {
        const std::string bytes = reply + "\r\n";
        const int n = fSsl ? SSL_write(fSsl, bytes.data(), static_cast<int>(bytes.size()))
                           : static_cast<int>(write(fFd, bytes.data(), bytes.size()));
        if (n != static_cast<int>(bytes.size())) throw std::runtime_error("sink: write failed");
    }

    int fFd;
    SSL_CTX* fContext;
    SSL* fSsl = nullptr;
    std::string fPending;
};

// The address is left with port 0, so the system chooses a free loopback port, which getsockname
// then reads back.
int ListenOnLoopback(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, which the check below rejects.
    const int mib = argc > 1 ? std::atoi(argv[1]) : 20;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_delivery [MiB] [runs]\n");
        return 2;
    }
    TTempFolder folder;
    const std::string path = folder.File("attachment.bin");
    {
        // A fixed seed gives the same attachment bytes on every run of the program. The default of
        // 20 MiB is 20 << 20 = 20,971,520 bytes.
        std::mt19937 random(42);
        std::string bytes(static_cast<size_t>(mib) << 20, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        TTempFolder::Write(path, bytes);
    }
    const TTestCerts& certs = TTestCerts::Get();
    const auto context = TTestCerts::ServerContext(certs.Server);
    uint16_t port = 0;
    const int listener = ListenOnLoopback(port);

    TMailDraft draft;
    draft.RecipientLine = "anna@example.hu";
    draft.Subject = "Nagy mell\xE9klet";
    draft.Body = "Csatolva.";
    draft.AttachmentPaths = {path};
    TDeliverySettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.Username = "me@example.com";
    settings.Password = "secret";
    settings.RootCertFile = certs.CaFile;
    // A long read timeout leaves the client room to wait for the sink's reply after a large DATA
    // phase.
    settings.ReadTimeoutMs = 60000;

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        size_t data = 0;
        std::string failure;
        // One server thread per run accepts exactly one connection; the listener stays open across
        // runs.
        std::thread server([&] {
            try {
                const int fd = accept(listener, nullptr, nullptr);
                if (fd < 0) throw std::runtime_error("accept failed");
                TSink sink(fd, context.get());
                data = sink.Serve();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        // Timing covers the whole send, connect to close, as DeliverMessage performs it.
        const auto start = std::chrono::steady_clock::now();
        try {
            DeliverMessage(draft, settings);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Joined before data and failure are read, so the thread's results are complete.
        server.join();
        if (!failure.empty()) {
            std::fprintf(stderr, "bench_delivery: %s\n", failure.c_str());
            return 1;
        }
        seconds.push_back(s);
        // The wire figure is the DATA bytes the sink counted; the rate divides the attachment size
        // by the whole run's time.
        std::printf("run %d: %d MiB attachment, %.1f MiB on the wire, %.2f s (%.1f MiB/s of attachment)\n", i + 1,
                    mib, data / 1048576.0, s, mib / s);
    }
    close(listener);
    std::sort(seconds.begin(), seconds.end());
    // The middle of the sorted times; with an even count it takes the upper one, for example the
    // third of four.
    std::printf("median of %d: %.2f s\n", runs, seconds[seconds.size() / 2]);
    return 0;
}
