#pragma once
// The SMTP session and mail transaction: greeting, EHLO/HELO and the
// server's extension list, STARTTLS, and the transaction RSET, MAIL FROM,
// RCPT TO, DATA, the message and "." — one command at a time, or with the
// commands up to DATA in one write when the server lists PIPELINING.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "IdMessageClient.h"
#include "IdReplySMTP.h"

class TIdEMailAddressItem;
class TIdEMailAddressList;
class TIdMessage;

// Told of a refused recipient; VContinue true goes on with the next one.
using TIdSMTPFailedRecipient = std::function<void(TIdComponent* Sender, const std::string& AAddress,
                                                  const std::string& ACode, const std::string& AText, bool& VContinue)>;

class TIdSMTPBase : public TIdMessageClient {
public:
    static constexpr uint16_t DefaultSmtpPort = 25;
    static constexpr uint16_t DefaultImplicitTlsPort = 465;
    // The DATA phase collects its output and sends it in chunks of this size.
    static constexpr int32_t DataWriteThreshold = 32768;

    TIdSMTPBase();

    std::unique_ptr<TIdReply> ReplyType() const override;
    TIdReplySMTP& LastReplySMTP() const { return static_cast<TIdReplySMTP&>(LastReply()); }

    // Sent after EHLO/HELO; empty means the local host name.
    std::string HeloName;
    // The "X-Mailer" header put into every message sent; empty puts none.
    std::string MailAgent;
    TIdSMTPFailedRecipient OnFailedRecipient;

    bool UseEhlo() const { return fUseEhlo; }
    // False also turns PipeLine off.
    virtual void SetUseEhlo(bool AValue);
    bool PipeLine() const { return fPipeLine; }
    // True also turns UseEhlo on.
    void SetPipeLine(bool AValue);

    // ServerExtensions holds a line "STARTTLS".
    bool ServerOffersTls() override;
    // EHLO (or HELO when EHLO is off or refused); replaces ServerExtensions.
    void SendHello();
    // STARTTLS when TLS is asked for and not running yet; the failure paths
    // end the session. Anything raised here closes the connection.
    void NegotiateStartTls();

    // Delivers the message to its To, CC and BCC recipients.
    virtual void SendMail(TIdMessage& AMsg);
    virtual void SendMailTo(TIdMessage& AMsg, const TIdEMailAddressList& ARecipients);

protected:
    void SendTransaction(TIdMessage& AMsg, const std::string& AReversePath, const TIdEMailAddressList& ARecipients);
    void SendTransactionStepwise(TIdMessage& AMsg, const std::string& AReversePath,
                                 const TIdEMailAddressList& ARecipients);
    void SendTransactionPipelined(TIdMessage& AMsg, const std::string& AReversePath,
                                  const TIdEMailAddressList& ARecipients);
    // RSET after a refused step; its own failure is dropped so that the
    // refusal stays the error the caller sees.
    void ResetAfterRefusal();
    // RCPT TO and its reply: true for 250 or 251.
    bool SendRecipient(const TIdEMailAddressItem& AItem);
    // Recipients one by one, with OnFailedRecipient deciding after a refusal.
    void SendRecipients(const TIdEMailAddressList& ARecipients);
    bool AskContinueAfterRefusal(const std::string& AAddress);
    std::unique_ptr<TIdReplySMTP> CopyLastReply() const;
    // The message and the "." line, collected in the handler's write buffer
    // and sent before the reply to "." is read. Returns its code.
    int16_t SendMessageData(TIdMessage& AMsg, const TIdReplyCodes& AAllowed);

    bool fUseEhlo = true;
    bool fPipeLine = false;
};
