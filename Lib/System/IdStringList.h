#pragma once
// An ordered list of text lines. Its text form is every line followed by
// CR LF; reading a text splits at CR LF, a lone CR or a lone LF.
#include <string>
#include <vector>

class TStringList {
public:
    virtual ~TStringList() = default;

    int Count() const { return static_cast<int>(fLines.size()); }
    bool Empty() const { return fLines.empty(); }
    const std::string& operator[](int index) const { return fLines.at(static_cast<size_t>(index)); }
    std::string& operator[](int index) { return fLines.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Lines() const { return fLines; }

    int Add(const std::string& line);
    void Insert(int index, const std::string& line);
    void Delete(int index);
    void Clear() { fLines.clear(); }
    void Assign(const TStringList& other) { fLines = other.fLines; }
    void AddStrings(const TStringList& other);
    // Index of the first line equal to `line` (letter case counts), or -1.
    int IndexOf(const std::string& line) const;

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the lines with the text split at CR LF, lone CR or lone LF.
    // A final line break adds no empty line.
    void SetText(const std::string& text);

    bool operator==(const TStringList& other) const { return fLines == other.fLines; }

private:
    std::vector<std::string> fLines;
};
