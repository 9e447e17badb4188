/*
 * Checks TIdHeaderList, a list of physical header lines. Values are read by name with continuation
 * lines unfolded, and PutValue replaces, appends or deletes a header together with its
 * continuation lines and folds long values. Names compare case-insensitively and come back
 * upper-cased unless CaseSensitiveNames is set. UnfoldOnRead and FoldOnWrite switch off the
 * joining and the folding. Make adds raw lines in order, so continuation lines stay separate
 * entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdException.h"
#include "IdHeaderList.h"

namespace {

using Lines = std::vector<std::string>;

// Each string becomes one line as given. Nothing is folded or joined on the way in.
TIdHeaderList Make(const Lines& lines)
{
    TIdHeaderList h;
    for (const auto& l : lines) h.Add(l);
    return h;
}

}  // namespace

TEST(HeaderList, LooksUpAndReadsUnfoldedValues)
{
    const TIdHeaderList h = Make({
        "Subject: Hello there  ",
        "Received: from a",
        "\tby b",
        "   with c  ",
        "X-Empty:",
        "no colon here",
        "Received: second",
        "Content-Type:text/plain",
    });
    // A line without a colon has no name, and an index past the end gives "" rather than an error.
    EXPECT_EQ("SUBJECT", h.NameOfLine(0));
    EXPECT_EQ("", h.NameOfLine(5));
    EXPECT_EQ("", h.NameOfLine(99));
    EXPECT_EQ(0, h.IndexOfHeader("subject"));
    EXPECT_EQ(1, h.IndexOfHeader("RECEIVED"));
    EXPECT_EQ(-1, h.IndexOfHeader("To"));

    // Trailing spaces are trimmed. Continuation lines lose their leading whitespace and are joined
    // with a single space.
    EXPECT_EQ("Hello there", h.Value("subject"));
    EXPECT_EQ("from a by b with c", h.Value("Received"));  // the first of two, unfolded
    EXPECT_EQ("", h.Value("X-Empty"));
    EXPECT_EQ("", h.Value("To"));
    EXPECT_EQ("text/plain", h.Value("content-type"));
    EXPECT_EQ("second", h.ValueOfLine(6));
    EXPECT_EQ("", h.ValueOfLine(h.Count()));
    EXPECT_EQ("", h.ValueOfLine(-1));

    TIdHeaderList raw = Make({"Received: from a", " by b"});
    raw.UnfoldOnRead = false;
    // With unfolding off, only the first physical line counts.
    EXPECT_EQ("from a", raw.Value("received"));
    raw.CaseSensitiveNames = true;
    EXPECT_EQ("Received", raw.NameOfLine(0));
}

TEST(HeaderList, PutValueReplacesAppendsAndDeletes)
{
    const Lines start = {"From: a@example.com", "Subject: old", " continued", "\tand more", "To: b@example.com",
                         "Subject: second"};
    struct Case {
        const char* what;
        const char* name;
        const char* value;
        Lines result;
    };
    // A replacement keeps the spelling of the name passed to PutValue ("subject") and removes the
    // old continuation lines. Only the first header of that name is affected.
    const Case cases[] = {
        {"replace in place with its continuation lines", "subject", "new",
         {"From: a@example.com", "subject: new", "To: b@example.com", "Subject: second"}},
        {"append a new header", "Cc", "c@example.com",
         {"From: a@example.com", "Subject: old", " continued", "\tand more", "To: b@example.com", "Subject: second",
          "Cc: c@example.com"}},
        {"delete with continuation lines", "Subject", "",
         {"From: a@example.com", "To: b@example.com", "Subject: second"}},
        {"delete an absent header", "Cc", "", start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIdHeaderList h = Make(start);
        h.PutValue(c.name, c.value);
        EXPECT_EQ(c.result, h.Lines());
    }

    TIdHeaderList h = Make(start);
    // With folding off, replacing touches only the first line and leaves the old continuation
    // lines behind.
    h.FoldOnWrite = false;
    h.PutValue("Subject", "new");
    EXPECT_EQ((Lines{"From: a@example.com", "Subject: new", " continued", "\tand more", "To: b@example.com",
                     "Subject: second"}),
              h.Lines());
}

TEST(HeaderList, LongValuesAreFoldedAt78)
{
    std::string value;
    // word0 to word9 are 5 characters and word10 to word29 are 6, so with 29 spaces the value is
    // 199 characters. At 78 characters a line, the Subject header needs at least three lines.
    for (int i = 0; i < 30; ++i) value += (i ? " " : "") + std::string("word") + std::to_string(i);
    TIdHeaderList h = Make({"Subject: x", "To: b@example.com"});
    h.PutValue("Subject", value);
    ASSERT_GT(h.Count(), 3);
    EXPECT_EQ(0, h.IndexOfHeader("Subject"));
    EXPECT_EQ("To: b@example.com", h[h.Count() - 1]);
    for (int i = 0; i < h.Count() - 1; ++i) {
        SCOPED_TRACE(h[i]);
        EXPECT_LE(h[i].size(), 78u);
        // Breaks happen at spaces, and the space starts the next line, so no line ends in one.
        EXPECT_NE(' ', h[i].back());
        if (i > 0) {
            EXPECT_EQ(' ', h[i][0]);
        }
    }
    EXPECT_EQ(value, h.Value("subject"));

    // Encoded words that come with their own break text keep it.
    const std::string word1 = "=?ISO-8859-1?Q?" + std::string(58, 'A') + "?=";
    const std::string word2 = "=?ISO-8859-1?Q?" + std::string(58, 'B') + "?=";
    TIdHeaderList s;
    s.PutValue("Subject", word1 + "\r\n " + word2);
    EXPECT_EQ((Lines{"Subject:", " " + word1, " " + word2}), s.Lines());
    EXPECT_EQ(word1 + " " + word2, s.Value("Subject"));
}

TEST(HeaderList, InsertFoldedAndDeleteContinuationLines)
{
    TIdHeaderList h = Make({"A: 1", "B: 2", " b", "C: 3"});
    // InsertFolded overwrites the line at that index and leaves the continuation line " b", which
    // DeleteContinuationLines then removes.
    h.InsertFolded("D: 4", 1);
    EXPECT_EQ((Lines{"A: 1", "D: 4", " b", "C: 3"}), h.Lines());
    h.DeleteContinuationLines(1);
    EXPECT_EQ((Lines{"A: 1", "D: 4", "C: 3"}), h.Lines());
    h.DeleteContinuationLines(2);  // nothing follows
    h.DeleteContinuationLines(7);  // outside the list
    EXPECT_EQ(3, h.Count());
    // An index equal to Count is outside the list and throws.
    EXPECT_THROW(h.InsertFolded("E: 5", 3), EIdException);

    // A single word longer than the limit is not split. It moves to a continuation line of its
    // own.
    EXPECT_EQ((Lines{"X:", " " + std::string(90, 'y')}), h.FoldHeaderLine("X: " + std::string(90, 'y')).Lines());
}
