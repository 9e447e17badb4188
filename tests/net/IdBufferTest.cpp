/*
 * Unit tests for TIdBuffer, a byte queue appended at the back and consumed from the front. They
 * check extraction and the removal callback, FindBytes results and argument errors, and the
 * not-enough-data error that leaves the contents untouched. They also check when dropped front
 * space is reclaimed: DropFront only advances the front offset until more than GrowthStep bytes
 * are gone, and AppendBytes compacts before it grows capacity by GrowthStep.
 */
#include <gtest/gtest.h>

#include "IdBuffer.h"

namespace {
TIdBytes Bytes(const std::string& s) { return TIdBytes(s.begin(), s.end()); }
}

TEST(Buffer, AppendExtractAndRemovedNotification)
{
    int removed = 0;
    // The callback receives the number of bytes each extraction removes; after 4 of the 10 are
    // taken it has summed to 4.
    TIdBuffer b([&](TIdBuffer*, int n) { removed += n; });
    b.AppendBytes(Bytes("0123456789"));
    TIdBytes out;
    b.ExtractBytes(out, 4);
    EXPECT_EQ(Bytes("0123"), out);
    EXPECT_EQ(6, b.Size());
    EXPECT_EQ(4, removed);
    EXPECT_EQ("456789", b.ExtractText());
    EXPECT_EQ(0, b.Size());
    EXPECT_EQ(0, b.Capacity());
    EXPECT_EQ("", b.ExtractText());
}

TEST(Buffer, ExtractWithoutAppendWritesToTheStartAndKeepsLength)
{
    TIdBuffer b;
    b.AppendBytes(Bytes("ab"));
    TIdBytes out = Bytes("xyz");
    // With append false the bytes overwrite the start of out and its length stays 3, so "xyz"
    // becomes "abz".
    b.ExtractBytes(out, 2, false);
    EXPECT_EQ(Bytes("abz"), out);
}

TEST(Buffer, FindBytes)
{
    TIdBuffer b;
    EXPECT_EQ(-1, b.FindBytes(Bytes("\n")));
    b.AppendBytes(Bytes("A\r\n"));
    EXPECT_EQ(2, b.FindBytes(Bytes("\n"), 0));
    EXPECT_EQ(1, b.FindText("\r\n"));
    EXPECT_EQ(-1, b.FindBytes(Bytes("\r\nX")));
    struct Case { TIdBytes seq; int start; const char* message; };
    // With 3 bytes buffered, start 3 and start -1 are both out of range, and an empty sequence is
    // refused before any search.
    for (const Case& c : {Case{Bytes("\n"), 3, "Buffer start position is invalid."},
                          Case{Bytes("\n"), -1, "Buffer start position is invalid."},
                          Case{TIdBytes{}, 0, "Buffer terminator must be specified."}}) {
        try {
            b.FindBytes(c.seq, c.start);
            ADD_FAILURE() << c.message;
        } catch (const EIdException& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

TEST(Buffer, NotEnoughDataLeavesTheBufferAlone)
{
    TIdBuffer b;
    b.AppendBytes(Bytes("abcdef"));
    TIdBytes out;
    try {
        b.ExtractBytes(out, 7);
        FAIL();
    } catch (const EIdNotEnoughDataInBuffer& e) {
        EXPECT_STREQ("Not enough data in buffer. (7/6)", e.what());
    }
    EXPECT_EQ(6, b.Size());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ("abcdef", b.ExtractText(6));
}

TEST(Buffer, SmallDropsMoveMemoryOnlyPastTheGrowthStep)
{
    TIdBuffer b;
    TIdBytes data;
    // Byte values repeat only every 251 positions, so PeekByte(0) after each 30-byte drop shows
    // whether compaction kept the right front byte.
    for (int i = 0; i < 4096; ++i) data.push_back(static_cast<uint8_t>(i % 251));
    b.AppendBytes(data);
    int dropped = 0;
    bool compacted = false;
    while (dropped < 3000) {
        b.DropFront(30);
        dropped += 30;
        if (dropped <= TIdBuffer::GrowthStep) {
            EXPECT_EQ(dropped, b.FrontOffset());
        } else if (b.FrontOffset() < dropped) {
            compacted = true;
        }
        ASSERT_EQ(data[static_cast<size_t>(dropped)], b.PeekByte(0));
    }
    EXPECT_TRUE(compacted);
    EXPECT_EQ(4096 - 3000, b.Size());
}

TEST(Buffer, AppendCompactsAndGrowsByTheStep)
{
    TIdBuffer b;
    b.AppendBytes(Bytes("0123456789"));
    b.DropFront(5);
    // The 5 live bytes plus 2 new ones fit the capacity of 10, so the live bytes move to offset 0;
    // the next 10 bring the total to 17, which grows capacity to 17 plus GrowthStep.
    b.AppendBytes(Bytes("ab"));
    EXPECT_EQ(0, b.FrontOffset());
    EXPECT_EQ(10, b.Capacity());  // room enough: compacted, not grown
    b.AppendBytes(Bytes("cdefghijkl"));
    EXPECT_EQ(17 + TIdBuffer::GrowthStep, b.Capacity());
    EXPECT_EQ("56789abcdefghijkl", b.ExtractText());
    TIdBytes src = Bytes("xyz");
    b.AppendBytes(src, 10, 1);  // count limited to what the source holds
    EXPECT_EQ("yz", b.ExtractText());
}
