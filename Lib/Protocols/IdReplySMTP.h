#pragma once
// SMTP replies: RFC replies whose text lines may begin with an enhanced
// status code of RFC 3463 (class.subject.detail, e.g. "5.7.8").
#include <cstdint>

#include "IdReplyRFC.h"

ID_DECLARE_EXCEPTION(EIdSMTPReply, EIdException, "");
ID_DECLARE_EXCEPTION(EIdSMTPReplyInvalidReplyString, EIdSMTPReply, "Invalid Reply String.");
ID_DECLARE_EXCEPTION(EIdSMTPReplyInvalidClass, EIdSMTPReply, "Invalid Reply Class.");

class TIdSMTPEnhancedCode {
public:
    // True for an empty or blank text, and for a text whose first word is
    // class.subject.detail with the class beginning with 2, 4 or 5 and
    // subject and detail non-negative decimal integers (the detail ends at
    // the first space and may hold further dots).
    static bool IsValidEnhancedCode(const std::string& text);

    // 2, 4 or 5; any other value raises EIdSMTPReplyInvalidClass.
    uint32_t StatusClass() const { return fStatusClass; }
    void SetStatusClass(uint32_t value);
    uint32_t Subject = 0;
    uint32_t Details = 0;
    // Turning it on resets the numbers to 2.0.0; turning it off keeps them.
    bool Available() const { return fAvailable; }
    void SetAvailable(bool value);
    // "class.subject.detail" (subject and detail cut to three digits), or ""
    // when not available. Setting it parses the first word of the text (an
    // empty or blank text makes the code unavailable) and raises
    // EIdSMTPReplyInvalidReplyString for a text that is not a valid code.
    std::string ReplyAsStr() const;
    void SetReplyAsStr(const std::string& text);

    bool operator==(const TIdSMTPEnhancedCode&) const = default;

private:
    uint32_t fStatusClass = 2;
    bool fAvailable = false;
};

class EIdSMTPReplyError : public EIdReplyRFCError {
public:
    EIdSMTPReplyError(std::string message, int replyErrorCode, const TIdSMTPEnhancedCode& enhancedCode)
        : EIdReplyRFCError(std::move(message), replyErrorCode), ReplyEnhancedCode(enhancedCode)
    {
    }
    TIdSMTPEnhancedCode ReplyEnhancedCode;
};

class TIdReplySMTP : public TIdReplyRFC {
public:
    using TIdReplyRFC::TIdReplyRFC;

    // Owned by the reply; assigning copies the values. Reset leaves it alone,
    // so a reply without enhanced codes keeps the one of the reply parsed
    // into this object before.
    TIdSMTPEnhancedCode EnhancedCode;

    // Code, Text and, from an SMTP reply, the enhanced code (through ReplyAsStr).
    void Assign(const TIdReply& source) override;
    const TStringList& ReplyLines() const override;
    void SetReplyLines(const TStringList& lines) override;
    // EIdSMTPReplyError with Text, CodeValue and a copy of EnhancedCode.
    [[noreturn]] void RaiseAsError() const override;
};
