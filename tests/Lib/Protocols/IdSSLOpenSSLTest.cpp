// The TLS handler against TLS peers on 127.0.0.1 with certificates made at
// test time.
#include <gtest/gtest.h>

#include "Raises.h"
#include <openssl/ssl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "IdSSLOpenSSL.h"
#include "LoopbackPeer.h"
#include "TestCerts.h"

namespace {
// One shared set of test certificates and its CA file for every test here.
const TTestCerts& Certs() { return TTestCerts::Get(); }

// The peer's half of a STARTTLS exchange; the handshake may fail.
void PlainThenTls(TPeerConnection& c, const TTestCertificate& certificate, bool expectHandshake = true)
{
    c.WriteLine("220 ready");
    EXPECT_EQ("STARTTLS", c.ReadLine());
    c.WriteLine("220 go ahead");
    // Each handshake failure throws std::runtime_error. When expectHandshake is false it is
    // swallowed, so the peer's function ends normally and Finish stays empty.
    try {
        c.StartTls(TTestCerts::ServerContext(certificate).get());
    } catch (const std::runtime_error&) {
        if (expectHandshake) throw;
    }
}

// Plain mode is set before OpenConnection, so no handshake runs at connect. On return the peer has
// sent "220 go ahead" and the next step is StartTls.
void ConnectPlain(TIdSSLIOHandlerSocketOpenSSL& h, uint16_t port, const std::string& host = "127.0.0.1")
{
    h.SetHost(host);
    h.SetPort(port);
    h.SetPlainMode(true);
    h.OpenConnection();
    EXPECT_EQ("220 ready", h.ReadNonEmptyLine());
    h.WriteLine("STARTTLS");
    EXPECT_EQ("220 go ahead", h.ReadNonEmptyLine());
}

}  // namespace

TEST(SSLIOHandler, StartTlsThenLinesBothWays)
{
    // A host name and an IP literal; only the name is sent as the server name, as checked below.
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        std::string serverName, version;
        TLoopbackPeer peer([&](TPeerConnection& c) {
            PlainThenTls(c, Certs().Server);
            serverName = c.ServerName();
            version = c.TlsVersion();
            EXPECT_EQ("EHLO client", c.ReadLine());
            // "250 " plus 40000 characters is a 40004-character line, which MaxLineLength = 50000
            // lets through.
            c.Write("250-hello\r\n250 " + std::string(40000, 'x') + "\r\n");
            EXPECT_EQ("QUIT", c.ReadLine());
            c.WriteLine("221 bye");
            c.Close();
        });
        TIdSSLIOHandlerSocketOpenSSL h;
        h.SSLOptions.RootCertFile = Certs().CaFile;
        h.MaxLineLength = 50000;
        std::vector<std::string> status;
        h.OnStatusInfo = [&](const std::string& text) { status.push_back(text); };
        ConnectPlain(h, peer.Port(), host);
        // The context already exists after a plain connect, but there is no SSL socket until
        // StartTls.
        EXPECT_NE(nullptr, h.SSLContext());
        EXPECT_EQ(nullptr, h.SSLSocket());
        h.StartTls();
        EXPECT_FALSE(h.PlainMode());
        h.WriteLine("EHLO client");
        EXPECT_EQ("250-hello", h.ReadNonEmptyLine());
        EXPECT_EQ(40004u, h.ReadNonEmptyLine().size());
        // Calling StartTls a second time changes nothing, and the following lines still flow.
        h.StartTls();  // already running: nothing happens
        h.WriteLine("QUIT");
        EXPECT_EQ("221 bye", h.ReadNonEmptyLine());
        // After the peer's Close, the next read throws EIdConnClosedGracefully rather than
        // returning an empty line.
        EXPECT_THROW(h.ReadLine(), EIdConnClosedGracefully);
        h.CloseConnection();
        // Closing frees the context, so the next connection builds a new one.
        EXPECT_EQ(nullptr, h.SSLContext());
        EXPECT_EQ("", peer.Finish());

        EXPECT_EQ(host == "localhost" ? "localhost" : "", serverName);  // SNI only for names
        EXPECT_EQ("TLSv1.3", version);
        ASSERT_FALSE(status.empty());
        // The first status text starts with "SSL status: \"".
        EXPECT_EQ(0u, status.front().rfind("SSL status: \"", 0)) << status.front();
        // Status texts go on after the handshake (TLS 1.3 session tickets):
        // the cipher text follows the handshake's own.
        auto found = std::find_if(status.begin(), status.end(),
                                  [](const std::string& t) { return t.rfind("Cipher: ", 0) == 0; });
        ASSERT_NE(status.end(), found);
        // The cipher text is not the first status text.
        EXPECT_NE(status.begin(), found);
        const std::string& cipher = *found;
        EXPECT_EQ(0u, cipher.rfind("Cipher: name = ", 0)) << cipher;
        // The fields must come in the order name, description, bits, version, and the text must
        // end with "; ".
        const size_t d = cipher.find("; description = "), b = cipher.find("; bits = "), v = cipher.find("; version = ");
        EXPECT_TRUE(d != std::string::npos && d < b && b < v && cipher.size() > 2 && cipher.substr(cipher.size() - 2) == "; ")
            << cipher;
    }
}

