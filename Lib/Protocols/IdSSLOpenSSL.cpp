/*
 * Carries a handler's bytes through an OpenSSL client session over a TCP socket that the handler
 * itself owns. A custom BIO sends with MSG_NOSIGNAL, and three callbacks bridge OpenSSL back to
 * the handler: password, status info and peer verification. They find the handler through the
 * context's user data or the session's app data. The handler's connect path runs the TCP connect
 * in plain mode, builds a fresh TIdSSLContext, then has TIdSSLSocket run the handshake. Afterwards
 * ReceiveRaw and SendRaw route through the session. Failures become typed exceptions, while a peer
 * ending the session becomes a read result of 0.
 */
#include "IdSSLOpenSSL.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {
// Each kind of callback runs under its own process-wide lock.
std::mutex gStatusInfoLock;
std::mutex gPasswordLock;
std::mutex gVerifyLock;

// Used for every premature end of the session, whether a truncated record, a close in
// mid-handshake or a socket that reads 0. Each such exception carries SSL_ERROR_SYSCALL and a
// return code of 0, so callers can tell it from a protocol failure.
const char* const kEofText = "EOF was observed that violates the protocol";

std::string ErrorString(unsigned long code)
{
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The OpenSSL error queue's first entry as text, after `message` and CR LF.
template <class E>
[[noreturn]] void RaiseCryptoError(const std::string& message, const std::string& detail = std::string())
{
    // Takes only the oldest queued code and then clears the rest, so later calls start with an
    // empty queue. With message "Could not load certificate." the text becomes that message, CR
    // LF, then OpenSSL's reason and any detail.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const std::string reason = ErrorString(code) + detail;
    throw E(message.empty() ? reason : message + "\r\n" + reason, code);
}

bool IsUnexpectedEof(unsigned long code)
{
    // A code of 0 means the queue was empty, which is never taken as an end of data.
    return code != 0 && ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// Why the server's certificate was refused, when it was.
std::string VerifyDetail(SSL* ssl)
{
    const long result = SSL_get_verify_result(ssl);
    // Only a refused chain adds text; when verification passed, the reason stands alone.
    if (result == X509_V_OK) return {};
    return std::string(": ") + X509_verify_cert_error_string(result);
}

// Raises the failure of a session call (handshake): OpenSSL's reason, the
// end of data, or the socket error behind it.
template <class E>
[[noreturn]] void RaiseTlsError(SSL* ssl, int result, const std::string& message, int savedErrno)
{
    const int error = SSL_get_error(ssl, result);
    const std::string prefix = message.empty() ? std::string() : message + "\r\n";
    switch (error) {
    case SSL_ERROR_SSL:
        // Peeked, not popped, so RaiseCryptoError below still sees the same entry when it is not
        // an end of data.
        if (IsUnexpectedEof(ERR_peek_error())) {
            ERR_clear_error();
            throw E(prefix + kEofText, SSL_ERROR_SYSCALL, 0);
        }
        // The verify result is appended so that a handshake refused over the certificate says
        // which check failed.
        RaiseCryptoError<EIdOSSLUnderlyingCryptoError>(message, VerifyDetail(ssl));
    case SSL_ERROR_SYSCALL: {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        // A queued OpenSSL error outranks errno and is raised as a crypto error carrying that
        // code.
        if (code != 0) throw EIdOSSLUnderlyingCryptoError(prefix + ErrorString(code), code);
        // A result of 0, or a syscall failure with errno 0, means the socket ended with no error
        // behind it.
        if (result == 0 || savedErrno == 0) throw E(prefix + kEofText, SSL_ERROR_SYSCALL, 0);
        TIdStack::ReportSocketError(TIdStack::TranslateErrno(savedErrno));
    }
    case SSL_ERROR_ZERO_RETURN:
        // The peer ended the session in the middle of the handshake.
        ERR_clear_error();
        throw E(prefix + kEofText, SSL_ERROR_SYSCALL, 0);
    default:
        ERR_clear_error();
        // Carries SSL_get_error's value and the call's own result, so the caller can inspect both.
        throw E(prefix + ErrorString(static_cast<unsigned long>(error)), error, result);
    }
}

// A read or write that failed on a running session. Returns 0 when the
// session simply ended; raises otherwise.
int SessionFailure(SSL* ssl, int result, int savedErrno)
{
    const int error = SSL_get_error(ssl, result);
    // A close notification from the peer counts as a normal end, reported as 0 bytes.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        if (savedErrno == 0) return 0;  // the socket ended without a close notification
        TIdStack::ReportSocketError(TIdStack::TranslateErrno(savedErrno));
    }
    // With SSL_OP_IGNORE_UNEXPECTED_EOF not in effect, a truncated stream shows up as this reason,
    // and it too ends the session with 0.
    if (IsUnexpectedEof(ERR_peek_error())) {
        ERR_clear_error();
        return 0;
    }
    RaiseCryptoError<EIdOSSLUnderlyingCryptoError>(std::string());
}

// ---- The socket under a session -------------------------------------------------
// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when the
// peer has gone; this one sends with MSG_NOSIGNAL so that the failure comes
// back as an error.

int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// These errno values set a retry flag, so OpenSSL reports WANT_READ or WANT_WRITE instead of a
// hard failure.
bool Retriable(int e) { return e == EINTR || e == EAGAIN || e == EWOULDBLOCK; }

int BioWrite(BIO* bio, const char* data, int length)
{
    BIO_clear_retry_flags(bio);
    // errno from send is left as is; Read, Write and the handshake save it right after the OpenSSL
    // call for the error paths.
    const ssize_t n = send(SocketOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && Retriable(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* buffer, int length)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = recv(SocketOf(bio), buffer, static_cast<size_t>(length), 0);
    if (n < 0 && Retriable(errno)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long BioCtrl(BIO* bio, int command, long, void* argument)
{
    switch (command) {
    // send has no buffer of its own, so a flush has nothing to do and succeeds.
    case BIO_CTRL_FLUSH: return 1;
    // Lets SSL_get_fd and similar queries return the socket stored as the BIO's data.
    case BIO_C_GET_FD:
        if (argument) *static_cast<int*>(argument) = SocketOf(bio);
        return SocketOf(bio);
    // Every other control command reports 0, which OpenSSL reads as unsupported.
    default: return 0;
    }
}

int BioCreate(BIO*) { return 1; }

int BioDestroy(BIO* bio)
{
    // The socket belongs to the handler.
    BIO_set_data(bio, nullptr);
    // Nothing is closed here; clearing the data just detaches the BIO from the socket.
    BIO_set_init(bio, 0);
    return 1;
}

BIO_METHOD* SocketBioMethod()
{
    // Built once per process, thread-safe by static initialisation; a null result makes
    // LoadTlsLibrary report false.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "levkar socket");
        if (m) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_ctrl(m, BioCtrl);
            BIO_meth_set_create(m, BioCreate);
            BIO_meth_set_destroy(m, BioDestroy);
        }
        return m;
    }();
    return method;
}

// ---- Callbacks -------------------------------------------------------------------

int PasswordCallback(char* buffer, int size, int, void* userData)
{
    std::lock_guard<std::mutex> guard(gPasswordLock);
    // A non-positive size leaves no room even for the terminator, so no password is given.
    if (size <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::string password;
    try {
        auto* context = static_cast<TIdSSLContext*>(userData);
        // The context passed itself as user data in InitContext. Exceptions from the event must
        // not cross OpenSSL's C frames, so any exception yields no password.
        if (context && context->Owner()) context->Owner()->AskPassword(password);
    } catch (...) {
        return 0;
    }
    // Only what fits is handed over (the last byte stays 0).
    const size_t n = std::min(password.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, password.data(), n);
    return static_cast<int>(n);
}

void StatusInfoCallback(const SSL* ssl, int, int)
{
    // The callback runs inside SSL calls whose callers read errno afterwards, so it is put back
    // even if the event touches it.
    const int savedErrno = errno;
    {
        std::lock_guard<std::mutex> guard(gStatusInfoLock);
        auto* session = static_cast<TIdSSLSocket*>(SSL_get_app_data(ssl));
        if (session && session->Owner()) {
            try {
                // SSL_get_app_data reads ex-data slot 0, where Connect stored the session.
                session->Owner()->NotifyStatusInfo(std::string("SSL status: \"") + SSL_state_string_long(ssl) + "\"");
            } catch (...) {
            }
        }
    }
    errno = savedErrno;
}

int VerifyCallback(int ok, X509_STORE_CTX* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // Without an SSL behind the store there is no handler to ask, and OpenSSL's own verdict
    // stands.
    if (!ssl) return ok;
    std::lock_guard<std::mutex> guard(gVerifyLock);
    bool result = ok >= 1;
    try {
        auto* session = static_cast<TIdSSLSocket*>(SSL_get_app_data(ssl));
        if (!session || !session->Owner()) return ok;
        TIdSSLIOHandlerSocketOpenSSL* handler = session->Owner();
        TIdX509 certificate(X509_STORE_CTX_get_current_cert(store));
        const int depth = X509_STORE_CTX_get_error_depth(store);
        const int verifyDepth = handler->SSLContext() ? handler->SSLContext()->Options.VerifyDepth : 0;
        // Example: with VerifyDepth 1, a certificate at depth 2 arrives as not OK. The event still
        // gets the last word and may accept it.
        if (depth > verifyDepth) result = false;
        result = handler->DecidePeer(&certificate, result, depth);
    } catch (...) {
    }
    // An exception from the event leaves the verdict computed before it, so it is swallowed rather
    // than crossing OpenSSL.
    return result ? 1 : 0;
}

std::string HexDigest(X509* certificate, const EVP_MD* digest)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A null certificate or a failed digest gives an empty string instead of raising.
    if (!certificate || X509_digest(certificate, digest, md, &length) != 1) return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // One colon before every byte but the first; bytes 0xAB and 0x0C give "AB:0C".
        if (i) out += ':';
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string NameText(const X509_NAME* name)
{
    if (!name) return {};
    char text[1024];
    // Names longer than the buffer are cut short by X509_NAME_oneline.
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}
}  // namespace

bool LoadTlsLibrary()
{
    static std::once_flag once;
    static bool loaded = false;
    // The outcome is cached, so a failed start is never retried during the process.
    std::call_once(once, [] {
        loaded = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1 &&
                 SocketBioMethod() != nullptr;
    });
    return loaded;
}

// ---- TIdX509, TIdSSLCipher --------------------------------------------------------

std::string TIdX509::Subject() const { return fCertificate ? NameText(X509_get_subject_name(fCertificate)) : ""; }

std::string TIdX509::Issuer() const { return fCertificate ? NameText(X509_get_issuer_name(fCertificate)) : ""; }

std::string TIdX509::SerialNumber() const
{
    if (!fCertificate) return {};
    // The serial comes out as upper-case hex from BN_bn2hex, with no separators; both OpenSSL
    // allocations are freed before returning.
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(fCertificate), nullptr);
    if (!bn) return {};
    char* hex = BN_bn2hex(bn);
    std::string out = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
    return out;
}

std::string TIdX509::FingerprintSHA1() const { return HexDigest(fCertificate, EVP_sha1()); }

std::string TIdX509::FingerprintSHA256() const { return HexDigest(fCertificate, EVP_sha256()); }

std::string TIdX509::SignatureAlgorithm() const
{
    if (!fCertificate) return {};
    const char* name = OBJ_nid2ln(X509_get_signature_nid(fCertificate));
    return name ? name : "";
}

std::string TIdSSLCipher::Name() const { return fCipher ? SSL_CIPHER_get_name(fCipher) : ""; }

std::string TIdSSLCipher::Description() const
{
    if (!fCipher) return {};
    char text[1024];
    // SSL_CIPHER_description returns null on failure, which is turned into an empty string.
    return SSL_CIPHER_description(fCipher, text, sizeof text) ? text : "";
}

int TIdSSLCipher::Bits() const
{
    int bits = 0;
    // Only the effective secret bits are kept; the algorithm's bit count is discarded.
    if (fCipher) SSL_CIPHER_get_bits(fCipher, &bits);
    return bits;
}

std::string TIdSSLCipher::Version() const { return fCipher ? SSL_CIPHER_get_version(fCipher) : ""; }

// ---- TIdSSLContext ----------------------------------------------------------------

TIdSSLContext::TIdSSLContext(TIdSSLIOHandlerSocketOpenSSL* AOwner) : fOwner(AOwner)
{
    // Constructing a context is where a process that cannot start OpenSSL first fails.
    if (!LoadTlsLibrary()) throw EIdOSSLCouldNotLoadSSLLibrary();
}

TIdSSLContext::~TIdSSLContext()
{
    if (fContext) SSL_CTX_free(fContext);
}

void TIdSSLContext::InitContext(bool AServer)
{
    // InitContext may run again; a previous SSL_CTX is freed so that the new options take full
    // effect.
    if (fContext) {
        SSL_CTX_free(fContext);
        fContext = nullptr;
    }
    // The assigned mode sticks in Options, so a later rebuild keeps it even with a different
    // AServer.
    if (Options.Mode == sslmUnassigned) Options.Mode = AServer ? sslmServer : sslmClient;
    ERR_clear_error();

    const SSL_METHOD* method = Options.Mode == sslmClient   ? TLS_client_method()
                               : Options.Mode == sslmServer ? TLS_server_method()
                                                            : TLS_method();
    int minVersion = 0;
    int maxVersion = 0;
    switch (Options.Method) {
    // SSLv2 gets no method, so SSL_CTX_new is skipped and the check below raises
    // EIdOSSLCreatingContextError.
    case sslvSSLv2: method = nullptr; break;  // long gone from OpenSSL
    case sslvSSLv23: break;
    case sslvSSLv3: minVersion = maxVersion = SSL3_VERSION; break;
    case sslvTLSv1: minVersion = maxVersion = TLS1_VERSION; break;
    case sslvTLSv1_2Plus: minVersion = TLS1_2_VERSION; break;
    }
    if (method) fContext = SSL_CTX_new(method);
    // A bound of 0 means none is set, so sslvSSLv23 leaves the range to the library and
    // sslvTLSv1_2Plus sets only a floor.
    if (!fContext || (minVersion && SSL_CTX_set_min_proto_version(fContext, minVersion) != 1) ||
        (maxVersion && SSL_CTX_set_max_proto_version(fContext, maxVersion) != 1)) {
        ERR_clear_error();
        throw EIdOSSLCreatingContextError();
    }
    // Records without application data (session tickets) do not block a read;
    // the handler's wait consumes them within its time limit.
    SSL_CTX_clear_mode(fContext, SSL_MODE_AUTO_RETRY);
    // A peer that closes the socket without a close notification ends the
    // session like one that sends it.
    SSL_CTX_set_options(fContext, SSL_OP_IGNORE_UNEXPECTED_EOF);

    SSL_CTX_set_default_passwd_cb(fContext, PasswordCallback);
    // PasswordCallback casts this user data back to TIdSSLContext to reach the handler.
    SSL_CTX_set_default_passwd_cb_userdata(fContext, this);
    // The system's trust store is always loaded; RootCertFile only adds to it.
    SSL_CTX_set_default_verify_paths(fContext);
    if (!Options.RootCertFile.empty() &&
        SSL_CTX_load_verify_locations(fContext, Options.RootCertFile.c_str(), nullptr) <= 0)
        RaiseCryptoError<EIdOSSLLoadingRootCertError>("Could not load root certificate.");
    if (!Options.CertFile.empty() &&
        SSL_CTX_use_certificate_file(fContext, Options.CertFile.c_str(), SSL_FILETYPE_PEM) <= 0)
        RaiseCryptoError<EIdOSSLLoadingCertError>("Could not load certificate.");
    // The key is checked against the certificate loaded above; a wrong password and a mismatched
    // pair both surface as this error.
    if (!Options.KeyFile.empty() && (SSL_CTX_use_PrivateKey_file(fContext, Options.KeyFile.c_str(), SSL_FILETYPE_PEM) <= 0 ||
                                     SSL_CTX_check_private_key(fContext) <= 0))
        RaiseCryptoError<EIdOSSLLoadingKeyError>("Could not load key, check password.");
    if (StatusInfoOn) SSL_CTX_set_info_callback(fContext, StatusInfoCallback);
    const std::string cipherList = Options.CipherList.empty() ? TIdSSLOptions::DefaultCipherList : Options.CipherList;
    if (SSL_CTX_set_cipher_list(fContext, cipherList.c_str()) <= 0)
        RaiseCryptoError<EIdOSSLLoadingKeyError>("SetCipher failed.");
    // Only a non-empty VerifyMode installs VerifyCallback and the depth limit. Otherwise a client
    // still verifies the peer, with no event, and a server asks for no certificate.
    if (Options.VerifyMode != 0) {
        SSL_CTX_set_verify(fContext, static_cast<int>(Options.VerifyMode), VerifyOn ? VerifyCallback : nullptr);
        SSL_CTX_set_verify_depth(fContext, Options.VerifyDepth);
    } else if (Options.Mode != sslmServer) {
        SSL_CTX_set_verify(fContext, SSL_VERIFY_PEER, nullptr);
    }
    if (AServer) {
        // Servers need a session id context for session reuse with client verification; the value
        // is a fixed constant here.
        const uint32_t sessionId = 1;
        SSL_CTX_set_session_id_context(fContext, reinterpret_cast<const unsigned char*>(&sessionId), sizeof sessionId);
    }
    if (!Options.RootCertFile.empty())
        SSL_CTX_set_client_CA_list(fContext, SSL_load_client_CA_file(Options.RootCertFile.c_str()));
    ERR_clear_error();
}

// ---- TIdSSLSocket -----------------------------------------------------------------

TIdSSLSocket::~TIdSSLSocket()
{
    if (!fSsl) return;
    // A close notification is only meaningful after a completed handshake; a session that never
    // finished is just freed.
    if (SSL_is_init_finished(fSsl)) SSL_shutdown(fSsl);
    SSL_free(fSsl);
    ERR_clear_error();
}

void TIdSSLSocket::Connect(TIdStackSocketHandle ASocket, TIdSSLContext& AContext, const std::string& AHostName)
{
    // A TIdSSLSocket runs at most one handshake; a second Connect raises.
    if (fSsl) throw EIdOpenSSLError("The TLS session has been started already.");
    fSocket = ASocket;
    ERR_clear_error();
    fSsl = SSL_new(AContext.Context());
    if (!fSsl) RaiseCryptoError<EIdOSSLUnderlyingCryptoError>("Error connecting with SSL.");
    // Slot 0 is the app-data slot that StatusInfoCallback and VerifyCallback read to find this
    // session.
    int rc = SSL_set_ex_data(fSsl, 0, this);
    if (rc <= 0) RaiseTlsError<EIdOSSLDataBindingError>(fSsl, rc, "Error binding data to SSL socket.", errno);
    BIO* bio = BIO_new(SocketBioMethod());
    if (!bio) RaiseTlsError<EIdOSSLFDSetError>(fSsl, 0, "Error setting File Descriptor for SSL", errno);
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(ASocket)));
    BIO_set_init(bio, 1);
    // One BIO serves both directions, and the SSL takes ownership of it.
    SSL_set_bio(fSsl, bio, bio);

    // The name the server's certificate must carry; a name (not an address)
    // is also sent as the server name (SNI).
    if (!AHostName.empty()) {
        bool named;
        if (TIdStack::IsIPv4Literal(AHostName) || TIdStack::IsIPv6Literal(AHostName)) {
            // The literal is normalised through the stack before being matched against the
            // certificate's IP entries; addresses are not sent as SNI.
            const std::string address =
                TIdStack::Instance().ResolveAddress(AHostName, TIdStack::IsIPv4Literal(AHostName) ? Id_IPv4 : Id_IPv6);
            named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(fSsl), address.c_str()) == 1;
        } else {
            // A wildcard must then stand for a whole label of the host name.
            SSL_set_hostflags(fSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            named = SSL_set1_host(fSsl, AHostName.c_str()) == 1 && SSL_set_tlsext_host_name(fSsl, AHostName.c_str()) == 1;
        }
        if (!named) RaiseCryptoError<EIdOSSLUnderlyingCryptoError>("Error connecting with SSL.");
    }

    ERR_clear_error();
    // errno is cleared first so that a value left over from earlier calls is not blamed for this
    // handshake.
    errno = 0;
    rc = SSL_connect(fSsl);
    const int savedErrno = errno;
    if (rc <= 0) RaiseTlsError<EIdOSSLConnectError>(fSsl, rc, "Error connecting with SSL.", savedErrno);
    // The cipher text is only reported after a successful handshake.
    fOwner->NotifyStatusInfo(CipherStatusText());
}

