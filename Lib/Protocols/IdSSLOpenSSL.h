#pragma once
// The TLS layer over OpenSSL. TIdSSLIOHandlerSocketOpenSSL is a TCP handler
// that carries its bytes either in the clear (PlainMode) or through a TLS
// client session. A connection made with PlainMode true runs in the clear
// until StartTls, which runs the handshake over the open socket (STARTTLS);
// one made with PlainMode false runs the handshake right after the TCP
// connect. The server's certificate is verified against the system's trust
// store plus SSLOptions.RootCertFile and must carry the name in Host.
// Every connection builds a fresh context; OpenSSL itself starts once per
// process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "IdException.h"
#include "IdIOHandlerStack.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_cipher_st SSL_CIPHER;
typedef struct x509_st X509;

// ---- Exceptions -------------------------------------------------------------

ID_DECLARE_EXCEPTION(EIdOpenSSLError, EIdException, "");
ID_DECLARE_EXCEPTION(EIdOSSLCouldNotLoadSSLLibrary, EIdOpenSSLError, "Could not load SSL library.");
ID_DECLARE_EXCEPTION(EIdOSSLCreatingContextError, EIdOpenSSLError, "Error creating SSL context.");

// A failure reported through OpenSSL's error queue; carries its code.
class EIdOpenSSLAPICryptoError : public EIdOpenSSLError {
public:
    explicit EIdOpenSSLAPICryptoError(std::string AMessage, unsigned long AErrorCode = 0)
        : EIdOpenSSLError(std::move(AMessage)), fErrorCode(AErrorCode) {}
    unsigned long ErrorCode() const noexcept { return fErrorCode; }

private:
    unsigned long fErrorCode;
};

#define ID_DECLARE_OSSL_CRYPTO_ERROR(Name)                                                            \
    class Name : public EIdOpenSSLAPICryptoError {                                                     \
    public:                                                                                             \
        using EIdOpenSSLAPICryptoError::EIdOpenSSLAPICryptoError;                                       \
    }
ID_DECLARE_OSSL_CRYPTO_ERROR(EIdOSSLLoadingRootCertError);
ID_DECLARE_OSSL_CRYPTO_ERROR(EIdOSSLLoadingCertError);
// Also raised for a cipher list that OpenSSL refuses ("SetCipher failed.").
ID_DECLARE_OSSL_CRYPTO_ERROR(EIdOSSLLoadingKeyError);
ID_DECLARE_OSSL_CRYPTO_ERROR(EIdOSSLUnderlyingCryptoError);
#undef ID_DECLARE_OSSL_CRYPTO_ERROR

// A failing TLS session call; carries SSL_get_error's code and the call's result.
class EIdOpenSSLAPISSLError : public EIdOpenSSLError {
public:
    explicit EIdOpenSSLAPISSLError(std::string AMessage, int AErrorCode = 0, int AReturnCode = 0)
        : EIdOpenSSLError(std::move(AMessage)), fErrorCode(AErrorCode), fReturnCode(AReturnCode) {}
    int ErrorCode() const noexcept { return fErrorCode; }
    int ReturnCode() const noexcept { return fReturnCode; }

private:
    int fErrorCode;
    int fReturnCode;
};

#define ID_DECLARE_OSSL_SSL_ERROR(Name)                                                               \
    class Name : public EIdOpenSSLAPISSLError {                                                        \
    public:                                                                                             \
        using EIdOpenSSLAPISSLError::EIdOpenSSLAPISSLError;                                             \
    }
ID_DECLARE_OSSL_SSL_ERROR(EIdOSSLDataBindingError);
ID_DECLARE_OSSL_SSL_ERROR(EIdOSSLFDSetError);
ID_DECLARE_OSSL_SSL_ERROR(EIdOSSLConnectError);
#undef ID_DECLARE_OSSL_SSL_ERROR

// ---- Options ----------------------------------------------------------------

enum TIdSSLVersion {
    sslvSSLv2,
    sslvSSLv23,       // the highest version both sides speak, any the library allows
    sslvSSLv3,
    sslvTLSv1,        // TLS 1.0 only (withdrawn; refused by current servers)
    sslvTLSv1_2Plus,  // TLS 1.2 or newer, the highest both sides speak
};

enum TIdSSLMode { sslmUnassigned, sslmClient, sslmServer, sslmBoth };