TEST(SSLIOHandler, UntrustedOrWronglyNamedServerFailsTheHandshake)
{
    struct Case {
        const TTestCertificate* certificate;
        bool trustTestCa;
        const char* reason;
    };
    const Case cases[] = {
        {&Certs().UnknownCa, true, "unable to get local issuer certificate"},
        {&Certs().WrongHost, true, "hostname mismatch"},
        {&Certs().Server, false, "unable to get local issuer certificate"},  // only the system's trust store
    };
    for (const Case& c : cases) {
        TLoopbackPeer peer([&](TPeerConnection& p) {
            // The peer expects its handshake to fail. WaitForClose keeps the socket open until the
            // client closes it.
            PlainThenTls(p, *c.certificate, false);
            p.WaitForClose();
        });
        TIdSSLIOHandlerSocketOpenSSL h;
        if (c.trustTestCa) h.SSLOptions.RootCertFile = Certs().CaFile;
        ConnectPlain(h, peer.Port(), "localhost");
        std::string message;
        // Either exception type passes, as long as its text starts with "Error connecting with
        // SSL.\r\n" and contains the reason for the case.
        try {
            h.StartTls();
            ADD_FAILURE() << "the handshake succeeded";
        } catch (const EIdOSSLUnderlyingCryptoError& e) {
            message = e.what();
        } catch (const EIdOSSLConnectError& e) {
            message = e.what();
        }
        EXPECT_EQ(0u, message.rfind("Error connecting with SSL.\r\n", 0)) << message;
        EXPECT_NE(std::string::npos, message.find(c.reason)) << message;
        // After a failed StartTls the handler is still in plain mode.
        EXPECT_TRUE(h.PlainMode());
        h.CloseConnection();
        EXPECT_EQ("", peer.Finish());
    }
}

TEST(SSLIOHandler, ServerClosingDuringTheHandshake)
{
    TLoopbackPeer peer([](TPeerConnection& c) {
        c.WriteLine("220 ready");
        EXPECT_EQ("STARTTLS", c.ReadLine());
        c.WriteLine("220 go ahead");
        c.Close();
    });
    TIdSSLIOHandlerSocketOpenSSL h;
    ConnectPlain(h, peer.Port());
    // Finish runs before StartTls, so the peer has already closed when the handshake starts.
    EXPECT_EQ("", peer.Finish());
    const auto e = Catch<EIdOSSLConnectError>([&] { h.StartTls(); });
    ASSERT_TRUE(e);
    EXPECT_STREQ("Error connecting with SSL.\r\nEOF was observed that violates the protocol", e->what());
}

TEST(SSLIOHandler, PlainBytesBeforeTheHandshakeAreNotReadAsProtected)
{
    TLoopbackPeer peer([](TPeerConnection& c) {
        c.WriteLine("220 ready");
        EXPECT_EQ("STARTTLS", c.ReadLine());
        // The extra cleartext line arrives in the same write as the go-ahead. After StartTls the
        // client's first read must return only the line sent under TLS.
        c.Write("220 go ahead\r\n250 injected in the clear\r\n");
        c.StartTls(TTestCerts::ServerContext(TTestCerts::Get().Server).get());
        c.WriteLine("250 protected");
        c.WaitForClose();
    });
    TIdSSLIOHandlerSocketOpenSSL h;
    h.SSLOptions.RootCertFile = Certs().CaFile;
    ConnectPlain(h, peer.Port());
    h.StartTls();
    EXPECT_EQ("250 protected", h.ReadNonEmptyLine());
    h.CloseConnection();
    EXPECT_EQ("", peer.Finish());
}

