#pragma once
// A server's answer to one command: a three-digit code and one or more text
// lines. TIdReply is the abstract base; TIdReplyRFC (IdReplyRFC.h) and
// TIdReplySMTP (IdReplySMTP.h) parse received lines into it. A reply can live
// on its own (a connection's LastReply) or as an item of a TIdReplies
// collection, which keeps the codes of its items distinct.
#include <memory>
#include <string>
#include <vector>

#include "IdException.h"
#include "IdStringList.h"

ID_DECLARE_EXCEPTION(EIdReplyError, EIdException, "");

class TIdReplies;

class TIdReply {
public:
    explicit TIdReply(TIdReplies* collection = nullptr) : fCollection(collection) {}
    virtual ~TIdReply() = default;
    TIdReply(const TIdReply&) = delete;
    TIdReply& operator=(const TIdReply&) = delete;

    // The code as received ("250"); empty when there is none. Setting it
    // validates it (IsValidCode), keeps it unique within the collection and
    // empties Text; setting the current value again does nothing.
    const std::string& Code() const { return fCode; }
    void SetCode(const std::string& code);
    // Code read as a decimal integer (blanks trimmed), 0 when it is not one.
    int CodeValue() const;
    void SetCodeValue(int value);

    // The reply text, one entry per received line, without code and separator.
    TStringList Text;

    TIdReplies* Collection() const { return fCollection; }
    // Code, or Code, a space and the first text line when there is text.
    std::string DisplayName() const;

    virtual bool IsValidCode(const std::string& code) const;
    // The reply as it would be sent; rebuilt on every call.
    virtual const TStringList& ReplyLines() const;
    // Parses received lines into Code and Text (and what a subclass adds).
    virtual void SetReplyLines(const TStringList& lines) = 0;
    // Empties Text and Code.
    virtual void Reset();
    // Does this received line end the reply?
    virtual bool IsFinalLine(const std::string& line) const;
    // Raises the reply as an exception.
    [[noreturn]] virtual void RaiseAsError() const = 0;
    virtual bool HasContent() const;
    // Copies the content of another reply: Code (which empties Text), then
    // the Text lines; subclasses add what they hold.
    virtual void Assign(const TIdReply& source);
    // Sets Code (which empties Text), then Text from `text` split at line breaks.
    virtual void SetCodeAndText(int code, const std::string& text);
    virtual void SetCodeAndText(const std::string& code, const std::string& text);

protected:
    // The private line list, emptied, for ReplyLines to fill.
    TStringList& EmptiedReplyLines() const;

private:
    std::string fCode;
    TIdReplies* fCollection;
    mutable TStringList fReplyLines;
};

// An owning collection of replies whose codes are distinct.
class TIdReplies {
public:
    TIdReplies() = default;
    TIdReplies(const TIdReplies&) = delete;
    TIdReplies& operator=(const TIdReplies&) = delete;

    // Creates a reply of class T (constructible from a TIdReplies*) in this collection.
    template <class T>
    T& Add()
    {
        auto item = std::make_unique<T>(this);
        T& ref = *item;
        fItems.push_back(std::move(item));
        return ref;
    }
    int Count() const { return static_cast<int>(fItems.size()); }
    TIdReply& operator[](int index) const { return *fItems.at(static_cast<size_t>(index)); }
    void Delete(int index);
    void Clear() { fItems.clear(); }
    // The item whose code equals `code`, other than `except`; nullptr when none.
    TIdReply* Find(const std::string& code, const TIdReply* except = nullptr) const;

private:
    std::vector<std::unique_ptr<TIdReply>> fItems;
};
