/*
 * Exercises the global helpers. These are the text encodings between strings and byte arrays, and
 * the windows-1250 conversions through UTF-8 and UTF-16. They also cover Trim, TStringList line
 * handling, memory and file streams, and decimal integer parsing. The code-page tests need the
 * process code page to be 1250. The round-trip test switches to 1252 and back, so the tests that
 * follow still see 1250.
 */
#include <gtest/gtest.h>

#include "IdException.h"
#include "IdGlobal.h"
#include "IdStringList.h"
#include "IdStream.h"

TEST(TextEncoding, ZeroIsRefused)
{
    // Catching the exception by hand lets the exact message text be checked, which EXPECT_THROW
    // cannot do.
    try {
        ToBytes("a", encNone);
        FAIL();
    } catch (const EIdException& e) {
        EXPECT_STREQ("No encoding specified.", e.what());
    }
    // BytesToString also refuses this encoding value.
    EXPECT_THROW(BytesToString(TIdBytes{'a'}, 7), EIdException);
}

TEST(TextEncoding, EightBitIsUnchangedAndUtf8Converts)
{
    const std::string hu = "Sz\xE9p id\xF5";  // "Szép idő" in windows-1250
    // enc8Bit copies each byte unchanged.
    EXPECT_EQ(TIdBytes(hu.begin(), hu.end()), ToBytes(hu, enc8Bit));
    // encUTF8 reads the string as code-page text: 0xE9 becomes C3 A9 and 0xF5 becomes C5 91.
    const TIdBytes utf8 = ToBytes(hu, encUTF8);
    EXPECT_EQ("Sz\xC3\xA9p id\xC5\x91", std::string(utf8.begin(), utf8.end()));
    EXPECT_EQ(hu, BytesToString(utf8, encUTF8));
}

TEST(CodePage, ConvertsBothWaysAndRefusesWhatItCannotHold)
{
    // ASSERT stops the test, because every expected value below assumes the 1250 table.
    ASSERT_EQ(1250, AnsiCodePage());
    EXPECT_EQ("windows-1250", AnsiCodePageName());
    const std::string ansi = "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB \xC1\xC9\xD5\xDB";
    const std::string utf8 = AnsiToUtf8(ansi);
    EXPECT_EQ("áéíóöőúüű ÁÉŐŰ", utf8);
    std::string back;
    EXPECT_TRUE(Utf8ToAnsi(utf8, back));
    EXPECT_EQ(ansi, back);
    EXPECT_EQ(ansi, [&] { std::string s; Utf16ToAnsi(AnsiToUtf16(ansi), s); return s; }());
    // The plain form reports an unrepresentable character by returning false; the Strict form
    // throws instead.
    EXPECT_FALSE(Utf8ToAnsi("snow \xE2\x98\x83", back));  // U+2603 is not in windows-1250
    EXPECT_THROW(Utf8ToAnsiStrict("snow \xE2\x98\x83"), EIdException);
    EXPECT_FALSE(IsLeadByte(0xF5));
}

TEST(CodePage, EveryByteStringSurvivesTheRoundTrip)
{
    // windows-1250 leaves 0x81, 0x83, 0x88, 0x90 and 0x98 undefined: they
    // stand for the Unicode character of the same number and come back.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    // All 256 byte values go through UTF-8 and back, including the undefined ones described above.
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(all), back));
    EXPECT_EQ(all, back);
    ASSERT_TRUE(Utf16ToAnsi(AnsiToUtf16(all), back));
    EXPECT_EQ(all, back);
    // 0x81 is undefined and comes out as U+0081, while 0x9A maps to U+0161.
    EXPECT_EQ(u"\u0081\u0161", AnsiToUtf16("\x81\x9A"));
    EXPECT_FALSE(Utf8ToAnsi("bad \xC3", back));  // truncated sequence
    SetAnsiCodePage(1252);
    EXPECT_EQ("\xE2\x82\xAC", AnsiToUtf8("\x80"));  // the euro sign
    SetAnsiCodePage(1250);
    // Back under 1250, 0x80 still gives the euro sign and 0xF5 gives C5 91.
    EXPECT_EQ("\xE2\x82\xAC\xC5\x91", AnsiToUtf8("\x80\xF5"));
}

TEST(Trim, RemovesControlsAndBlanksFromBothEnds)
{
    // Tabs, line breaks and the 0x01 control byte count as trimmable, as well as spaces.
    EXPECT_EQ("a b", Trim("\t\r\n a b \x01 "));
    EXPECT_EQ("", Trim(" \t "));
    EXPECT_EQ("\xF5", Trim(" \xF5 "));  // 8-bit letters are not blanks
}

TEST(StringList, TextFormAndReading)
{
    TStringList l;
    // CR LF, a lone CR and a lone LF each end a line, and the empty line between two CR LFs is
    // kept.
    l.SetText("a\r\nb\rc\nd\r\n\r\ne");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "", "e"}), l.Lines());
    // Text rejoins the lines with CR LF and ends the last line with one too.
    EXPECT_EQ("a\r\nb\r\nc\r\nd\r\n\r\ne\r\n", l.Text());
    // A trailing line break does not add an empty line.
    l.SetText("x\r\n");
    EXPECT_EQ(1, l.Count());
    l.SetText("");
    EXPECT_EQ(0, l.Count());
    EXPECT_EQ("", l.Text());
}

TEST(Streams, MemoryAndFileRoundTrip)
{
    TIdMemoryStream m;
    m.WriteString("hello");
    m.SetPosition(1);
    // ReadBytes reads from the current position to the end.
    EXPECT_EQ(TIdBytes({'e', 'l', 'l', 'o'}), m.ReadBytes());
    const std::string path = testing::TempDir() + "/stream-test.bin";
    {
        // The inner block closes the written file before it is reopened for reading.
        TIdFileStream f(path, TIdFileMode::fmCreate);
        m.SetPosition(0);
        f.CopyFrom(m);
    }
    TIdFileStream f(path, TIdFileMode::fmOpenRead);
    EXPECT_EQ(5, f.Size());
    EXPECT_EQ(TIdBytes({'h', 'e', 'l', 'l', 'o'}), f.ReadBytes());
    EXPECT_THROW(TIdFileStream("/nonexistent/dir/x", TIdFileMode::fmOpenRead), EIdStreamError);
}

TEST(Numbers, DecimalIntegersOnly)
{
    int32_t v = 7;
    EXPECT_TRUE(TryStrToInt("250", v));
    EXPECT_EQ(250, v);
    EXPECT_TRUE(TryStrToInt("-2147483648", v));
    EXPECT_EQ(INT32_MIN, v);
    EXPECT_TRUE(TryStrToInt("+12", v));
    EXPECT_EQ(12, v);
    // Whitespace, hex, decimals, a lone sign and values outside int32 are all refused.
    for (const char* bad : {"", "-", " 1", "1 ", "2147483648", "1.5", "0x10", "99999999999999999999"})
        EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
    // An input that does not parse gives the default instead.
    EXPECT_EQ(0, StrToIntDef("25x", 0));
}
