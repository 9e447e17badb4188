/*
 * Checks the base64 encoder and decoder and the quoted-printable encoder against fixed pairs of
 * input and expected text. The base64 cases pin padding, the stream calls that encode a count of
 * bytes from the current position, and output that is never wrapped. The decoder cases cover round
 * trips, line breaks, a missing fill and data after the fill. The quoted-printable cases pin
 * escaping, CR LF line ends and soft breaks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdCoder.h"

namespace {

// Letters are never escaped, so each one is exactly one character of an encoded line.
std::string Letters(size_t n) { return std::string(n, 'a'); }

std::string QP(const std::string& text)
{
    TIdEncoderQuotedPrintable qp;
    return qp.EncodeText(text);
}

}  // namespace

TEST(EncoderMIME, MatchesTheStandardVectorsAndPadsShortGroups)
{
    // RFC 4648, section 10, plus 8-bit bytes that use every table character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {"\xFB\xEF\xBE\xFF", "++++/w=="},
        {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x96\x9B\x71\xD7\x9F"
         "\x82\x18\xA3\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF",
                     48),
         TIdEncoderMIME::Base64Alphabet},
    };
    // The 48-byte case is 16 groups of three bytes, giving 64 characters with no fill, and the
    // expected text is Base64Alphabet in order. The four-byte case leaves one byte over, which
    // gives two characters and "==".
    TIdEncoderMIME enc;
    EXPECT_EQ(64u, enc.CodingTable().size());
    EXPECT_EQ('=', enc.FillChar);
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(encoded, enc.EncodeText(plain)) << plain;
}

// From position 1, a count of 2 takes "fo" and leaves the position at 3. A count past the end, or
// -1, takes the rest, and at the end the rest is nothing. EncodeStreamInto writes at the
// destination's position, after "head:".
TEST(EncoderMIME, TakesTheCountFromTheCurrentPositionAndLeavesTheSourceAfterIt)
{
    TIdEncoderMIME enc;
    TIdMemoryStream src(std::string("xfoobar"));
    src.SetPosition(1);
    EXPECT_EQ("Zm8=", enc.EncodeFromStream(src, 2));
    EXPECT_EQ(3, src.Position());
    EXPECT_EQ("b2Jhcg==", enc.EncodeFromStream(src, 1000));  // more than remains: the rest
    EXPECT_EQ(7, src.Position());
    EXPECT_EQ("", enc.EncodeFromStream(src, -1));

    src.SetPosition(0);
    TIdMemoryStream dest(std::string("head:"));
    dest.SetPosition(5);
    enc.EncodeStreamInto(src, dest, 0);  // a count of 0 writes nothing
    enc.EncodeStreamInto(src, dest, -1);
    EXPECT_EQ("head:eGZvb2Jhcg==", dest.DataString());
}

TEST(EncoderMIME, LongInputIsOneUnbrokenRun)
{
    TIdEncoderMIME enc;
    const std::string out = enc.EncodeText(std::string(100000, '\xA5'));
    // (100000 + 2) / 3 rounds up to 33334 groups, the last one padded, so the output is 133336
    // characters.
    EXPECT_EQ(4u * ((100000 + 2) / 3), out.size());
    EXPECT_EQ(std::string::npos, out.find_first_of("\r\n"));
}

TEST(DecoderMIME, ReversesTheEncoderAndPassesOverLineBreaks)
{
    TIdEncoderMIME enc;
    TIdDecoderMIME dec;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // These lengths leave remainders 0, 1 and 2 modulo 3, so every padding form is decoded.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const std::string plain = all.substr(0, n);
        EXPECT_EQ(plain, dec.DecodeString(enc.EncodeText(plain))) << n;
    }
    EXPECT_EQ("foobar", dec.DecodeString("Zm9v\r\nYmFy\r\n"));
    EXPECT_EQ("fo", dec.DecodeString("Zm8"));     // unpadded final group
    EXPECT_EQ("f", dec.DecodeString("Zg==Zm9v"));  // stops at the fill
    EXPECT_EQ(TIdBytes({'f', 'o', 'o'}), dec.DecodeBytes("Zm9v"));
}

TEST(EncoderQuotedPrintable, LineRules)
{
    // A soft break comes once the line holds 70 or more characters, and it never splits an escape:
    // 69 letters plus "=3D" make 72 before the break. With 69 letters, a blank is the 70th
    // character and the "=" of the break follows it, so the blank stays literal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"a=b", "a=3Db\r\n"},
        {"x ", "x=20\r\n"},
        {" ", "=20\r\n"},
        {"x\t", "x=09\r\n"},
        {"a b\tc", "a b\tc\r\n"},
        {".", "=2E\r\n"},
        {".x", "=2Ex\r\n"},
        {"a.b", "a.b\r\n"},
        {"\xE9", "=E9\r\n"},
        {std::string("\x00\x1F\x7F\xFF", 4), "=00=1F=7F=FF\r\n"},
        {"~!<>", "~!<>\r\n"},
        // Line ends: CR LF, lone CR and lone LF end a line; a final one adds no empty line.
        {"ab\r\ncd", "ab\r\ncd\r\n"},
        {"ab\r\n", "ab\r\n"},
        {"a\rb\nc", "a\r\nb\r\nc\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"x \r\ny", "x=20\r\ny\r\n"},
        // Soft breaks once the buffer holds 70 characters.
        {Letters(80), Letters(70) + "=\r\n" + Letters(10) + "\r\n"},
        {Letters(70), Letters(70) + "=\r\n\r\n"},
        {Letters(69), Letters(69) + "\r\n"},
        {Letters(69) + "=x", Letters(69) + "=3D=\r\nx\r\n"},
        {Letters(68) + "\xE9\xE9", Letters(68) + "=E9=\r\n=E9\r\n"},
        // A dot that lands at the start of a continuation line is escaped too.
        {Letters(70) + ".x", Letters(70) + "=\r\n=2Ex\r\n"},
        {Letters(70) + " ", Letters(70) + "=\r\n=20\r\n"},
        {Letters(69) + " y", Letters(69) + " =\r\ny\r\n"},
    };
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(encoded, QP(plain)) << plain;
}

TEST(EncoderQuotedPrintable, RunsFromThePositionToTheEndWhateverTheCount)
{
    TIdEncoderQuotedPrintable qp;
    TIdMemoryStream src(std::string("skip|a=b\nc"));
    src.SetPosition(5);
    // All of "a=b\nc" after position 5 is encoded, even though the count is 1.
    EXPECT_EQ("a=3Db\r\nc\r\n", qp.EncodeFromStream(src, 1));
    EXPECT_EQ(src.Size(), src.Position());
}

TEST(EncoderQuotedPrintable, EncodeTextToLinesSplitsTheResult)
{
    TIdEncoderQuotedPrintable qp;
    TStringList lines;
    lines.Add("old");
    // "old" is gone afterwards, so the list is replaced, not appended to. The 75 letters become 70
    // letters with a soft break, then 5, and the final CR LF adds no empty entry.
    qp.EncodeTextToLines("x \r\n" + Letters(75) + "\r\n", lines);
    ASSERT_EQ(3, lines.Count());
    EXPECT_EQ("x=20", lines[0]);
    EXPECT_EQ(Letters(70) + "=", lines[1]);
    EXPECT_EQ(Letters(5), lines[2]);
    qp.EncodeTextToLines("", lines);
    EXPECT_EQ(0, lines.Count());
}
