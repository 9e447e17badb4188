/*
 * Looks headers up, reads them and writes them over the raw lines of the string list. Every lookup
 * goes through NameOfLine, so a header's name is whatever precedes the trimmed Separator. Reads
 * join continuation lines when UnfoldOnRead is set. PutValue with FoldOnWrite drops the old
 * continuation lines and then puts the folded text over the header's line, so a header stays one
 * first line with its blank-led lines under it.
 */
#include "IdHeaderList.h"

#include "IdException.h"
#include "IdGlobal.h"
#include "IdGlobalProtocols.h"

// The default ": " gives ":", so a name ends at the first colon; a Separator made only of blanks
// gives "", and then no line has a name.
std::string TIdHeaderList::NameSeparator() const { return TrimRight(Separator); }

bool TIdHeaderList::IsContinuationLine(int index) const
{
    if (index < 0 || index >= Count()) return false;
    const std::string& line = (*this)[index];
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string TIdHeaderList::NameOfLine(int index) const
{
    if (index < 0 || index >= Count()) return {};
    const std::string& line = (*this)[index];
    const std::string sep = NameSeparator();
    const size_t at = sep.empty() ? std::string::npos : line.find(sep);
    if (at == std::string::npos) return {};
    const std::string name = line.substr(0, at);
    return CaseSensitiveNames ? name : UpperCase(name);
}

int TIdHeaderList::IndexOfHeader(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(NameOfLine(i), name)) return i;
    return -1;
}

std::string TIdHeaderList::ValueOfLine(int index) const
{
    if (index < 0 || index >= Count()) return {};
    const std::string& line = (*this)[index];
    // The value starts just after the name and its colon.
    const size_t start = NameOfLine(index).size() + 1;
    std::string value = start < line.size() ? line.substr(start) : std::string();
    if (UnfoldOnRead)
        for (int next = index + 1; IsContinuationLine(next); ++next) value = Trim(value) + " " + Trim((*this)[next]);
    return Trim(value);
}

std::string TIdHeaderList::Value(const std::string& name) const { return ValueOfLine(IndexOfHeader(name)); }

void TIdHeaderList::PutValue(const std::string& name, const std::string& value)
{
    int i = IndexOfHeader(name);
    if (!value.empty()) {
        // Add returns the new line's index, so a missing header is appended as an empty line that
        // the code below then fills.
        if (i == -1) i = Add(std::string());
        if (FoldOnWrite) {
            DeleteContinuationLines(i);
            InsertFolded(name + Separator + value, i);
        } else {
            (*this)[i] = name + Separator + value;
        }
    } else if (i != -1) {
        if (FoldOnWrite) DeleteContinuationLines(i);
        Delete(i);
    }
}

TStringList TIdHeaderList::FoldHeaderLine(const std::string& text) const
{
    const std::string folded = FoldHeaderText(text, "\r\n ", "\t ,", FoldWidth);
    TStringList lines;
    size_t start = 0;
    while (true) {
        const size_t end = folded.find("\r\n", start);
        lines.Add(TrimRight(folded.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

void TIdHeaderList::InsertFolded(const std::string& text, int index)
{
    if (index < 0 || index >= Count()) throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
    const TStringList lines = FoldHeaderLine(text);
    const int k = lines.Count();
    (*this)[index] = lines[k - 1];
    for (int j = k - 2; j >= 0; --j) Insert(index, lines[j]);
}

void TIdHeaderList::DeleteContinuationLines(int index)
{
    if (index < 0 || index >= Count()) return;
    while (IsContinuationLine(index + 1)) Delete(index + 1);
}
