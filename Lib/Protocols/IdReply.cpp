/*
 * Implements the reply base: setting Code checks validity and uniqueness within the owning
 * TIdReplies, then resets Text. The collection supplies Find for that uniqueness check.
 */
#include "IdReply.h"

#include "IdGlobal.h"

void TIdReply::SetCode(const std::string& code)
{
    // The same code again returns before Reset, so Text survives.
    if (code == fCode) return;
    if (!IsValidCode(code)) throw EIdException("Reply Code is not valid: " + code);
    // An empty code is never treated as a duplicate, and Find skips this reply itself.
    if (fCollection && !code.empty() && fCollection->Find(code, this))
        throw EIdException("Reply Code already exists: " + code);
    Reset();
    fCode = code;
}

// " 250 " gives 250, and "abc" gives 0.
int TIdReply::CodeValue() const { return StrToIntDef(Trim(fCode), 0); }

void TIdReply::SetCodeValue(int value) { SetCode(std::to_string(value)); }

std::string TIdReply::DisplayName() const
{
    if (Text.Empty()) return fCode;
    return fCode + " " + Text[0];
}

bool TIdReply::IsValidCode(const std::string&) const { return true; }

TStringList& TIdReply::EmptiedReplyLines() const
{
    // The list is mutable so that const ReplyLines can rebuild it on each call. The base returns
    // it empty.
    fReplyLines.Clear();
    return fReplyLines;
}

const TStringList& TIdReply::ReplyLines() const { return EmptiedReplyLines(); }

void TIdReply::Reset()
{
    Text.Clear();
    fCode.clear();
}

bool TIdReply::IsFinalLine(const std::string&) const { return true; }

bool TIdReply::HasContent() const { return !fCode.empty(); }

void TIdReply::Assign(const TIdReply& source)
{
    SetCode(source.Code());
    // Text is copied after SetCode because SetCode empties it.
    Text.Assign(source.Text);
}

void TIdReply::SetCodeAndText(int code, const std::string& text) { SetCodeAndText(std::to_string(code), text); }

void TIdReply::SetCodeAndText(const std::string& code, const std::string& text)
{
    SetCode(code);
    Text.SetText(text);
}

void TIdReplies::Delete(int index)
{
    if (index < 0 || index >= Count()) throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
    fItems.erase(fItems.begin() + index);
}

// When two items share a code, the first one in order is returned.
TIdReply* TIdReplies::Find(const std::string& code, const TIdReply* except) const
{
    for (const auto& item : fItems)
        if (item.get() != except && item->Code() == code) return item.get();
    return nullptr;
}
