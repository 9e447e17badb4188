/*
 * Parses header address texts into items and writes items back with the quoting they need. SetText
 * scans the trimmed text with a small state machine: comment depth, quoted text, inside angle
 * brackets and after the at sign each pick the characters find_first_of stops at. The pieces
 * between stops go into Name or Address. Text goes the other way and quotes the name or local part
 * when they hold other characters. The list owns its items through unique_ptr and sets each item's
 * back pointer in AppendItem. SetAddressesText splits on commas and semicolons outside quotes and
 * comments and passes each entry to an item's SetText.
 */
#include "IdEMailAddress.h"

#include <string_view>

#include "IdException.h"
#include "IdGlobal.h"

namespace {

// Characters a local part may hold unquoted; kDisplayNameChars adds the space for bare display
// names.
constexpr std::string_view kAtomChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~";
constexpr std::string_view kDisplayNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~ ";

// Control characters and the space count as blanks; the unsigned cast keeps bytes from 128 up out
// of that range.
bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 32; }

std::string TrimView(std::string_view s)
{
    // A text of blanks alone gives an empty result.
    size_t first = 0, last = s.size();
    while (first < last && IsBlank(s[first])) ++first;
    while (last > first && IsBlank(s[last - 1])) --last;
    return std::string(s.substr(first, last - first));
}

std::string TrimRightView(std::string_view s)
{
    size_t last = s.size();
    while (last > 0 && IsBlank(s[last - 1])) --last;
    return std::string(s.substr(0, last));
}

// Trims in place; cheap when the text has no leading blanks.
void TrimInPlace(std::string& s)
{
    size_t last = s.size();
    while (last > 0 && IsBlank(s[last - 1])) --last;
    s.resize(last);
    size_t first = 0;
    while (first < s.size() && IsBlank(s[first])) ++first;
    if (first) s.erase(0, first);
}

// Double quotes around the text with a backslash before every backslash and
// double quote.
std::string QuoteText(const std::string& text)
{
    std::string out;
    // Two extra for the quotes; escaped characters may grow it further.
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool AllOf(const std::string& text, std::string_view allowed)
{
    return text.find_first_not_of(allowed) == std::string::npos;
}

// The address of an item as written in a header.
std::string AddressPart(const std::string& address, const std::string& name)
{
    // An empty address is written as "<>" only when a name goes with it, giving "Name <>"; with
    // neither, the result is empty.
    if (address.empty()) return name.empty() ? std::string() : "<>";
    // The last at sign splits the address, so "a@b@c" gives local "a@b" and domain "@c"; that '@'
    // is not an atom character, so the result is <"a@b"@c>.
    const size_t at = address.rfind('@');
    const std::string local = at == std::string::npos ? address : address.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at);
    const size_t odd = local.find_first_not_of(kAtomChars);
    // Left unquoted when every character is an atom character or the first other character is a
    // dot, as in "john.smith"; angle brackets are added only when there is a name.
    if (odd == std::string::npos || local[odd] == '.') return name.empty() ? local + domain : "<" + local + domain + ">";
    return "<" + QuoteText(local) + domain + ">";
}

}  // namespace

// ---- TIdEMailAddressItem ----------------------------------------------------

void TIdEMailAddressItem::CopyContent(const TIdEMailAddressItem& source)
{
    if (&source == this) return;
    Address = source.Address;
    Name = source.Name;
}

std::string TIdEMailAddressItem::Text() const
{
    // A name that matches the address under SameText is not written, so only the address part
    // appears.
    if (Name.empty() || SameText(Name, Address)) return AddressPart(Address, Name);
    if (AllOf(Name, kDisplayNameChars)) return Name + " " + AddressPart(Address, Name);
    // A name with any other character, such as the comma in "Smith, Jane", is quoted.
    return QuoteText(Name) + " " + AddressPart(Address, Name);
}

