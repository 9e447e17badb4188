#pragma once
// Replies of the line protocols of the RFCs (SMTP, POP3, FTP...): "250-more
// follows", "250 last line". The default reply of a command connection.
#include "IdReply.h"

class EIdReplyRFCError : public EIdReplyError {
public:
    EIdReplyRFCError(std::string message, int replyErrorCode)
        : EIdReplyError(std::move(message)), ReplyErrorCode(replyErrorCode)
    {
    }
    // The numeric reply code.
    int ReplyErrorCode;
};

class TIdReplyRFC : public TIdReply {
public:
    using TIdReply::TIdReply;

    // An integer from 100 to 999 (blanks trimmed), or an empty/blank text.
    bool IsValidCode(const std::string& code) const override;
    const TStringList& ReplyLines() const override;
    // Code from the first three characters of the first line; every line
    // contributes its characters from the 5th on as one Text entry.
    void SetReplyLines(const TStringList& lines) override;
    // A line shorter than 4 characters, or with a space as its 4th, ends the reply.
    bool IsFinalLine(const std::string& line) const override;
    // EIdReplyRFCError with Text (each line + CR LF) and CodeValue.
    [[noreturn]] void RaiseAsError() const override;
    bool HasContent() const override;

protected:
    // Text entry `i` with the code and the separator before it.
    std::string LinePrefix(int i) const;
};
