/*
 * Parses and formats multi-line RFC replies: the code sits in the first three characters, and the
 * 4th is "-" on continuation lines or a space on the last line.
 */
#include "IdReplyRFC.h"

#include "IdGlobal.h"

bool TIdReplyRFC::IsValidCode(const std::string& code) const
{
    const std::string t = Trim(code);
    if (t.empty()) return true;
    // Non-numeric text becomes 0 and is rejected, as is "99"; "250" passes.
    const int v = StrToIntDef(t, 0);
    return v >= 100 && v <= 999;
}

std::string TIdReplyRFC::LinePrefix(int i) const
{
    // For three Text lines, i=0 and i=1 give "250-", and i=2 gives "250 ".
    return std::to_string(CodeValue()) + (i < Text.Count() - 1 ? "-" : " ");
}

const TStringList& TIdReplyRFC::ReplyLines() const
{
    TStringList& lines = EmptiedReplyLines();
    // Without a numeric code, Text is sent unchanged.
    if (CodeValue() < 1) {
        lines.Assign(Text);
    } else if (Text.Empty()) {
        lines.Add(std::to_string(CodeValue()));
    } else {
        for (int i = 0; i < Text.Count(); ++i) lines.Add(LinePrefix(i) + Text[i]);
    }
    return lines;
}

void TIdReplyRFC::SetReplyLines(const TStringList& lines)
{
    Reset();
    if (lines.Empty()) return;
    // "250-first" gives code "250". An invalid code such as "abc" throws from SetCode. Text is
    // filled afterwards because SetCode empties it.
    SetCode(Trim(lines[0].substr(0, 3)));
    // "250 ok" gives "ok", and a line of four characters or fewer gives an empty entry.
    for (const std::string& line : lines.Lines()) Text.Add(line.size() > 4 ? line.substr(4) : std::string());
}

bool TIdReplyRFC::IsFinalLine(const std::string& line) const { return line.size() < 4 || line[3] == ' '; }

void TIdReplyRFC::RaiseAsError() const { throw EIdReplyRFCError(Text.Text(), CodeValue()); }

bool TIdReplyRFC::HasContent() const { return CodeValue() >= 1 || !Text.Empty(); }