void TIdEMailAddressItem::SetText(const std::string& text)
{
    // Both are cleared first, so a blank text leaves both empty.
    Name.clear();
    Address.clear();
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) return;

    static constexpr const char* kFirstStops = "(\"< @\t";
    // Without any stop character, the whole text is the address, as with "john".
    if (trimmed.find_first_of(kFirstStops) == std::string::npos) {
        Address = trimmed;
        return;
    }

    // S is always a tail of the trimmed text.
    std::string_view S(trimmed);
    bool inAddress = false, bracketed = false, inQuote = false, afterAt = false;
    bool escapedInQuote = false;  // the open quoted text has had an escaped character
    int depth = 0;
    // The clamp keeps drop(i + 2) within the text after a trailing backslash.
    auto drop = [&](size_t count) { S.remove_prefix(std::min(count, S.size())); };

    while (true) {
        const char* stops;
        // The stop set follows the state in this order of priority: comment, quoted text, after
        // the at sign (inside or outside brackets), inside the address, otherwise the first stops.
        if (depth > 0) stops = "()\\";
        else if (inQuote) stops = "\"\\";
        else if (afterAt && bracketed) stops = ".>(";
        else if (afterAt) stops = ".( ";
        else if (inAddress) stops = "\"(@>";
        else stops = kFirstStops;
        const size_t i = S.find_first_of(stops);
        if (i == std::string_view::npos) break;
        const std::string_view before = S.substr(0, i);

        switch (S[i]) {
        case ' ':
        case '\t':
            // Outside the address, the text up to and including the blank goes to Name, so the
            // words keep one blank between them; after the at sign the piece goes to Address
            // trimmed.
            if (i > 0) {
                if (afterAt) Address += TrimView(before);
                else Name += S.substr(0, i + 1);
            }
            drop(i + 1);
            break;
        case '"':
            if (inQuote) {
                // Blanks before an escaped character belong to the quoted text.
                (bracketed ? Address : Name) += escapedInQuote ? TrimRightView(before) : TrimView(before);
                drop(i + 1);
                inQuote = false;
            } else {
                inQuote = true;
                escapedInQuote = false;
                drop(1);
            }
            break;
        case '(':
            ++depth;
            // Only text before the outermost parenthesis belongs to the
            // address or name; a nested one opens inside a comment.
            if (i > 0 && depth == 1) {
                if (inAddress) Address += TrimView(before);
                else Name += before;
            }
            drop(i + 1);
            break;
        case ')':
            // A ')' is only found while depth > 0, since no other stop set holds it, so depth
            // never drops below zero.
            --depth;
            drop(i + 1);
            break;
        case '.':
            // Inside brackets, blanks around a dot are removed on both sides.
            if (bracketed) {
                Address += TrimView(before);
                Address += '.';
                drop(i + 1);
                while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
            } else {
                Address += S.substr(0, i + 1);
                drop(i + 1);
            }
            break;
        case '<':
            if (i > 0) Name += before;
            TrimInPlace(Name);
            bracketed = true;
            inAddress = true;
            drop(i + 1);
            break;
        case '>':
            // Text after '>' that reaches no further stop is dropped, since only an unbracketed
            // address takes the tail at the end.
            inAddress = false;
            afterAt = false;
            Address += TrimView(before);
            drop(i + 1);
            break;
        case '@':
            afterAt = true;
            if (inAddress) {
                Address += S.substr(0, i + 1);
                drop(i + 1);
            } else if (bracketed) {
                // An at sign after the bracketed address has closed puts all the rest into Name
                // and ends the parse.
                Name += S;
                return;
            } else {
                // The first at sign outside brackets starts the address with the word before it.
                inAddress = true;
                Address += S.substr(0, i + 1);
                drop(i + 1);
            }
            break;
        case '\\':
            // Inside quotes the escaped character is copied as it is; outside quotes the backslash
            // and the character after it are both dropped.
            if (inQuote) {
                escapedInQuote = true;
                std::string& target = inAddress ? Address : Name;
                target += before;
                if (i + 1 < S.size()) target += S[i + 1];
            }
            drop(i + 2);
            break;
        }
    }
    // An unbracketed address runs to the end: "user@host" takes "user@" at the '@' and "host"
    // here.
    if (inAddress && !bracketed) Address += TrimView(S);
}

std::string TIdEMailAddressItem::Domain() const
{
    const size_t at = Address.rfind('@');
    // Domain uses the last at sign but SetDomain the first: for "a@b@c" Domain is "c", and
    // SetDomain("x") gives "a@x".
    return at == std::string::npos ? std::string() : Address.substr(at + 1);
}

void TIdEMailAddressItem::SetDomain(const std::string& domain)
{
    const size_t at = Address.find('@');
    Address = (at == std::string::npos ? Address : Address.substr(0, at)) + "@" + domain;
}

std::string TIdEMailAddressItem::User() const
{
    const size_t at = Address.rfind('@');
    return at == std::string::npos ? std::string() : Address.substr(0, at);
}

void TIdEMailAddressItem::SetUser(const std::string& user)
{
    const size_t at = Address.find('@');
    // Without an at sign the whole address is kept as the domain part.
    Address = user + "@" + (at == std::string::npos ? Address : Address.substr(at + 1));
}

