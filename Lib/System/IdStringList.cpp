/*
 * Keeps an ordered vector of text lines and converts it to and from one CR LF text. Insert and
 * Delete check their index through CheckIndex, which raises EIdException. Text and SetText are
 * inverses only for lines that contain no CR or LF.
 */
#include "IdStringList.h"

#include "IdException.h"

namespace {
// allowEnd lets Insert take index == count, which appends; Delete refuses it because no line sits
// there.
void CheckIndex(int index, size_t count, bool allowEnd)
{
    if (index < 0 || static_cast<size_t>(index) > count || (!allowEnd && static_cast<size_t>(index) == count))
        throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

int TStringList::Add(const std::string& line)
{
    fLines.push_back(line);
    // The new line is always last, so its index is the new count minus one.
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& line)
{
    CheckIndex(index, fLines.size(), true);
    fLines.insert(fLines.begin() + index, line);
}

void TStringList::Delete(int index)
{
    CheckIndex(index, fLines.size(), false);
    fLines.erase(fLines.begin() + index);
}

void TStringList::AddStrings(const TStringList& other)
{
    fLines.insert(fLines.end(), other.fLines.begin(), other.fLines.end());
}

int TStringList::IndexOf(const std::string& line) const
{
    for (size_t i = 0; i < fLines.size(); ++i)
        if (fLines[i] == line) return static_cast<int>(i);
    return -1;
}

std::string TStringList::Text() const
{
    size_t total = 0;
    // Each line adds two bytes for its CR LF, so the reserve fits exactly; for example, lines "ab"
    // and "" reserve 6.
    for (const auto& l : fLines) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : fLines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string& text)
{
    fLines.clear();
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            fLines.push_back(text.substr(start, i - start));
            // A CR directly followed by LF counts as one break, so "a\r\n\r\nb" gives "a", "", "b"
            // and not two empty lines.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes a final line. When the text ends in a break, start equals
    // the size and nothing is added. Empty text leaves the list empty.
    if (start < text.size()) fLines.push_back(text.substr(start));
}
