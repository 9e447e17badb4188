/*
 * Sends command lines and reads replies through one I/O handler. The handler may belong to the
 * caller or be owned here. SetIOHandler and SetIntercept keep three things in step: the handler
 * and socket pointers, the ownership, and the intercept shared with the handler. Free
 * notifications null the raw pointers when the handler or intercept is destroyed elsewhere.
 * SendCommand applies PrepareCommand and a line-break check, writes one line, then calls
 * ExpectReply. ExpectReply reads lines into LastReply until the reply class sees a final line,
 * then checks the code. DisconnectFromServer optionally notifies the peer, then always closes.
 */
#include "IdTCPConnection.h"

#include "IdIOHandlerSocket.h"
#include "IdIntercept.h"
#include "IdReplyRFC.h"

namespace {
[[noreturn]] void RaiseInterceptConflict()
{
    throw EIdException("The IOHandler already has a different Intercept assigned");
}
}  // namespace

// A virtual call made during base construction runs this class's ReplyType. That is why subclasses
// that override it call RecreateLastReply.
TIdTCPConnection::TIdTCPConnection() : fLastReply(ReplyType()) {}

TIdTCPConnection::~TIdTCPConnection()
{
    // Exceptions from closing are swallowed because a destructor must not throw.
    // SetIOHandler(nullptr) then frees an owned handler and unregisters the free notification.
    if (fIOHandler) {
        try {
            fIOHandler->CloseConnection();
        } catch (...) {
        }
        SetIOHandler(nullptr);
    }
    // Unregisters so the intercept never runs the lambda that captures this destroyed object.
    if (fIntercept) fIntercept->RemoveFreeNotification(this);
}

std::unique_ptr<TIdReply> TIdTCPConnection::ReplyType() const { return std::make_unique<TIdReplyRFC>(); }

// Runs as the handler's free notification; it clears only the raw pointers, leaving
// fOwnedIOHandler alone.
void TIdTCPConnection::ForgetIOHandler()
{
    fIOHandler = nullptr;
    fSocket = nullptr;
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* AHandler)
{
    // Returning on the same pointer avoids freeing an owned handler and then keeping a dangling
    // pointer to it.
    if (AHandler == fIOHandler) return;
    // The conflict check comes before any change, so a refused handler leaves the old one fully in
    // place.
    if (AHandler && fIntercept && AHandler->Intercept() && AHandler->Intercept() != fIntercept)
        RaiseInterceptConflict();
    if (fIOHandler) {
        fIOHandler->RemoveFreeNotification(this);
        if (fOwnedIOHandler)
            fOwnedIOHandler.reset();
        else
            fIOHandler->WorkReceiver = nullptr;
    }
    ForgetIOHandler();
    if (AHandler) {
        AHandler->AddFreeNotification(this, [this](TIdComponent*) { ForgetIOHandler(); });
        AHandler->WorkReceiver = this;
        if (fIntercept) AHandler->SetIntercept(fIntercept);
        // The dynamic_cast gives null for a non-socket handler, so Socket() and the binding
        // setters then do nothing.
        fSocket = dynamic_cast<TIdIOHandlerSocket*>(AHandler);
    }
    fIOHandler = AHandler;
}

void TIdTCPConnection::AdoptIOHandler(std::unique_ptr<TIdIOHandler> AHandler)
{
    // SetIOHandler must run before the move. Its reset of fOwnedIOHandler frees the previous owned
    // handler; if the new one were moved in first, that reset would free it instead.
    SetIOHandler(AHandler.get());
    fOwnedIOHandler = std::move(AHandler);
}

TIdConnectionIntercept* TIdTCPConnection::Intercept() const
{
    return fIOHandler ? fIOHandler->Intercept() : fIntercept;
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* AIntercept)
{
    if (AIntercept == fIntercept) return;
    if (fIOHandler && fIOHandler->Intercept() && AIntercept && AIntercept != fIOHandler->Intercept())
        RaiseInterceptConflict();
    if (fIntercept) fIntercept->RemoveFreeNotification(this);
    if (AIntercept) AIntercept->AddFreeNotification(this, [this](TIdComponent*) { fIntercept = nullptr; });
    if (fIOHandler) fIOHandler->SetIntercept(AIntercept);
    fIntercept = AIntercept;
}

void TIdTCPConnection::CheckCommandText(const std::string& ACommand)
{
    // The explicit length 3 keeps the NUL in the set; a bare literal would end at it.
    if (ACommand.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) throw EIdInvalidCommandText();
}