// ---- TIdEMailAddressList ----------------------------------------------------

TIdEMailAddressItem* TIdEMailAddressList::AppendItem()
{
    fItems.push_back(std::make_unique<TIdEMailAddressItem>());
    fItems.back()->fCollection = this;
    return fItems.back().get();
}

TIdEMailAddressItem* TIdEMailAddressList::ItemAt(int index) const
{
    if (index < 0 || index >= Count()) throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
    return fItems[static_cast<size_t>(index)].get();
}

void TIdEMailAddressList::Delete(int index)
{
    // Called only for its bounds check, so a bad index raises before anything is erased.
    ItemAt(index);
    fItems.erase(fItems.begin() + index);
}

void TIdEMailAddressList::CopyContent(const TIdEMailAddressList& source)
{
    // Without this check, Clear would empty the source before its items were copied.
    if (&source == this) return;
    Clear();
    AddItemsFrom(&source);
}

void TIdEMailAddressList::AddItemsFrom(const TIdEMailAddressList* source)
{
    if (!source) return;
    // Counted first so that adding a list to itself ends.
    const int n = source->Count();
    for (int i = 0; i < n; ++i) AppendItem()->CopyContent(*source->ItemAt(i));
}

void TIdEMailAddressList::SetAddressesText(const std::string& text)
{
    Clear();
    // A blank text leaves the list empty.
    if (Trim(text).empty()) return;

    static constexpr const char* kSeparators = ":;(\",\t ";
    auto leadingBlanksRemoved = [](const std::string& s) {
        size_t i = 0;
        while (i < s.size() && IsBlank(s[i])) ++i;
        return s.substr(i);
    };
    if (text.find_first_of(kSeparators) == std::string::npos) {
        AppendItem()->SetText(leadingBlanksRemoved(text));
        return;
    }

    // Adds an item written from `entry`; drops it again when it reads back
    // as nothing or as "<>".
    auto addEntry = [this](const std::string& entry) {
        TIdEMailAddressItem* item = AppendItem();
        item->SetText(entry);
        const std::string back = Trim(item->Text());
        // Removes the item just appended.
        if (back.empty() || back == "<>") fItems.pop_back();
    };

    std::string_view S(text);
    std::string A;
    bool aHasContent = false;  // A holds more than blanks
    auto append = [&](std::string_view piece) {
        A += piece;
        if (!aHasContent)
            for (char c : piece) aHasContent = aHasContent || !IsBlank(c);
    };
    auto clearA = [&] {
        A.clear();
        aHasContent = false;
    };
    int depth = 0;
    bool inQuote = false;
    auto drop = [&](size_t count) { S.remove_prefix(std::min(count, S.size())); };
    while (true) {
        // In a comment, quotes and separators do not count; in quoted text, parentheses and
        // separators do not count.
        const char* stops = depth > 0 ? "(\\)" : inQuote ? "\"\\" : kSeparators;
        const size_t i = S.find_first_of(stops);
        if (i == std::string_view::npos) break;
        switch (S[i]) {
        case ' ':
        case '\t':
            append(S.substr(0, i + 1));
            drop(i + 1);
            break;
        case '"':
            append(S.substr(0, i + 1));
            drop(i + 1);
            inQuote = !inQuote;
            break;
        case '(':
        case ')':
            depth += S[i] == '(' ? 1 : -1;
            append(S.substr(0, i + 1));
            drop(i + 1);
            break;
        case '\\':
            // The backslash is copied with the character after it, so an escaped quote or
            // parenthesis leaves the state alone.
            append(S.substr(0, i + 2));
            drop(i + 2);
            break;
        case ',':
            append(S.substr(0, i));
            addEntry(A);
            clearA();
            drop(i + 1);
            break;
        case ':':
            // A group name before a colon is not an address.
            drop(i + 1);
            // The group name is dropped: "Team: a@b, c@d;" gives two items, a@b at the comma and
            // c@d at the semicolon.
            clearA();
            break;
        case ';':
            append(S.substr(0, i));
            // An entry ended by a semicolon is kept without the empty or "<>" check that an entry
            // ended by a comma gets.
            if (aHasContent) {
                AppendItem()->SetText(leadingBlanksRemoved(A));
                clearA();
            }
            drop(i + 1);
            break;
        }
    }
    // What follows the last separator becomes the last entry and gets the same check as an entry
    // ended by a comma.
    if (aHasContent || !TrimView(S).empty()) {
        A += S;
        addEntry(leadingBlanksRemoved(A));
    }
}
