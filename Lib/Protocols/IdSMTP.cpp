/*
 * Adds the login step to the SMTP session. Connecting clears the login state, reads the 220
 * greeting and sends EHLO or HELO. SendMailTo calls LogInToServer before each transaction.
 * LogInToServer first negotiates STARTTLS, then logs in according to AuthType, and remembers
 * success until disconnect. The EHLO and TLS setters keep each other consistent.
 */
#include "IdSMTP.h"

#include "IdCoder.h"
#include "IdMessage.h"
#include "IdSSLOpenSSL.h"

void TIdSMTP::ConnectToServer()
{
    if (IsConnected()) throw EIdAlreadyConnected();  // the session stays logged in
    fAuthenticated = false;
    TIdSMTPBase::ConnectToServer();
    try {
        ExpectReply(220);
        SendHello();
    } catch (...) {
        // The session is closed without QUIT and the original error is rethrown.
        DisconnectFromServer(false);
        throw;
    }
}

void TIdSMTP::DisconnectFromServer(bool ANotifyPeer)
{
    try {
        TIdSMTPBase::DisconnectFromServer(ANotifyPeer);
    } catch (...) {
        fAuthenticated = false;
        throw;
    }
    fAuthenticated = false;
}

void TIdSMTP::NotifyPeerOfDisconnect() { SendCommand("QUIT", 221); }

void TIdSMTP::SetUseTLS(TIdUseTLS AValue)
{
    TIdSMTPBase::SetUseTLS(AValue);
    if (AValue == utUseRequireTLS || AValue == utUseExplicitTLS) fUseEhlo = true;
}

void TIdSMTP::SetUseEhlo(bool AValue)
{
    fUseEhlo = AValue;
    if (AValue) return;
    AuthType = satDefault;
    // STARTTLS is known only from the EHLO extension list, so turning EHLO off drops explicit or
    // required TLS.
    if (UseTLS() == utUseRequireTLS || UseTLS() == utUseExplicitTLS) {
        StoreUseTLS(utNoTLSSupport);
        fPipeLine = false;
    }
}

bool TIdSMTP::TlsAskedButNotRunning() const
{
    if (UseTLS() == utNoTLSSupport) return false;
    const TIdSSLIOHandlerSocketBase* tls = TlsHandler();
    return !tls || tls->PlainMode();
}

bool TIdSMTP::LogInToServer()
{
    if (fAuthenticated) return true;
    NegotiateStartTls();
    switch (AuthType) {
    case satNone:
        fAuthenticated = true;
        break;
    case satDefault:
        // When TLS is wanted but the connection is still plain, no credentials are sent and the
        // method returns false.
        if (!TlsAskedButNotRunning()) LoginDefault();
        break;
    case satSASL:
        if (SASLMechanisms.Count() == 0) throw EIdSASLMechNeeded();
        if (!TlsAskedButNotRunning())
            fAuthenticated = SASLMechanisms.LoginWithSasl("AUTH", Host(), "smtp", {235}, {334}, *this, ServerExtensions,
                                                          "AUTH");
        break;
    }
    return fAuthenticated;
}

void TIdSMTP::LoginDefault()
{
    // Without a user name, or when the server's AUTH lines lack LOGIN, nothing is sent. The client
    // stays unauthenticated, so the next LogInToServer tries again.
    if (Username.empty()) return;
    const TStringList mechanisms = TIdSASLEntries::ListAuthMechanisms(ServerExtensions, "AUTH");
    bool login = false;
    for (const std::string& m : mechanisms.Lines()) login = login || SameText(m, "LOGIN");
    if (!login) return;
    TIdEncoderMIME encoder;
    SendCommand("AUTH LOGIN", 334);
    SendCommand(encoder.EncodeText(Username), 334);
    SendCommand(encoder.EncodeText(Password), 235);
    fAuthenticated = true;
}

std::string TIdSMTP::VerifyAddress(const std::string& AName)
{
    SendCommand("VRFY " + AName, TIdReplyCodes{250, 251});
    return LastReply().Text.Empty() ? std::string() : LastReply().Text[0];
}

void TIdSMTP::ExpandList(const std::string& AName) { SendCommand("EXPN " + AName, TIdReplyCodes{250, 251}); }

void TIdSMTP::SendMailTo(TIdMessage& AMsg, const TIdEMailAddressList& ARecipients)
{
    // Sending goes ahead whatever LogInToServer returns.
    LogInToServer();
    AMsg.ExtraHeaders().PutValue("X-Mailer", MailAgent);
    TIdSMTPBase::SendMailTo(AMsg, ARecipients);
}

void TIdSMTP::Assign(const TIdSMTP& source)
{
    if (&source == this) return;
    AuthType = source.AuthType;
    HeloName = source.HeloName;
    SASLMechanisms.Assign(source.SASLMechanisms);
    // The setters' side effects apply in this order. SetUseEhlo(false) resets the AuthType copied
    // above, SetUseTLS with explicit or required TLS turns EHLO back on, and SetPipeLine(true)
    // does too.
    SetUseEhlo(source.UseEhlo());
    SetUseTLS(source.UseTLS());
    SetHost(source.Host());
    MailAgent = source.MailAgent;
    SetPort(source.Port());
    Username = source.Username;
    Password = source.Password;
    SetPipeLine(source.PipeLine());
}