TEST(SSLIOHandler, ImplicitTlsAndANewContextPerConnection)
{
    // The second argument lets the peer take the two connections made by the loop below.
    TLoopbackPeer peer(
        [](TPeerConnection& c) {
            c.StartTls(TTestCerts::ServerContext(TTestCerts::Get().Server).get());
            c.WriteLine("220 secure " + c.TlsVersion());
            c.WaitForClose();
        },
        2);
    TIdSSLIOHandlerSocketOpenSSL h;
    h.SSLOptions.RootCertFile = Certs().CaFile;
    EXPECT_EQ(sslvTLSv1_2Plus, h.SSLOptions.Method);
    h.SetPlainMode(false);  // nothing connected: only stored
    h.SetHost("localhost");
    h.SetPort(peer.Port());
    for (int i = 0; i < 2; ++i) {
        h.OpenConnection();  // the handshake runs right after the TCP connect
        ASSERT_NE(nullptr, h.SSLSocket());
        EXPECT_EQ("220 secure TLSv1.3", h.ReadNonEmptyLine());
        h.CloseConnection();
        EXPECT_EQ(nullptr, h.SSLSocket());
        // Both the socket and the context are freed at every close, so each connection builds a
        // new context.
        EXPECT_EQ(nullptr, h.SSLContext());
    }
    EXPECT_EQ("", peer.Finish());
}

TEST(SSLIOHandler, MethodPinsTheProtocolVersion)
{
    // TLS 1.2 or newer negotiates 1.2 with a server that speaks no more.
    {
        TLoopbackPeer peer([](TPeerConnection& c) {
            auto ctx = TTestCerts::ServerContext(TTestCerts::Get().Server);
            // Caps this server at TLS 1.2; the client's default method, checked above, still
            // connects.
            SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
            c.StartTls(ctx.get());
            c.WriteLine(c.TlsVersion());
            c.WaitForClose();
        });
        TIdSSLIOHandlerSocketOpenSSL h;
        h.SSLOptions.RootCertFile = Certs().CaFile;
        h.SetHost("127.0.0.1");
        h.SetPort(peer.Port());
        h.OpenConnection();
        EXPECT_EQ("TLSv1.2", h.ReadNonEmptyLine());
        h.CloseConnection();
        EXPECT_EQ("", peer.Finish());
    }
    // TLS 1.0, asked for explicitly, is what the client offers: a server of
    // TLS 1.2 or newer refuses it.
    {
        TLoopbackPeer peer([](TPeerConnection& c) {
            // The server's failed handshake is swallowed, so the failure reaches only the client's
            // OpenConnection.
            try {
                c.StartTls(TTestCerts::ServerContext(TTestCerts::Get().Server).get());
            } catch (const std::runtime_error&) {
            }
        });
        TIdSSLIOHandlerSocketOpenSSL h;
        h.SSLOptions.RootCertFile = Certs().CaFile;
        // With sslvTLSv1 the client offers only TLS 1.0.
        h.SSLOptions.Method = sslvTLSv1;
        h.SetHost("127.0.0.1");
        h.SetPort(peer.Port());
        EXPECT_THROW(h.OpenConnection(), EIdOpenSSLError);
        h.CloseConnection();
        EXPECT_EQ("", peer.Finish());
    }
}

