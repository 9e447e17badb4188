#pragma once
// MIME boundaries: the stack of boundaries open while a message is written
// (header generation starts it, the message writer continues it) and the
// generator of fresh boundary strings.
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TIdMIMEBoundary {
public:
    // Puts a boundary on top of the stack with the index of the part that
    // opened it (-1 for the message itself).
    void PushBoundary(const std::string& ABoundary, int AParentPart);
    // Removes the top entry; raises EIdException "List index out of bounds
    // (0)" when the stack is empty.
    void PopBoundary();
    // The top boundary, or "" when the stack is empty.
    std::string CurrentBoundary() const;
    // The top entry's parent-part index, or -1 when the stack is empty.
    int CurrentParentPart() const;
    int BoundaryCount() const { return static_cast<int>(fEntries.size()); }
    void ClearBoundaries() { fEntries.clear(); }

private:
    // Top of the stack at the back.
    std::vector<std::pair<std::string, int>> fEntries;
};

class TIdMIMEBoundaryStrings {
public:
    // A fresh boundary of 34 characters from 0-9, A-Z and a-z with one "=_"
    // pair in it, a pair that neither base64 nor quoted-printable output can
    // hold. Drawn from a process-wide generator seeded on first use.
    static std::string NewBoundaryString();

    // From now on NewBoundaryString returns what the generator gives (fixed
    // boundaries for tests); an empty function restores the random ones.
    static void SetBoundaryGenerator(std::function<std::string()> AGenerator);
};
