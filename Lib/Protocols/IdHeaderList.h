#pragma once
// The header lines of a message or of a message part: one header per line
// ("Name: value"), long values folded onto continuation lines that begin
// with a space or a TAB. All operations of the string list act on the raw
// lines; the ones here look headers up by name, read them unfolded and set
// them folded.
#include <string>

#include "IdStringList.h"

class TIdHeaderList : public TStringList {
public:
    TIdHeaderList() = default;

    // Written between name and value; a line's name ends at the first colon.
    std::string Separator = ": ";
    // When false, NameOfLine gives the name in upper case.
    bool CaseSensitiveNames = false;
    // Reading a value joins its continuation lines.
    bool UnfoldOnRead = true;
    // Setting a value folds it and replaces the old continuation lines.
    bool FoldOnWrite = true;
    // Longest line that folding aims for, in characters.
    int FoldWidth = 78;

    // The text before the first colon of the line (upper-cased unless
    // CaseSensitiveNames); empty when the line has no colon or the index is
    // outside the list.
    std::string NameOfLine(int index) const;
    // The first line whose name equals `name` without regard to letter case,
    // or -1.
    int IndexOfHeader(const std::string& name) const;
    // The trimmed value of the header at the line, its continuation lines
    // joined by single spaces; empty for an index outside the list.
    std::string ValueOfLine(int index) const;
    // The value of the first header of that name; empty when there is none.
    std::string Value(const std::string& name) const;
    // Replaces the first header of that name in place (with its continuation
    // lines), appends it when there is none, or deletes it when `value` is
    // empty.
    void PutValue(const std::string& name, const std::string& value);

    // The header line folded at FoldWidth into a line and its continuation
    // lines, none ending in a blank.
    TStringList FoldHeaderLine(const std::string& text) const;
    // Folds the text and replaces the line at `index` with the folded lines,
    // in order; the lines after it move down. Raises EIdException for an index outside
    // the list.
    void InsertFolded(const std::string& text, int index);
    // Removes the continuation lines that follow the line at `index`.
    void DeleteContinuationLines(int index);

private:
    std::string NameSeparator() const;
    bool IsContinuationLine(int index) const;
};