// Verification flags; VerifyMode is a combination of them (OpenSSL's values).
enum TIdSSLVerifyMode : unsigned { sslvrfPeer = 1, sslvrfFailIfNoPeerCert = 2, sslvrfClientOnce = 4 };
using TIdSSLVerifyModeSet = unsigned;

// The settings of a TLS handler. Copying copies every field.
class TIdSSLOptions {
public:
    // Trusted roots (PEM), used besides the system's trust store.
    std::string RootCertFile;
    // Own certificate and private key (PEM); none for a plain client.
    std::string CertFile;
    std::string KeyFile;
    TIdSSLVersion Method = sslvTLSv1_2Plus;
    TIdSSLMode Mode = sslmUnassigned;
    // Empty: the server's chain must verify (the default for a client).
    TIdSSLVerifyModeSet VerifyMode = 0;
    // Depth limit while VerifyMode is not empty.
    int32_t VerifyDepth = 0;
    // Kept and copied; not used.
    std::string VerifyDirs;
    // OpenSSL cipher list for TLS 1.2 and older; empty = DefaultCipherList.
    std::string CipherList;

    static constexpr const char* DefaultCipherList = "AES:ALL:!aNULL:!eNULL:+RC4:@STRENGTH";
};

// ---- Certificates and ciphers -------------------------------------------------

// One certificate of the server's chain, as OnVerifyPeer sees it. Valid only
// inside the event.
class TIdX509 {
public:
    explicit TIdX509(X509* ACertificate) : fCertificate(ACertificate) {}
    // One-line names ("/CN=localhost" form).
    std::string Subject() const;
    std::string Issuer() const;
    std::string SerialNumber() const;
    // Colon-separated upper-case hex digests of the DER form.
    std::string FingerprintSHA1() const;
    std::string FingerprintSHA256() const;
    // Long name of the signature algorithm ("sha256WithRSAEncryption").
    std::string SignatureAlgorithm() const;
    X509* Certificate() const { return fCertificate; }

private:
    X509* fCertificate;
};

// The cipher of a running session.
class TIdSSLCipher {
public:
    explicit TIdSSLCipher(const SSL_CIPHER* ACipher) : fCipher(ACipher) {}
    std::string Name() const;
    std::string Description() const;
    int Bits() const;
    std::string Version() const;

private:
    const SSL_CIPHER* fCipher;
};

class TIdSSLIOHandlerSocketOpenSSL;

// An OpenSSL context built from the options of one handler for one connection.
class TIdSSLContext {
public:
    explicit TIdSSLContext(TIdSSLIOHandlerSocketOpenSSL* AOwner);
    ~TIdSSLContext();
    TIdSSLContext(const TIdSSLContext&) = delete;
    TIdSSLContext& operator=(const TIdSSLContext&) = delete;

    // Copied from the options; `Mode` becomes client or server when unassigned.
    TIdSSLOptions Options;
    bool StatusInfoOn = false;
    bool VerifyOn = false;

    // (Re)builds the SSL_CTX; raises the context, certificate, key and
    // cipher errors.
    void InitContext(bool AServer = false);
    SSL_CTX* Context() const { return fContext; }
    TIdSSLIOHandlerSocketOpenSSL* Owner() const { return fOwner; }

private:
    TIdSSLIOHandlerSocketOpenSSL* fOwner;
    SSL_CTX* fContext = nullptr;
};

// The TLS session of one connection.
class TIdSSLSocket {
public:
    explicit TIdSSLSocket(TIdSSLIOHandlerSocketOpenSSL* AOwner) : fOwner(AOwner) {}
    // Sends a close notification (after a finished handshake) and frees the session.
    ~TIdSSLSocket();
    TIdSSLSocket(const TIdSSLSocket&) = delete;
    TIdSSLSocket& operator=(const TIdSSLSocket&) = delete;

    // The client handshake on `ASocket`, expecting `AHostName` in the
    // server's certificate (and sending it as SNI when it is a name).
    void Connect(TIdStackSocketHandle ASocket, TIdSSLContext& AContext, const std::string& AHostName);
    // Decrypted bytes: > 0 bytes, 0 the session ended. A failure raises.
    int32_t Read(uint8_t* ABuffer, int32_t ACount);
    int32_t Write(const uint8_t* AData, int32_t ACount);
    // True when decrypted bytes are waiting inside the session.
    bool HasPending() const;
    // Waits up to `ATimeout` ms (negative: no limit) for application data,
    // consuming records that carry none (such as TLS 1.3 session tickets),
    // so that a wait for a reply keeps its time limit. True when Read will
    // return at once.
    bool WaitForData(int32_t ATimeout);