int16_t TIdTCPConnection::SendCommand(const std::string& ACommand, const TIdReplyCodes& AAllowed)
{
    EnsureConnected();
    std::string command = ACommand;
    // PrepareCommand runs before the check, so text it adds is checked too.
    PrepareCommand(command);
    CheckCommandText(command);
    fIOHandler->WriteLine(command, enc8Bit);
    return ExpectReply(AAllowed);
}

int16_t TIdTCPConnection::SendCommand(const std::string& ACommand, int ACode)
{
    // For example, ACode 250 accepts only {250}; -1 gives the empty list, which accepts any code.
    return SendCommand(ACommand, ACode < 0 ? TIdReplyCodes{} : TIdReplyCodes{static_cast<int16_t>(ACode)});
}

void TIdTCPConnection::ReadReply()
{
    EnsureConnected();
    TStringList lines;
    for (;;) {
        // MaxBlankLines 1000 allows 1001 attempts, so up to 1000 blank lines are skipped before a
        // real one. A negative value uses the handler's MaxAttempts.
        const std::string line = fIOHandler->ReadNonEmptyLine(MaxBlankLines < 0 ? TIdIOHandler::MaxAttempts : MaxBlankLines + 1,
                                                               enc8Bit);
        lines.Add(line);
        if (fLastReply->IsFinalLine(line)) break;
        if (MaxReplyLines > 0 && lines.Count() >= MaxReplyLines) throw EIdReplyTooLong();
    }
    // LastReply changes only after a complete reply; a raise while reading leaves the previous
    // one.
    fLastReply->SetReplyLines(lines);
}

int16_t TIdTCPConnection::ExpectReply(const TIdReplyCodes& AAllowed)
{
    ReadReply();
    return CheckReplyCode(static_cast<int16_t>(fLastReply->CodeValue()), AAllowed);
}

int16_t TIdTCPConnection::ExpectReply(int ACode)
{
    return ExpectReply(ACode < 0 ? TIdReplyCodes{} : TIdReplyCodes{static_cast<int16_t>(ACode)});
}

std::string TIdTCPConnection::ExpectReply(const std::string& AAllowed)
{
    ReadReply();
    return CheckReplyCode(fLastReply->Code(), AAllowed);
}

int16_t TIdTCPConnection::CheckReplyCode(int16_t ACode, const TIdReplyCodes& AAllowed)
{
    if (!AAllowed.empty()) {
        bool found = false;
        // For example, allowed {250, 251} with code 550 finds no match, and the reply is raised.
        for (int16_t c : AAllowed) found = found || c == ACode;
        if (!found) RaiseLastReplyError();
    }
    return ACode;
}

std::string TIdTCPConnection::CheckReplyCode(const std::string& ACode, const std::string& AAllowed)
{
    if (!AAllowed.empty() && !SameText(AAllowed, ACode)) RaiseLastReplyError();
    return ACode;
}

void TIdTCPConnection::RaiseLastReplyError()
{
    fLastReply->RaiseAsError();
    throw EIdReplyError(fLastReply->Text.Text());  // for a reply class whose RaiseAsError returns
}

void TIdTCPConnection::EnsureConnected() const
{
    if (!fIOHandler) throw EIdNotConnected();
}

bool TIdTCPConnection::IsConnected() { return fIOHandler && fIOHandler->IsConnected(); }

void TIdTCPConnection::CheckDisconnect(bool ARaiseIfDisconnected)
{
    if (fIOHandler)
        fIOHandler->CheckDisconnect(ARaiseIfDisconnected);
    else if (ARaiseIfDisconnected)
        throw EIdException("Not Connected");
}

void TIdTCPConnection::DisconnectFromServer(bool ANotifyPeer)
{
    std::exception_ptr failure;
    // A closed handler can still count as connected while received bytes
    // wait in it; there is nobody to tell then.
    // Finding out whether the peer is still there can raise too (a reset
    // connection): the close below happens all the same.
    try {
        if (ANotifyPeer && IsConnected() && fIOHandler->IsOpen()) NotifyPeerOfDisconnect();
    } catch (...) {
        failure = std::current_exception();
    }
    // IsOpen guards the status reports and OnDisconnected, so a second call on a closed handler
    // reports nothing.
    if (fIOHandler && fIOHandler->IsOpen()) {
        ReportStatus(hsDisconnecting);
        fIOHandler->CloseConnection();
        DoOnDisconnected();
        ReportStatus(hsDisconnected);
    }
    if (failure) std::rethrow_exception(failure);
}

void TIdTCPConnection::DoOnDisconnected()
{
    if (OnDisconnected) OnDisconnected(this);
}