int32_t TIdSSLSocket::Read(uint8_t* ABuffer, int32_t ACount)
{
    if (!fSsl) throw EIdNotConnected();
    while (true) {
        ERR_clear_error();
        errno = 0;
        const int n = SSL_read(fSsl, ABuffer, ACount);
        const int savedErrno = errno;
        if (n > 0) return n;
        const int error = SSL_get_error(fSsl, n);
        // With auto-retry off, a record without data, or a renegotiation step, returns a WANT
        // code; the loop simply calls SSL_read again.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
        // Gives 0 for an ended session and raises for anything else.
        return SessionFailure(fSsl, n, savedErrno);
    }
}

int32_t TIdSSLSocket::Write(const uint8_t* AData, int32_t ACount)
{
    if (!fSsl) throw EIdNotConnected();
    while (true) {
        ERR_clear_error();
        errno = 0;
        const int n = SSL_write(fSsl, AData, ACount);
        const int savedErrno = errno;
        if (n > 0) return n;
        const int error = SSL_get_error(fSsl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
        return SessionFailure(fSsl, n, savedErrno);
    }
}

bool TIdSSLSocket::HasPending() const { return fSsl && SSL_pending(fSsl) > 0; }

bool TIdSSLSocket::WaitForData(int32_t ATimeout)
{
    if (!fSsl) throw EIdNotConnected();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ATimeout < 0 ? 0 : ATimeout);
    while (true) {
        // Decrypted bytes already inside OpenSSL are invisible to poll, so they are checked first.
        if (HasPending()) return true;
        int wait = -1;
        if (ATimeout >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The remaining time is recomputed each pass, so records without data never stretch
            // the total wait; example: 500 ms with 320 ms spent gives poll 180 ms.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fSocket, POLLIN, 0};
        const int rc = poll(&p, 1, wait);
        // An interrupted poll is retried against the same deadline.
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) TIdStack::ReportSocketError(TIdStack::LastSocketError());
        if (rc == 0) {
            if (ATimeout < 0 || Clock::now() >= deadline) return false;
            continue;
        }
        // Something arrived: a record with application data, the end of the
        // session, or a record without data (handled here; wait on).
        uint8_t byte;
        ERR_clear_error();
        errno = 0;
        // SSL_peek processes the record without taking any data, so the bytes stay for the next
        // Read.
        const int n = SSL_peek(fSsl, &byte, 1);
        const int savedErrno = errno;
        if (n > 0) return true;
        const int error = SSL_get_error(fSsl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
        SessionFailure(fSsl, n, savedErrno);
        // SessionFailure raises on real errors, so reaching here means an ended session.
        return true;  // the session ended: the next read gives 0
    }
}

TIdSSLCipher* TIdSSLSocket::Cipher()
{
    if (!fSsl || !SSL_get_current_cipher(fSsl)) return nullptr;
    // The wrapper is made on first use and then reused for the life of this session object.
    if (!fCipher) fCipher = std::make_unique<TIdSSLCipher>(SSL_get_current_cipher(fSsl));
    return fCipher.get();
}

std::string TIdSSLSocket::CipherStatusText()
{
    TIdSSLCipher* cipher = Cipher();
    if (!cipher) return {};
    return "Cipher: name = " + cipher->Name() + "; " + "description = " + cipher->Description() + "; " +
           "bits = " + std::to_string(cipher->Bits()) + "; " + "version = " + cipher->Version() + "; ";
}

// ---- TIdSSLIOHandlerSocketBase ----------------------------------------------------------

int32_t TIdSSLIOHandlerSocketBase::ReceiveRaw(TIdBytes& ABuffer)
{
    // The same socket serves both modes; the flag alone chooses between clear and TLS traffic.
    return fPlainMode ? TIdIOHandlerStack::ReceiveRaw(ABuffer) : ReceiveTls(ABuffer);
}

int32_t TIdSSLIOHandlerSocketBase::SendRaw(const uint8_t* AData, int32_t ACount)
{
    return fPlainMode ? TIdIOHandlerStack::SendRaw(AData, ACount) : SendTls(AData, ACount);
}

// ---- TIdSSLIOHandlerSocketOpenSSL -------------------------------------------------------

TIdSSLIOHandlerSocketOpenSSL::~TIdSSLIOHandlerSocketOpenSSL()
{
    // The session ends while the socket is still open.
    fSession.reset();
    // The context goes after the session that was made from it.
    fContext.reset();
}

void TIdSSLIOHandlerSocketOpenSSL::OpenConnection()
{
    fSession.reset();
    // Clearing the context makes PrepareTlsContext build a fresh one from the current options for
    // this connection.
    fContext.reset();
    TIdIOHandlerStack::OpenConnection();
}

void TIdSSLIOHandlerSocketOpenSSL::CloseConnection()
{
    // The session is reset first, so its close notification goes out before the base class closes
    // the socket.
    fSession.reset();
    fContext.reset();
    TIdIOHandlerStack::CloseConnection();
}

void TIdSSLIOHandlerSocketOpenSSL::ConnectClient()
{
    const bool plainMode = fPlainMode;
    // Forced to plain so that any traffic during the TCP connect bypasses TLS; the caller's
    // setting is restored on both paths.
    fPlainMode = true;
    try {
        TIdIOHandlerStack::ConnectClient();
    } catch (...) {
        fPlainMode = plainMode;
        throw;
    }
    fPlainMode = plainMode;
    NotifyBeforeConnect();
    BeginTls();
}

void TIdSSLIOHandlerSocketOpenSSL::BeginTls()
{
    try {
        PrepareTlsContext();
    } catch (const EIdOSSLCouldNotLoadSSLLibrary&) {
        // In plain mode, a missing library is tolerated until StartTls, which then raises because
        // no context exists. Other context errors always propagate.
        if (!fPlainMode) throw;
    }
    if (!fPlainMode) OpenTlsSession();
}

void TIdSSLIOHandlerSocketOpenSSL::PrepareTlsContext()
{
    // An existing context is kept; only OpenConnection or CloseConnection clear it.
    if (fContext) return;
    auto context = std::make_unique<TIdSSLContext>(this);
    context->Options = SSLOptions;
    // The events are sampled now; assigning them later does not install the callbacks into this
    // context.
    context->StatusInfoOn = static_cast<bool>(OnStatusInfo);
    context->VerifyOn = static_cast<bool>(OnVerifyPeer);
    context->InitContext(false);
    fContext = std::move(context);
}

void TIdSSLIOHandlerSocketOpenSSL::SetPlainMode(bool AValue)
{
    if (AValue == fPlainMode) return;
    // When no transport is open, the value is only stored, and it takes effect at the next
    // ConnectClient.
    if (!AValue && TransportAvailable()) {
        if (!fContext) throw EIdOSSLCouldNotLoadSSLLibrary();
        OpenTlsSession();
    }
    fPlainMode = AValue;
}

void TIdSSLIOHandlerSocketOpenSSL::OpenTlsSession()
{
    // Bytes that arrived in the clear before the handshake are not part of
    // the protected conversation: they are dropped, never read as if the
    // server had sent them under TLS.
    InputBuffer().EmptyBuffer();
    if (!fSession) fSession = std::make_unique<TIdSSLSocket>(this);
    fSession->Connect(fBinding->Handle(), *fContext, Host());
    // Reached only after a successful handshake; if Connect raises, PlainMode keeps its earlier
    // value.
    fPlainMode = false;
}

bool TIdSSLIOHandlerSocketOpenSSL::WaitReadable(int32_t ATimeout)
{
    // Falls back to the plain wait in plain mode or before the handshake has created an SSL.
    if (fPlainMode || !fSession || !fSession->Handle()) return TIdIOHandlerStack::WaitReadable(ATimeout);
    if (!TransportAvailable()) throw EIdConnClosedGracefully();
    return fSession->WaitForData(ATimeout < 0 ? -1 : ATimeout);
}

int32_t TIdSSLIOHandlerSocketOpenSSL::ReceiveTls(TIdBytes& ABuffer)
{
    if (!fSession) throw EIdNotConnected();
    // Reads at most the buffer's current size; 0 means the peer ended the session.
    return fSession->Read(ABuffer.data(), static_cast<int32_t>(ABuffer.size()));
}

int32_t TIdSSLIOHandlerSocketOpenSSL::SendTls(const uint8_t* AData, int32_t ACount)
{
    if (!fSession) throw EIdNotConnected();
    return fSession->Write(AData, ACount);
}

void TIdSSLIOHandlerSocketOpenSSL::NotifyBeforeConnect()
{
    if (OnBeforeConnect) OnBeforeConnect(this);
}

void TIdSSLIOHandlerSocketOpenSSL::NotifyStatusInfo(const std::string& AMsg)
{
    if (OnStatusInfo) OnStatusInfo(AMsg);
}

void TIdSSLIOHandlerSocketOpenSSL::AskPassword(std::string& APassword)
{
    if (OnGetPassword) OnGetPassword(APassword);
}

bool TIdSSLIOHandlerSocketOpenSSL::DecidePeer(TIdX509* ACertificate, bool AOk, int ADepth)
{
    // With no event assigned, every certificate is accepted whatever OpenSSL decided.
    return OnVerifyPeer ? OnVerifyPeer(ACertificate, AOk, ADepth) : true;
}
