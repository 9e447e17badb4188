/*
 * Runs the SMTP session and the mail transaction over the inherited command connection. SendHello
 * fills ServerExtensions from the EHLO reply, and the STARTTLS, pipelining and login decisions all
 * read that list. NegotiateStartTls upgrades the connection and repeats EHLO. SendTransaction runs
 * RSET, MAIL FROM, RCPT TO and DATA either stepwise or pipelined. Both paths end in
 * SendMessageData and send RSET after a refusal before raising it.
 */
#include "IdSMTPBase.h"

#include <sys/utsname.h>

#include "IdEMailAddress.h"
#include "IdMessage.h"
#include "IdSSLOpenSSL.h"
#include "IdStack.h"

namespace {
// "MAIL FROM: <" and "a@b" give "MAIL FROM: <a@b>".
std::string Command(const char* prefix, const std::string& address, const char* suffix = ">")
{
    return prefix + address + suffix;
}

std::string ComputerName()
{
    utsname u{};
    if (uname(&u) != 0) return {};
    // Empty when uname fails, otherwise at most the first 15 characters of the node name.
    return std::string(u.nodename).substr(0, 15);
}
}  // namespace

TIdSMTPBase::TIdSMTPBase()
{
    RecreateLastReply();
    ImplicitTlsPort = DefaultImplicitTlsPort;
    RegularPort = DefaultSmtpPort;
    SetPort(DefaultSmtpPort);
}

std::unique_ptr<TIdReply> TIdSMTPBase::ReplyType() const { return std::make_unique<TIdReplySMTP>(); }

void TIdSMTPBase::SetUseEhlo(bool AValue)
{
    fUseEhlo = AValue;
    if (!AValue) SetPipeLine(false);
}

void TIdSMTPBase::SetPipeLine(bool AValue)
{
    fPipeLine = AValue;
    if (AValue) fUseEhlo = true;
}

bool TIdSMTPBase::ServerOffersTls()
{
    for (const std::string& line : ServerExtensions.Lines())
        if (SameText(line, "STARTTLS")) return true;
    return false;
}

void TIdSMTPBase::SendHello()
{
    ServerExtensions.Clear();
    std::string name = HeloName;
    if (name.empty()) name = TIdStack::Instance().HostName();
    if (name.empty()) name = ComputerName();
    if (name.empty()) name = "localhost";
    // A refused EHLO falls back to HELO, which leaves ServerExtensions empty, so STARTTLS,
    // PIPELINING and AUTH are then never seen.
    if (fUseEhlo && SendCommand("EHLO " + name) == 250) {
        ServerExtensions.Assign(LastReply().Text);
        if (!ServerExtensions.Empty()) ServerExtensions.Delete(0);  // the server's greeting line
        return;
    }
    SendCommand("HELO " + name, 250);
}

void TIdSMTPBase::NegotiateStartTls()
{
    TIdSSLIOHandlerSocketBase* tls = TlsHandler();
    // Nothing to do without a TLS handler, with TLS off, or once the connection is encrypted.
    if (!tls || UseTLS() == utNoTLSSupport || !tls->PlainMode()) return;
    try {
        if (!ServerOffersTls()) {
            TlsNotAvailable();
        } else if (SendCommand("STARTTLS") == 220) {
            SwitchToTls();
            // The extension list from before TLS is replaced by a fresh EHLO over the encrypted
            // connection.
            SendHello();
        } else {
            TlsCommandRefused();
        }
    } catch (...) {
        DisconnectFromServer();
        throw;
    }
}

void TIdSMTPBase::SendMail(TIdMessage& AMsg)
{
    TIdEMailAddressList recipients(this);
    recipients.AddItemsFrom(&AMsg.Recipients());
    recipients.AddItemsFrom(&AMsg.CCList());
    recipients.AddItemsFrom(&AMsg.BccList());
    SendMailTo(AMsg, recipients);
}

void TIdSMTPBase::SendMailTo(TIdMessage& AMsg, const TIdEMailAddressList& ARecipients)
{
    SendTransaction(AMsg, AMsg.From().Address, ARecipients);
}

void TIdSMTPBase::SendTransaction(TIdMessage& AMsg, const std::string& AReversePath,
                                  const TIdEMailAddressList& ARecipients)
{
    bool pipelining = false;
    if (fPipeLine)
        for (const std::string& line : ServerExtensions.Lines()) pipelining = pipelining || SameText(line, "PIPELINING");
    if (pipelining)
        SendTransactionPipelined(AMsg, AReversePath, ARecipients);
    else
        SendTransactionStepwise(AMsg, AReversePath, ARecipients);
}

