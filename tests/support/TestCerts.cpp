/*
 * Builds a small certificate chain for TLS tests with OpenSSL: two self-signed CAs and three leaf
 * certificates, each on a fresh P-256 key and signed with SHA-256. Build fills in one certificate.
 * Save turns a certificate and its key into PEM text and writes both to files in a private
 * temporary folder. The singleton constructor runs these in order, and each leaf is signed by a CA
 * built before it. ServerContext later loads a saved pair into an OpenSSL server context. Any
 * OpenSSL failure throws std::runtime_error through Fail, with the earliest queued OpenSSL error
 * as the reason.
 */
#include "TestCerts.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {
[[noreturn]] void Fail(const std::string& what)
{
    char reason[256] = "no OpenSSL reason";
    // ERR_get_error takes the earliest error from this thread's OpenSSL queue; when the queue is
    // empty it returns 0 and the default text stays.
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    throw std::runtime_error("test certificates: " + what + ": " + reason);
}

struct Key {
    EVP_PKEY* key = nullptr;
    // EVP_EC_gen returns null on failure, so construction throws instead of leaving a null key
    // behind.
    Key() : key(EVP_EC_gen("P-256"))
    {
        if (!key) Fail("key generation");
    }
    ~Key() { EVP_PKEY_free(key); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

struct Cert {
    X509* cert = X509_new();
    ~Cert() { X509_free(cert); }
    Cert() = default;
    Cert(const Cert&) = delete;
    Cert& operator=(const Cert&) = delete;
};

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer goes into the context because the key identifier extensions below read their
    // values from it.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1) Fail(std::string("extension ") + value);
    X509_EXTENSION_free(ext);
}

// A certificate for `commonName` with `key`, signed by `issuer`/`issuerKey`
// (self-signed when issuer is null). `subjectAltName` empty makes a CA.
void Build(Cert& out, const Key& key, const std::string& commonName, const std::string& subjectAltName, X509* issuer,
           EVP_PKEY* issuerKey, long serial)
{
    X509* x = out.cert;
    // Version value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from one hour in the past, so a clock slightly behind still accepts it, until
    // 60*60*24*30 = 2592000 seconds (30 days) from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 60L * 60 * 24 * 30);
    X509_set_pubkey(x, key.key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Levkar Lite tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // A null issuer makes the certificate its own signer: its issuer name equals its subject name,
    // and extensions take key identifiers from itself.
    X509* signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    // The subject key identifier comes first because, for a self-signed CA, the authority key
    // identifier on the next line copies it from this same certificate.
    AddExtension(x, signer, NID_subject_key_identifier, "hash");
    AddExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    // An empty subjectAltName selects the CA extensions. Otherwise the result is a server-only
    // leaf that cannot sign certificates, named by a list such as DNS:localhost,IP:127.0.0.1.
    if (subjectAltName.empty()) {
        AddExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(x, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(x, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(x, signer, NID_subject_alt_name, subjectAltName.c_str());
    }
    // Signs with the issuer's key when one is given, else with the certificate's own key. A CA
    // built with a null issuerKey is therefore self-signed.
    if (X509_sign(x, issuerKey ? issuerKey : key.key, EVP_sha256()) <= 0) Fail("signing " + commonName);
}

std::string ToPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer and returns its length, so the bytes are
    // copied into the string before BIO_free.
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string ToPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // With no cipher and no password callback the private key is written unencrypted, so the key
    // file loads without a passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) Fail("writing " + path);
    std::fclose(f);
}

TTestCertificate Save(const std::string& dir, const std::string& stem, X509* cert, EVP_PKEY* key)
{
    TTestCertificate c;
    c.CertPem = ToPem(cert);
    c.KeyPem = ToPem(key);
    c.CertFile = dir + "/" + stem + ".crt";
    c.KeyFile = dir + "/" + stem + ".key";
    WriteFile(c.CertFile, c.CertPem);
    WriteFile(c.KeyFile, c.KeyPem);
    return c;
}
}  // namespace

const TTestCerts& TTestCerts::Get()
{
    // A function-local static is built once on first call, with thread-safe initialization, and
    // destroyed at exit, which removes the folder.
    static TTestCerts certs;
    return certs;
}

TTestCerts::TTestCerts()
{
    // mkdtemp fills in the X characters of this writable array.
    char dir[] = "/tmp/levkar-test-certs-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("test certificates: cannot make a temporary folder");
    Dir = dir;

    const char* const localNames = "DNS:localhost,IP:127.0.0.1";
    Key caKey, otherCaKey, serverKey, wrongKey, unknownKey;
    Cert ca, otherCa, server, wrong, unknown;
    Build(ca, caKey, "Levkar Lite Test CA", "", nullptr, nullptr, 1);
    Build(otherCa, otherCaKey, "Levkar Lite Untrusted CA", "", nullptr, nullptr, 2);
    Build(server, serverKey, "localhost", localNames, ca.cert, caKey.key, 3);
    Build(wrong, wrongKey, "wrong-host.invalid", "DNS:wrong-host.invalid", ca.cert, caKey.key, 4);
    // Has the same names as Server but is signed by the second CA, whose certificate is never
    // saved to a file.
    Build(unknown, unknownKey, "localhost", localNames, otherCa.cert, otherCaKey.key, 5);

    Ca = Save(Dir, "ca", ca.cert, caKey.key);
    CaFile = Ca.CertFile;
    Server = Save(Dir, "server", server.cert, serverKey.key);
    WrongHost = Save(Dir, "wrong-host", wrong.cert, wrongKey.key);
    UnknownCa = Save(Dir, "unknown-ca", unknown.cert, unknownKey.key);
}

TTestCerts::~TTestCerts()
{
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
}

std::shared_ptr<SSL_CTX> TTestCerts::ServerContext(const TTestCertificate& certificate, int minVersion)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) Fail("server context");
    // Wrapping the context right after creation frees it with SSL_CTX_free if Fail throws below.
    std::shared_ptr<SSL_CTX> holder(ctx, SSL_CTX_free);
    // A minVersion of 0 makes TLS 1.2 the lowest version accepted.
    SSL_CTX_set_min_proto_version(ctx, minVersion ? minVersion : TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_file(ctx, certificate.CertFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, certificate.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        Fail("server certificate");
    return holder;
}
