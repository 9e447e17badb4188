#pragma once
// A command connection: writes one command line, reads the reply lines until
// the reply ends, parses them into LastReply and checks the code against the
// codes the caller accepts, raising the reply as an exception otherwise. All
// I/O goes through an I/O handler, which the connection may own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IdComponent.h"
#include "IdException.h"
#include "IdIOHandler.h"
#include "IdReply.h"

class TIdConnectionIntercept;
class TIdIOHandlerSocket;

// Reply codes a caller accepts; empty accepts any reply.
using TIdReplyCodes = std::vector<int16_t>;

ID_DECLARE_EXCEPTION(EIdAlreadyConnected, EIdException, "Already connected.");
ID_DECLARE_EXCEPTION(EIdHostRequired, EIdException, "");
ID_DECLARE_EXCEPTION(EIdPortRequired, EIdException, "");
// A command holding CR, LF or NUL would reach the server as more than one
// command; it is refused before anything is written.
ID_DECLARE_EXCEPTION(EIdInvalidCommandText, EIdException, "Command text holds a line break or NUL character.");
// A reply longer than MaxReplyLines lines.
ID_DECLARE_EXCEPTION(EIdReplyTooLong, EIdException, "Reply has too many lines.");

class TIdTCPConnection : public TIdComponent {
public:
    static constexpr int32_t DefaultMaxReplyLines = 1000;
    static constexpr int32_t DefaultMaxBlankLines = 1000;

    TIdTCPConnection();
    // Closes the handler and releases it (freed only when owned).
    ~TIdTCPConnection() override;

    // ---- Handler --------------------------------------------------------------
    TIdIOHandler* IOHandler() const { return fIOHandler; }
    // Not owned: the caller keeps the handler. Frees a handler the connection
    // had created itself. The new handler reports its work to this
    // connection and gets its intercept.
    virtual void SetIOHandler(TIdIOHandler* AHandler);
    // The connection created the handler and frees it.
    bool OwnsIOHandler() const { return fOwnedIOHandler != nullptr; }
    // The handler when it is a socket handler (bind settings go there), else null.
    TIdIOHandlerSocket* Socket() const { return fSocket; }
    TIdConnectionIntercept* Intercept() const;
    virtual void SetIntercept(TIdConnectionIntercept* AIntercept);

    // ---- Replies ----------------------------------------------------------------
    // The last reply read, of the class ReplyType gives.
    TIdReply& LastReply() const { return *fLastReply; }
    // A new, empty reply of the class this connection parses into.
    virtual std::unique_ptr<TIdReply> ReplyType() const;
    // Limits against a server that never ends a reply: lines of one reply,
    // and blank lines skipped before one line.
    int32_t MaxReplyLines = DefaultMaxReplyLines;
    int32_t MaxBlankLines = DefaultMaxBlankLines;

    TNotifyEvent OnDisconnected;

    // ---- Commands -----------------------------------------------------------------
    // Writes the command and reads the reply; raises the reply unless its
    // code is in `AAllowed` (an empty list accepts any). Returns the code.
    virtual int16_t SendCommand(const std::string& ACommand, const TIdReplyCodes& AAllowed);
    // `ACode` < 0 accepts any reply.
    int16_t SendCommand(const std::string& ACommand, int ACode = -1);
    // Reads and parses one reply into LastReply.
    virtual void ReadReply();
    virtual int16_t ExpectReply(const TIdReplyCodes& AAllowed);
    int16_t ExpectReply(int ACode = -1);
    // Text form: raises unless `AAllowed` is empty or equals the code (ignoring case).
    virtual std::string ExpectReply(const std::string& AAllowed);
    virtual int16_t CheckReplyCode(int16_t ACode, const TIdReplyCodes& AAllowed);
    virtual std::string CheckReplyCode(const std::string& ACode, const std::string& AAllowed);
    [[noreturn]] virtual void RaiseLastReplyError();
    // Raises E with the text of LastReply as its message.
    template <class E>
    [[noreturn]] void RaiseLastReplyError()
    {
        throw E(fLastReply->Text.Text());
    }

    // ---- Connection state ------------------------------------------------------------
    // EIdNotConnected "Not Connected" without a handler.
    void EnsureConnected() const;
    virtual bool IsConnected();
    virtual void CheckDisconnect(bool ARaiseIfDisconnected = true);
    // Tells the peer (NotifyPeerOfDisconnect) when asked and connected, then
    // closes the handler, also when telling raised; that exception goes on.
    virtual void DisconnectFromServer(bool ANotifyPeer = true);

protected:
    // Raises EIdInvalidCommandText for a command holding CR, LF or NUL.
    static void CheckCommandText(const std::string& ACommand);
    // Replaces LastReply by a new one of ReplyType (for constructors of
    // classes that override ReplyType).
    void RecreateLastReply() { fLastReply = ReplyType(); }
    // Makes `AHandler` the handler and owns it.
    void AdoptIOHandler(std::unique_ptr<TIdIOHandler> AHandler);

    virtual void DoOnDisconnected();
    virtual void NotifyPeerOfDisconnect() {}
    virtual void PrepareCommand(std::string&) {}

private:
    void ForgetIOHandler();

    TIdIOHandler* fIOHandler = nullptr;
    std::unique_ptr<TIdIOHandler> fOwnedIOHandler;
    TIdIOHandlerSocket* fSocket = nullptr;
    TIdConnectionIntercept* fIntercept = nullptr;
    std::unique_ptr<TIdReply> fLastReply;
};
