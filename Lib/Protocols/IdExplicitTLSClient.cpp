#include "IdExplicitTLSClient.h"

#include "IdSSLOpenSSL.h"

namespace {
const char* const kNegotiationFailed = "Start SSL negotiation command failed.";
const char* const kNotAvailable = "SSL is not available on this server.";

bool Ask(const TIdOnTLSNegotiationFailure& event, TIdComponent* sender, bool initial)
{
    bool go = initial;
    if (event) event(sender, go);
    return go;
}
}  // namespace

TIdSSLIOHandlerSocketBase* TIdExplicitTLSClient::TlsHandler() const
{
    return dynamic_cast<TIdSSLIOHandlerSocketBase*>(IOHandler());
}

void TIdExplicitTLSClient::RequireTlsHandler()
{
    if (!TlsHandler()) throw EIdTLSClientSSLIOHandlerRequred();
}

bool TIdExplicitTLSClient::ServerOffersTls() { return false; }

void TIdExplicitTLSClient::SetUseTLS(TIdUseTLS AValue)
{
    if (IsConnected()) throw EIdTLSClientCanNotSetWhileConnected();
    if (AValue != utNoTLSSupport) RequireTlsHandler();
    if (AValue == fUseTLS) return;
    if (AValue == utUseImplicitTLS) {
        if (Port() == RegularPort) SetPort(ImplicitTlsPort);
    } else if (Port() == ImplicitTlsPort) {
        SetPort(RegularPort);
    }
    fUseTLS = AValue;
}

void TIdExplicitTLSClient::SetIOHandler(TIdIOHandler* AHandler)
{
    TIdTCPClientCustom::SetIOHandler(AHandler);
    if (!TlsHandler() && fUseTLS != utNoTLSSupport) SetUseTLS(utNoTLSSupport);
}

void TIdExplicitTLSClient::ConnectToServer()
{
    // Checked before the handler is touched: a running TLS session put back
    // into plain mode would send the next command in the clear.
    if (IsConnected()) throw EIdAlreadyConnected();
    // A TLS handler destroyed after UseTLS was set leaves no way to keep
    // the promise of TLS: refuse rather than connect in the clear.
    if (fUseTLS != utNoTLSSupport) RequireTlsHandler();
    if (TIdSSLIOHandlerSocketBase* tls = TlsHandler()) tls->SetPlainMode(fUseTLS != utUseImplicitTLS);
    TIdTCPClientCustom::ConnectToServer();
}

void TIdExplicitTLSClient::SwitchToTls()
{
    TIdSSLIOHandlerSocketBase* tls = TlsHandler();
    if (!tls) return;
    try {
        tls->StartTls();
    } catch (const std::exception& e) {
        // The handshake's failure takes the switch-failed path; its reason
        // (an untrusted or wrongly named certificate, say) goes along.
        TlsSwitchFailed(e.what());
    }
}

template <class E>
void TIdExplicitTLSClient::Fail(const std::string& message, bool brokenHandshake)
{
    if (brokenHandshake) {
        // The stream is left between the clear and TLS: a QUIT in the clear
        // would reach a server that expects TLS records, and what is left
        // of the server's handshake is no text to read. Close without a
        // word and drop those bytes.
        DisconnectFromServer(false);
        if (IOHandler()) IOHandler()->InputBuffer().EmptyBuffer();
    } else if (IsConnected()) {
        DisconnectFromServer();
    }
    throw E(message);
}

void TIdExplicitTLSClient::TlsNotAvailable()
{
    if (fUseTLS == utUseExplicitTLS && Ask(OnTLSNotAvailable, this, true)) return;
    Fail<EIdTLSClientTLSNotAvailable>(kNegotiationFailed);
}

void TIdExplicitTLSClient::TlsCommandRefused()
{
    if (fUseTLS == utUseExplicitTLS) {
        if (Ask(OnTLSCommandRefused, this, false)) return;
        Fail<EIdTLSClientTLSNotAvailable>(kNegotiationFailed);
    }
    Fail<EIdTLSClientTLSNotAvailable>(kNotAvailable);
}

void TIdExplicitTLSClient::TlsSwitchFailed(const std::string& AReason)
{
    if (fUseTLS == utUseExplicitTLS && Ask(OnTLSSwitchFailed, this, false)) return;
    Fail<EIdTLSClientTLSHandShakeFailed>(AReason.empty() ? std::string(kNotAvailable) : kNotAvailable + ("\r\n" + AReason),
                                         true);
}