    SSL* Handle() const { return fSsl; }
    TIdSSLIOHandlerSocketOpenSSL* Owner() const { return fOwner; }
    // The current cipher; nullptr before the handshake.
    TIdSSLCipher* Cipher();
    // "Cipher: name = ...; description = ...; bits = ...; version = ...; "
    std::string CipherStatusText();

private:
    int32_t ReadRecord(uint8_t* ABuffer, int32_t ACount, bool AForWait);

    TIdSSLIOHandlerSocketOpenSSL* fOwner;
    SSL* fSsl = nullptr;
    int fSocket = -1;
    std::unique_ptr<TIdSSLCipher> fCipher;
    // Bytes read ahead by WaitForData.
    TIdBytes fReadAhead;
    size_t fReadAheadPos = 0;
    bool fReadAheadEnd = false;
};

// ---- Handlers -----------------------------------------------------------------

class TIdSSLIOHandlerSocketBase : public TIdIOHandlerStack {
public:
    bool PlainMode() const { return fPlainMode; }
    // False on a connected handler runs the TLS handshake over the open
    // socket; otherwise the value is only stored (true never ends a
    // session, the hooks only bypass it).
    virtual void SetPlainMode(bool AValue) = 0;
    // SetPlainMode(false): on return the handshake is complete. Any failure
    // raises and leaves PlainMode true.
    void StartTls() { SetPlainMode(false); }

protected:
    int32_t ReceiveRaw(TIdBytes& ABuffer) override;
    int32_t SendRaw(const uint8_t* AData, int32_t ACount) override;
    virtual int32_t ReceiveTls(TIdBytes& ABuffer) = 0;
    virtual int32_t SendTls(const uint8_t* AData, int32_t ACount) = 0;
    // After the TCP connect: prepares TLS, and runs the handshake unless PlainMode.
    virtual void BeginTls() = 0;

    bool fPlainMode = false;
};

class TIdSSLIOHandlerSocketOpenSSL : public TIdSSLIOHandlerSocketBase {
public:
    using TCallbackEvent = std::function<void(const std::string& AMsg)>;
    using TPasswordEvent = std::function<void(std::string& APassword)>;
    using TVerifyPeerEvent = std::function<bool(TIdX509* ACertificate, bool AOk, int ADepth)>;

    TIdSSLIOHandlerSocketOpenSSL() = default;
    ~TIdSSLIOHandlerSocketOpenSSL() override;

    TIdSSLOptions SSLOptions;
    // Status texts: the handshake's progress ("SSL status: ...") and the cipher.
    TCallbackEvent OnStatusInfo;
    // Supplies the password of KeyFile.
    TPasswordEvent OnGetPassword;
    // Decides on each certificate of the server's chain while VerifyMode is
    // not empty.
    TVerifyPeerEvent OnVerifyPeer;
    // Fired after the TCP connect, before TLS is set up.
    TNotifyEvent OnBeforeConnect;

    void OpenConnection() override;
    // Ends the session, frees the context, then closes the socket.
    void CloseConnection() override;
    // The TCP connect in the clear, then BeginTls.
    void ConnectClient() override;
    void SetPlainMode(bool AValue) override;
    bool WaitReadable(int32_t ATimeout) override;

    TIdSSLContext* SSLContext() const { return fContext.get(); }
    TIdSSLSocket* SSLSocket() const { return fSession.get(); }

    // Used by the OpenSSL callbacks.
    virtual void NotifyStatusInfo(const std::string& AMsg);
    virtual void AskPassword(std::string& APassword);
    virtual bool DecidePeer(TIdX509* ACertificate, bool AOk, int ADepth);

protected:
    virtual void NotifyBeforeConnect();
    virtual void OpenTlsSession();
    void PrepareTlsContext();
    int32_t ReceiveTls(TIdBytes& ABuffer) override;
    int32_t SendTls(const uint8_t* AData, int32_t ACount) override;
    void BeginTls() override;

private:
    std::unique_ptr<TIdSSLContext> fContext;
    std::unique_ptr<TIdSSLSocket> fSession;
};

// Starts OpenSSL once per process; false when it cannot be started.
bool LoadTlsLibrary();
