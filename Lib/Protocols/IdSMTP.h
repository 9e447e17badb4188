#pragma once
// The SMTP client: a session (connect, greeting, EHLO, STARTTLS, QUIT),
// the login before the first transaction (AUTH LOGIN or SASL, only over TLS
// when TLS was asked for) and the mail transaction of TIdSMTPBase.
//
// Typical use over STARTTLS:
//   TIdSSLIOHandlerSocketOpenSSL tls;      // TLS 1.2+ by default
//   TIdSMTP smtp;
//   smtp.SetIOHandler(&tls);              // the handler first,
//   smtp.SetUseTLS(utUseExplicitTLS);     // then UseTLS
//   smtp.SetHost("smtp.example.com"); smtp.SetPort(587);
//   smtp.Username = "me@example.com"; smtp.Password = "...";
//   smtp.ConnectToServer();               // greeting and EHLO
//   smtp.SendMail(message);               // STARTTLS, EHLO, AUTH LOGIN, transaction
//   smtp.DisconnectFromServer();          // QUIT
#include <string>

#include "IdSASL.h"
#include "IdSMTPBase.h"

enum TIdSMTPAuthenticationType { satNone, satDefault, satSASL };

class TIdSMTP : public TIdSMTPBase {
public:
    TIdSMTP() = default;

    TIdSMTPAuthenticationType AuthType = satDefault;
    // Sent only inside the login exchange, base64-encoded.
    std::string Username;
    std::string Password;
    // Mechanisms for satSASL, the last entry tried first.
    TIdSASLEntries SASLMechanisms{this};
    // The login has succeeded on this connection.
    bool Authenticated() const { return fAuthenticated; }

    // Connects, reads the greeting (220) and sends EHLO/HELO; a failure
    // there closes the connection without QUIT.
    void ConnectToServer() override;
    // QUIT (221) when asked and connected, then closes; the login is
    // forgotten also when QUIT failed.
    void DisconnectFromServer(bool ANotifyPeer = true) override;
    // Explicit and required TLS need EHLO.
    void SetUseTLS(TIdUseTLS AValue) override;
    // Off: AuthType back to satDefault, and explicit/required TLS off too.
    void SetUseEhlo(bool AValue) override;

    // STARTTLS when asked for, then the login by AuthType; once per connection.
    virtual bool LogInToServer();
    // VRFY: the server's first text line about the name.
    virtual std::string VerifyAddress(const std::string& AName);
    // EXPN: the expansion is in LastReply().Text.
    virtual void ExpandList(const std::string& AName);
    // Logs in, puts MailAgent into "X-Mailer", then runs the transaction.
    void SendMailTo(TIdMessage& AMsg, const TIdEMailAddressList& ARecipients) override;

    // Copies the settings of another client (not its connection or state).
    void Assign(const TIdSMTP& source);

protected:
    void NotifyPeerOfDisconnect() override;

private:
    void LoginDefault();
    // TLS was asked for but the connection still runs in the clear.
    bool TlsAskedButNotRunning() const;

    bool fAuthenticated = false;
};