// Each bad option fails at OpenConnection, even in plain mode, because the context is built at
// connect. The error text must start with the case's message.
TEST(SSLIOHandler, ContextErrorsComeFromTheConnect)
{
    struct Case {
        std::function<void(TIdSSLOptions&)> set;
        const char* message;
    };
    const Case cases[] = {
        {[](TIdSSLOptions& o) { o.CipherList = "NO-SUCH-CIPHER"; }, "SetCipher failed.\r\n"},
        {[](TIdSSLOptions& o) { o.RootCertFile = "/nonexistent/ca.pem"; }, "Could not load root certificate.\r\n"},
        {[](TIdSSLOptions& o) { o.CertFile = "/nonexistent/cert.pem"; }, "Could not load certificate.\r\n"},
        {[](TIdSSLOptions& o) { o.KeyFile = TTestCerts::Get().Ca.KeyFile; }, "Could not load key, check password.\r\n"},
        {[](TIdSSLOptions& o) { o.Method = sslvSSLv2; }, "Error creating SSL context."},
    };
    for (const Case& c : cases) {
        TLoopbackPeer peer([](TPeerConnection& p) { p.WaitForClose(); });
        TIdSSLIOHandlerSocketOpenSSL h;
        c.set(h.SSLOptions);
        h.SetHost("127.0.0.1");
        h.SetPort(peer.Port());
        // Plain mode: the failure comes from building the context, before any handshake.
        h.SetPlainMode(true);
        const auto e = Catch<EIdOpenSSLError>([&] { h.OpenConnection(); });
        ASSERT_TRUE(e) << c.message;
        EXPECT_EQ(0u, std::string(e->what()).rfind(c.message, 0)) << e->what();
        h.CloseConnection();
        EXPECT_EQ("", peer.Finish());
    }
}

TEST(SSLIOHandler, VerifyPeerDecidesOnEachCertificate)
{
    for (bool accept : {true, false}) {
        TLoopbackPeer peer([&](TPeerConnection& c) {
            PlainThenTls(c, Certs().Server, accept);
            if (accept) c.WriteLine("250 in");
            c.WaitForClose();
        });
        TIdSSLIOHandlerSocketOpenSSL h;
        h.SSLOptions.RootCertFile = Certs().CaFile;
        h.SSLOptions.VerifyMode = sslvrfPeer;
        h.SSLOptions.VerifyDepth = 2;
        std::vector<std::string> seen;
        // Called once per certificate of the chain, CA first at depth 1 and then the server's at
        // depth 0. The return value decides whether verification goes on.
        h.OnVerifyPeer = [&](TIdX509* cert, bool ok, int depth) {
            seen.push_back(std::to_string(depth) + (ok ? " ok " : " bad ") + cert->Subject());
            EXPECT_EQ(95u, cert->FingerprintSHA256().size());
            return accept;
        };
        ConnectPlain(h, peer.Port(), "localhost");
        if (accept) {
            h.StartTls();
            EXPECT_EQ("250 in", h.ReadNonEmptyLine());
            EXPECT_EQ((std::vector<std::string>{"1 ok /O=Levkar Lite tests/CN=Levkar Lite Test CA",
                                                "0 ok /O=Levkar Lite tests/CN=localhost"}),
                      seen);
        } else {
            EXPECT_THROW(h.StartTls(), EIdOpenSSLError);
            // Refusing the first certificate, the CA at depth 1, stops the handshake after a
            // single call.
            EXPECT_EQ(1u, seen.size());
        }
        h.CloseConnection();
        EXPECT_EQ("", peer.Finish());
    }
}

TEST(SSLIOHandler, ResetPeerRaisesASocketErrorNotASignal)
{
    TLoopbackPeer peer([](TPeerConnection& c) {
        PlainThenTls(c, Certs().Server);
        EXPECT_EQ("NOOP", c.ReadLine());
        c.Reset();
    });
    TIdSSLIOHandlerSocketOpenSSL h;
    h.SSLOptions.RootCertFile = Certs().CaFile;
    ConnectPlain(h, peer.Port());
    h.StartTls();
    h.WriteLine("NOOP");
    // Finish returns after the peer's reset, so the writes below go to a connection that has
    // already been reset.
    EXPECT_EQ("", peer.Finish());
    try {
        // Up to 100 writes of 1000 bytes, because the first writes after a reset can still be
        // accepted locally. The test passes only if one of them throws EIdSocketError with one of
        // the two accepted codes and the process is not stopped by a signal.
        for (int i = 0; i < 100; ++i) h.WriteLine(std::string(1000, 'x'));
        ADD_FAILURE() << "writing to a reset peer went on";
    } catch (const EIdSocketError& e) {
        EXPECT_TRUE(e.LastError() == 10054 || e.LastError() == 10058) << e.LastError();
    }
    h.CloseConnection();
}