void TIdSMTPBase::SendTransactionStepwise(TIdMessage& AMsg, const std::string& AReversePath,
                                          const TIdEMailAddressList& ARecipients)
{
    // MAIL FROM lies outside the try, so a refused sender raises with no follow-up RSET. Only SMTP
    // reply errors lead to RSET, so a lost connection is not answered with RSET.
    SendCommand("RSET");
    SendCommand(Command("MAIL FROM: <", AReversePath), 250);
    try {
        SendRecipients(ARecipients);
        SendCommand("DATA", 354);
        SendMessageData(AMsg, {250});
    } catch (const EIdSMTPReplyError&) {
        ResetAfterRefusal();
        throw;
    }
}

void TIdSMTPBase::SendTransactionPipelined(TIdMessage& AMsg, const std::string& AReversePath,
                                           const TIdEMailAddressList& ARecipients)
{
    EnsureConnected();
    // Every command is checked before the first one is written.
    TStringList batch;
    batch.Add("RSET");
    batch.Add(Command("MAIL FROM: <", AReversePath));
    for (const TIdEMailAddressItem& item : ARecipients) batch.Add(Command("RCPT TO:<", item.Address));
    batch.Add("DATA");
    for (int i = 0; i < batch.Count(); ++i) {
        PrepareCommand(batch[i]);
        CheckCommandText(batch[i]);
    }
    TIdIOHandler* h = IOHandler();
    // The batch goes out in one flush. After a write error the buffer is still closed before the
    // rethrow.
    h->OpenWriteBuffer();
    try {
        for (const std::string& line : batch.Lines()) h->WriteLine(line, enc8Bit);
    } catch (...) {
        h->CloseWriteBuffer();
        throw;
    }
    h->CloseWriteBuffer();

    std::unique_ptr<TIdReplySMTP> error;
    auto failed = [&] {
        if (!error) error = CopyLastReply();
    };
    // Every reply is read in order, even after a failure, to stay in step with the batch, and
    // failed keeps only the first failing reply. Recipients answered 250, 550, 250 with a handler
    // that continues leave no error. With no handler, the 550 reply becomes the error.
    if (ExpectReply() != 250) failed();  // RSET
    if (ExpectReply() != 250) failed();  // MAIL FROM
    int refused = 0;
    for (const TIdEMailAddressItem& item : ARecipients) {
        const int16_t code = ExpectReply();
        if (code == 250 || code == 251) continue;
        ++refused;
        if (!AskContinueAfterRefusal(item.Address)) failed();
    }
    // With no recipients this check is skipped.
    if (ARecipients.Count() > 0 && refused == ARecipients.Count()) failed();
    // A 354 means the server is in the data phase, so the message is sent even when an earlier
    // step already failed.
    if (ExpectReply() == 354) {
        if (SendMessageData(AMsg, {}) != 250) failed();
    } else {
        failed();
    }
    if (error) {
        ResetAfterRefusal();
        error->RaiseAsError();
    }
}

void TIdSMTPBase::ResetAfterRefusal()
{
    // The refusal is what the caller must see: a server that hangs up after
    // refusing must not turn it into a lost-connection error.
    try {
        SendCommand("RSET");
    } catch (const EIdException&) {
    }
}

bool TIdSMTPBase::SendRecipient(const TIdEMailAddressItem& AItem)
{
    const int16_t code = SendCommand(Command("RCPT TO:<", AItem.Address));
    return code == 250 || code == 251;
}

void TIdSMTPBase::SendRecipients(const TIdEMailAddressList& ARecipients)
{
    // Without recipients no RCPT is sent, and the caller goes on to DATA.
    if (ARecipients.Count() == 0) return;
    int refused = 0;
    for (const TIdEMailAddressItem& item : ARecipients) {
        if (SendRecipient(item)) continue;
        ++refused;
        if (!AskContinueAfterRefusal(item.Address)) RaiseLastReplyError();
    }
    if (refused == ARecipients.Count()) RaiseLastReplyError();
}

bool TIdSMTPBase::AskContinueAfterRefusal(const std::string& AAddress)
{
    // Without a handler a refusal stops the transaction. A handler starts with true and may set it
    // false.
    bool go = static_cast<bool>(OnFailedRecipient);
    if (OnFailedRecipient) OnFailedRecipient(this, AAddress, LastReply().Code(), LastReply().Text.Text(), go);
    return go;
}

std::unique_ptr<TIdReplySMTP> TIdSMTPBase::CopyLastReply() const
{
    auto copy = std::make_unique<TIdReplySMTP>();
    copy->Assign(LastReply());
    return copy;
}

int16_t TIdSMTPBase::SendMessageData(TIdMessage& AMsg, const TIdReplyCodes& AAllowed)
{
    EnsureConnected();
    TIdIOHandler* h = IOHandler();
    h->OpenWriteBuffer(DataWriteThreshold);
    try {
        WriteMessage(AMsg, false);
        h->WriteLine(".", enc8Bit);
    } catch (...) {
        // What the writer had produced still goes out, as it would unbuffered.
        try {
            h->CloseWriteBuffer();
        } catch (const std::exception&) {
        }
        throw;
    }
    h->CloseWriteBuffer();
    return ExpectReply(AAllowed);
}
