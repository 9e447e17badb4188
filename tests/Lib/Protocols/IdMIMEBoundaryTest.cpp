/*
 * Checks TIdMIMEBoundary as a stack that pairs each boundary with its parent part index, returning
 * "" and -1 when empty, and the shape and spread of boundary strings from NewBoundaryString.
 */
#include <gtest/gtest.h>

#include <set>

#include "IdException.h"
#include "IdMIMEBoundary.h"

TEST(MIMEBoundary, IsAStackOfBoundariesWithTheirParentParts)
{
    TIdMIMEBoundary stack;
    EXPECT_EQ("", stack.CurrentBoundary());
    EXPECT_EQ(-1, stack.CurrentParentPart());
    EXPECT_EQ(0, stack.BoundaryCount());

    stack.PushBoundary("outer", -1);
    stack.PushBoundary("inner", 2);
    EXPECT_EQ(2, stack.BoundaryCount());
    EXPECT_EQ("inner", stack.CurrentBoundary());
    EXPECT_EQ(2, stack.CurrentParentPart());
    stack.PopBoundary();
    EXPECT_EQ("outer", stack.CurrentBoundary());
    EXPECT_EQ(-1, stack.CurrentParentPart());
    stack.PopBoundary();
    // Popping an empty stack throws.
    EXPECT_THROW(stack.PopBoundary(), EIdException);

    stack.PushBoundary("a", -1);
    stack.PushBoundary("b", 0);
    stack.ClearBoundaries();
    EXPECT_EQ(0, stack.BoundaryCount());
    EXPECT_EQ("", stack.CurrentBoundary());
}

TEST(MIMEBoundary, NewBoundaryStringsHave34CharactersAndOneEqualsUnderscorePair)
{
    std::set<std::string> seen;
    std::set<size_t> pairPositions;
    std::set<char> characters;
    // 34 characters less the two of "=_" leave 32 alphanumerics. Across 2000 draws, every one of
    // the 62 digits and letters and every one of the 33 pair positions are expected to occur, and
    // no string is expected to repeat.
    for (int i = 0; i < 2000; ++i) {
        const std::string b = TIdMIMEBoundaryStrings::NewBoundaryString();
        ASSERT_EQ(34u, b.size()) << b;
        const size_t at = b.find("=_");
        ASSERT_NE(std::string::npos, at) << b;
        EXPECT_LE(at, 32u) << b;  // the pair begins at position 1 to 33
        pairPositions.insert(at);
        for (size_t k = 0; k < b.size(); ++k) {
            if (k == at || k == at + 1) continue;
            const char c = b[k];
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << b;
            characters.insert(c);
        }
        seen.insert(b);
    }
    EXPECT_EQ(2000u, seen.size());
    EXPECT_EQ(33u, pairPositions.size());  // every start position occurs
    EXPECT_EQ(62u, characters.size());     // and every character, 0 and z included
}
