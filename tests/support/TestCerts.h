#pragma once
// Certificates for TLS tests, made at run time with OpenSSL (EC P-256 keys,
// SHA-256 signatures) in a temporary folder that is removed at exit:
//   Ca         the test CA; trust it through CaFile (RootCertFile)
//   Server     signed by Ca, for "localhost" and 127.0.0.1
//   WrongHost  signed by Ca, only for "wrong-host.invalid"
//   UnknownCa  for "localhost" and 127.0.0.1, signed by a CA nobody trusts
// Each has its certificate and private key as PEM files and as PEM text.
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

struct TTestCertificate {
    std::string CertFile;
    std::string KeyFile;
    std::string CertPem;
    std::string KeyPem;
};

class TTestCerts {
public:
    // Made once per process on first use.
    static const TTestCerts& Get();

    std::string Dir;     // the temporary folder holding every file
    std::string CaFile;  // == Ca.CertFile
    TTestCertificate Ca;
    TTestCertificate Server;
    TTestCertificate WrongHost;
    TTestCertificate UnknownCa;

    // A TLS server context presenting `certificate` (TLS 1.2 or newer,
    // unless `minVersion`, an OpenSSL version number such as TLS1_VERSION,
    // says otherwise). For TPeerConnection::StartTls.
    static std::shared_ptr<SSL_CTX> ServerContext(const TTestCertificate& certificate, int minVersion = 0);

    TTestCerts(const TTestCerts&) = delete;
    TTestCerts& operator=(const TTestCerts&) = delete;
    ~TTestCerts();

private:
    TTestCerts();
};
