#pragma once
// A client that can switch its connection to TLS: from the first byte
// (implicit TLS) or on the protocol's command (explicit TLS, STARTTLS in
// SMTP), over a TLS-capable I/O handler. It holds the server's extension
// list, from which the protocol class tells whether TLS is offered, and the
// three failure paths of a negotiation with their events.
#include <cstdint>
#include <functional>
#include <string>

#include "IdStringList.h"
#include "IdTCPClient.h"

class TIdSSLIOHandlerSocketBase;

enum TIdUseTLS { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };

// VContinue true goes on without TLS (or, after a failed handshake, as if the
// switch had worked); false ends the session with an exception.
using TIdOnTLSNegotiationFailure = std::function<void(TIdComponent* ASender, bool& VContinue)>;

ID_DECLARE_EXCEPTION(EIdTLSClientException, EIdException, "");
ID_DECLARE_EXCEPTION(EIdTLSClientSSLIOHandlerRequred, EIdTLSClientException, "SSL IOHandler is required for this setting");
ID_DECLARE_EXCEPTION(EIdTLSClientCanNotSetWhileConnected, EIdTLSClientException,
                     "This value can not be set while the client is connected.");
ID_DECLARE_EXCEPTION(EIdTLSClientTLSNotAvailable, EIdTLSClientException, "");
ID_DECLARE_EXCEPTION(EIdTLSClientTLSHandShakeFailed, EIdTLSClientException, "");

class TIdExplicitTLSClient : public TIdTCPClientCustom {
public:
    TIdExplicitTLSClient() = default;

    TIdUseTLS UseTLS() const { return fUseTLS; }
    // Refused while connected; any value but utNoTLSSupport needs a TLS
    // handler. Moving to or from implicit TLS moves Port between RegularPort
    // and ImplicitTlsPort when it was on the other one.
    virtual void SetUseTLS(TIdUseTLS AValue);
    // A handler that cannot do TLS turns TLS off.
    void SetIOHandler(TIdIOHandler* AHandler) override;

    // The extension lines of the last successful greeting (EHLO in SMTP).
    TStringList ServerExtensions;
    uint16_t ImplicitTlsPort = 0;
    uint16_t RegularPort = 0;

    TIdOnTLSNegotiationFailure OnTLSNotAvailable;
    TIdOnTLSNegotiationFailure OnTLSCommandRefused;
    TIdOnTLSNegotiationFailure OnTLSSwitchFailed;

    // Puts the TLS handler in the clear for explicit TLS (or TLS from the
    // first byte for implicit TLS), then connects.
    void ConnectToServer() override;

    // Does the server offer the TLS command? Not here; the protocol decides.
    virtual bool ServerOffersTls();
    // Raises EIdTLSClientSSLIOHandlerRequred unless the handler can do TLS.
    virtual void RequireTlsHandler();

protected:
    // The handler when it can do TLS, else null.
    TIdSSLIOHandlerSocketBase* TlsHandler() const;
    // Runs the TLS handshake; a failure takes the switch-failed path.
    virtual void SwitchToTls();

    // The failure paths: each either lets the session go on (the event said
    // so) or ends it (QUIT and close when still connected; after a failed
    // handshake close without QUIT) and raises.
    void TlsNotAvailable();
    void TlsCommandRefused();
    // `AReason`: why the handshake failed, put on the message's next line.
    void TlsSwitchFailed(const std::string& AReason = std::string());
    // Stores UseTLS without the checks and the port change of SetUseTLS.
    void StoreUseTLS(TIdUseTLS AValue) { fUseTLS = AValue; }

private:
    // Ends the session (QUIT when still connected; after a broken handshake
    // a close without QUIT), then raises E.
    template <class E>
    [[noreturn]] void Fail(const std::string& message, bool brokenHandshake = false);

    TIdUseTLS fUseTLS = utNoTLSSupport;
};
