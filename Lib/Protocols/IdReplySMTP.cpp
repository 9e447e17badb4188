/*
 * Parses and prints enhanced status codes and fits them into SMTP replies. SetReplyAsStr validates
 * a text, then splits its first word into class, subject and detail, and ReplyAsStr prints them
 * back. TIdReplySMTP takes the code from the front of each line in SetReplyLines and puts it back
 * after the reply code in ReplyLines. Assign and RaiseAsError copy the code by printing it and
 * parsing it again.
 */
#include "IdReplySMTP.h"

#include "IdGlobal.h"

namespace {
std::string FirstWord(const std::string& text)
{
    const size_t sp = text.find(' ');
    return sp == std::string::npos ? text : text.substr(0, sp);
}

struct CodeParts {
    std::string statusClass, subject, detail;
};

// Splits at the first two dots. "5.7.8" gives "5", "7", "8", "5.7" leaves the detail empty, and
// text after the second dot, dots included, goes to the detail.
CodeParts SplitCode(const std::string& w)
{
    CodeParts p;
    const size_t d1 = w.find('.');
    p.statusClass = w.substr(0, d1);
    if (d1 == std::string::npos) return p;
    const size_t d2 = w.find('.', d1 + 1);
    p.subject = w.substr(d1 + 1, d2 == std::string::npos ? std::string::npos : d2 - d1 - 1);
    if (d2 != std::string::npos) p.detail = w.substr(d2 + 1);
    return p;
}

bool IsNonNegativeInteger(const std::string& s)
{
    int32_t v;
    return TryStrToInt(s, v) && v >= 0;
}

uint32_t PartValue(const std::string& s)
{
    int32_t v;
    return TryStrToInt(s, v) && v >= 0 ? static_cast<uint32_t>(v) : 0;
}

// Keeps the leading digits of the decimal form, so 1234 with count 3 gives "123".
std::string FirstDigits(uint32_t value, size_t count) { return std::to_string(value).substr(0, count); }
}  // namespace

bool TIdSMTPEnhancedCode::IsValidEnhancedCode(const std::string& text)
{
    if (Trim(text).empty()) return true;
    // Only the first character of the class is checked. "25.1.1" passes, and SetReplyAsStr stores
    // class 25, which ReplyAsStr prints as "2.1.1".
    const CodeParts p = SplitCode(FirstWord(text));
    return !p.statusClass.empty() && (p.statusClass[0] == '2' || p.statusClass[0] == '4' || p.statusClass[0] == '5') &&
           IsNonNegativeInteger(p.subject) && IsNonNegativeInteger(p.detail);
}

void TIdSMTPEnhancedCode::SetStatusClass(uint32_t value)
{
    if (value != 2 && value != 4 && value != 5) throw EIdSMTPReplyInvalidClass();
    fStatusClass = value;
}

void TIdSMTPEnhancedCode::SetAvailable(bool value)
{
    if (value == fAvailable) return;
    if (value) {
        fStatusClass = 2;
        Subject = 0;
        Details = 0;
    }
    fAvailable = value;
}

std::string TIdSMTPEnhancedCode::ReplyAsStr() const
{
    if (!fAvailable) return {};
    return FirstDigits(fStatusClass, 1) + "." + FirstDigits(Subject, 3) + "." + FirstDigits(Details, 3);
}

void TIdSMTPEnhancedCode::SetReplyAsStr(const std::string& text)
{
    if (!IsValidEnhancedCode(text)) throw EIdSMTPReplyInvalidReplyString();
    const std::string w = FirstWord(text);
    // Reached only for a blank text, because validation refuses a non-blank text whose first word
    // is empty, such as " 5.7.8".
    if (Trim(w).empty()) {
        fAvailable = false;
        return;
    }
    const CodeParts p = SplitCode(w);
    fStatusClass = PartValue(p.statusClass);
    Subject = PartValue(p.subject);
    Details = PartValue(p.detail);
    fAvailable = true;
}

void TIdReplySMTP::Assign(const TIdReply& source)
{
    TIdReplyRFC::Assign(source);
    // A source of another reply type leaves EnhancedCode as it was.
    if (const auto* smtp = dynamic_cast<const TIdReplySMTP*>(&source))
        EnhancedCode.SetReplyAsStr(smtp->EnhancedCode.ReplyAsStr());
}

const TStringList& TIdReplySMTP::ReplyLines() const
{
    if (!EnhancedCode.Available()) return TIdReplyRFC::ReplyLines();
    TStringList& lines = EmptiedReplyLines();
    const std::string enhanced = EnhancedCode.ReplyAsStr();
    // A reply without a code gives its text unchanged, and a code without text gives one line such
    // as "250 2.0.0". Otherwise each line gets LinePrefix(i), the enhanced code and a space before
    // its text.
    if (CodeValue() < 1) {
        lines.Assign(Text);
    } else if (Text.Empty()) {
        lines.Add(std::to_string(CodeValue()) + " " + enhanced);
    } else {
        for (int i = 0; i < Text.Count(); ++i) lines.Add(LinePrefix(i) + enhanced + " " + Text[i]);
    }
    return lines;
}

void TIdReplySMTP::SetReplyLines(const TStringList& lines)
{
    Reset();
    if (lines.Empty()) return;
    // "250-" and "250 " both give "250".
    std::string code = Trim(lines[0].substr(0, 4));
    if (code.size() == 4 && code[3] == '-') code.resize(3);
    SetCode(code);
    for (const std::string& line : lines.Lines()) {
        std::string t = line.size() > 4 ? line.substr(4) : std::string();
        // A valid code at the front of a line's text moves into EnhancedCode, so the last line
        // that has one wins. "250-2.1.0 Sender OK" leaves "Sender OK". A blank text also counts as
        // valid and makes the code unavailable.
        if (TIdSMTPEnhancedCode::IsValidEnhancedCode(t)) {
            const size_t sp = t.find(' ');
            EnhancedCode.SetReplyAsStr(sp == std::string::npos ? t : t.substr(0, sp));
            t = sp == std::string::npos ? std::string() : t.substr(sp + 1);
        }
        Text.Add(t);
    }
}

void TIdReplySMTP::RaiseAsError() const
{
    TIdSMTPEnhancedCode code;
    code.SetReplyAsStr(EnhancedCode.ReplyAsStr());
    throw EIdSMTPReplyError(Text.Text(), CodeValue(), code);
}
