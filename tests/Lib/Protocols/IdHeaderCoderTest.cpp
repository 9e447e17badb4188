/*
 * Checks how header text in the program's ANSI code page becomes MIME encoded words and back, and
 * how a charset and a Q or B letter are chosen for it. A registry maps charset names to coder
 * objects: EncodeForCharset, DecodeFromCharset and DecodeHeaderWords ask it first and call an
 * optional fallback event when no coder answers. ChooseHeaderCharset and CharsetForLanguage pick
 * the label from a language ID and the current code page. EncodeHeaderWords and the address
 * encoders build on that choice. The code page and the registry are process-wide, so every change
 * is undone before a test ends; the defaults assumed here give windows-1250.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderCoder.h"
#include "IdHeaderList.h"
#include "IdMessage.h"

namespace {

// Switches the ANSI code page for one scope.
class CodePage {
public:
    // The code page in force is saved before switching, and the destructor puts it back whenever
    // the scope ends, so a case cannot leak its code page into later checks that rely on the
    // default.
    explicit CodePage(int cp) : fOld(AnsiCodePage()) { SetAnsiCodePage(cp); }
    ~CodePage() { SetAnsiCodePage(fOld); }

private:
    // The code page that was current when the object was built.
    int fOld;
};

// Joins n copies of s. An n of zero or less gives an empty string. Used to build expected runs
// such as 19 copies of "=C1".
std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Passed as the specials argument. A word holding any of these characters is encoded even when it
// is pure ASCII, as the "Dr." case shows.
const std::string kSpecials = "()[]<>:;.,@\\\"";

// Handles "x-test" and "ISO-8859-1" by upper-casing.
class TUpperCoder : public TIdHeaderCoder {
public:
    // Encoding upper-cases and decoding lower-cases, so a result shows which direction ran. The
    // charset argument is ignored.
    std::string EncodeCharsetText(const std::string&, const std::string& t) const override { return UpperCase(t); }
    std::string DecodeCharsetText(const std::string&, const std::string& t) const override { return LowerCase(t); }
    // Also claims ISO-8859-1, so that registering it shows a newer coder winning over the built-in
    // plain coder for the same name.
    bool HandlesCharset(const std::string& c) const override { return SameText(c, "x-test") || SameText(c, "ISO-8859-1"); }
};

}  // namespace

TEST(HeaderCoder, RegistryFindsTheMostRecentCoderThatHandlesACharset)
{
    struct Case {
        const char* charset;
        TIdHeaderCoderClass coder;
    };
    // A null coder means no built-in coder answers for that name. "x-test" is unhandled until
    // TUpperCoder is registered below.
    const Case cases[] = {
        {"ISO-8859-1", &TIdHeaderCoderPlain::Class()}, {"iso-8859-2", &TIdHeaderCoderPlain::Class()},
        {"KOI8-R", &TIdHeaderCoderPlain::Class()},     {"windows-1251", &TIdHeaderCoderPlain::Class()},
        {"GB2312", &TIdHeaderCoderPlain::Class()},     {"US-ASCII", &TIdHeaderCoderPlain::Class()},
        {"utf-8", &TIdHeaderCoderUTF8::Class()},       {"ISO-2022-JP", &TIdHeaderCoder2022JP::Class()},
        {"Big5", nullptr},                             {"csEUCKR", nullptr},
        {"x-test", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(c.coder, FindHeaderCoder(c.charset)) << c.charset;
    // The base class itself handles no charset and encodes everything to an empty string.
    EXPECT_FALSE(TIdHeaderCoder::Class().HandlesCharset("ISO-8859-1"));
    EXPECT_EQ("", TIdHeaderCoder::Class().EncodeCharsetText("x", "abc"));

    // The registry is given only an address, and FindHeaderCoder hands that same address back, so
    // the object is static to outlive every lookup.
    static const TUpperCoder upper;
    RegisterHeaderCoder(&upper);
    // Registered twice, yet after one UnregisterHeaderCoder it is gone. A repeated registration
    // therefore leaves no second entry that a single removal would miss.
    RegisterHeaderCoder(&upper);
    EXPECT_EQ(&upper, FindHeaderCoder("X-TEST"));
    EXPECT_EQ(&upper, FindHeaderCoder("iso-8859-1"));  // asked before the plain coder
    // EncodeForCharset goes through the same lookup, so the newest coder's upper-casing is
    // applied.
    EXPECT_EQ("ABC", EncodeForCharset("ISO-8859-1", "abc"));
    UnregisterHeaderCoder(&upper);
    // Once the test coder is removed, the built-in plain coder answers again.
    EXPECT_EQ(&TIdHeaderCoderPlain::Class(), FindHeaderCoder("iso-8859-1"));
    EXPECT_EQ(nullptr, FindHeaderCoder("x-test"));

    // Without a coder: the text unchanged (encoding) or "" (decoding), then the fallback.
    std::vector<std::string> calls;
    // Records the charset, the input and the result so far, then wraps the result in angle
    // brackets. The return value therefore shows that the event's output replaced the default.
    const TIdHeaderCodingNeededEvent fallback = [&](const std::string& cs, const std::string& data, std::string& r) {
        calls.push_back(cs + "|" + data + "|" + r);
        r = "<" + r + ">";
    };
    EXPECT_EQ("<abc>", EncodeForCharset("Big5", "abc", fallback));
    // Decoding without a coder starts from an empty result, so the fallback turns it into "<>".
    EXPECT_EQ("<>", DecodeFromCharset("Big5", "abc", fallback));
    // windows-1250 has the plain coder, so the fallback is not called. The recorded calls stay at
    // the two Big5 entries.
    EXPECT_EQ("abc", EncodeForCharset("windows-1250", "abc", fallback));
    EXPECT_EQ((std::vector<std::string>{"Big5|abc|abc", "Big5|abc|"}), calls);
    // With no fallback the defaults stand: the text unchanged when encoding, and "" when decoding.
    EXPECT_EQ("abc", EncodeForCharset("Big5", "abc"));
    EXPECT_EQ("", DecodeFromCharset("Big5", "abc"));
}

TEST(HeaderCoder, Utf8CoderConvertsFromAndToTheCodePage)
{
    const auto& utf8 = TIdHeaderCoderUTF8::Class();
    // The input is read in the process's default code page, which is windows-1250 here, and
    // converted to UTF-8. An empty input gives an empty output.
    EXPECT_EQ("Sz\xC3\xA9p id\xC5\x91", utf8.EncodeCharsetText("UTF-8", "Sz\xE9p id\xF5"));
    EXPECT_EQ("", utf8.EncodeCharsetText("UTF-8", ""));
    // 0x81 is undefined in windows-1250.
    EXPECT_EQ("a\xEF\xBF\xBD\xC3\xA9", utf8.EncodeCharsetText("UTF-8", "a\x81\xE9"));
    // The reverse direction converts UTF-8 back into the current code page.
    EXPECT_EQ("Sz\xE9p id\xF5", utf8.DecodeCharsetText("UTF-8", "Sz\xC3\xA9p id\xC5\x91"));
    // Characters the code page lacks and broken sequences become question marks.
    EXPECT_EQ("a?b?(c", utf8.DecodeCharsetText("UTF-8", "a\xE2\x98\x83" "b\xC3(c"));
}

TEST(HeaderCoder, Iso2022JpFromShiftJis)
{
    // "Re: " half-width A I U, "Nihongo tekisuto" (kanji, half-width katakana),
    // half-width GA and PA (with sound marks), ".".
    const std::string sjis = "Re: \xB1\xB2\xB3 \x93\xFA\x96{\x8C\xEA\xC3\xB7\xBD\xC4 \xB6\xDE\xCA\xDF.";
    const std::string jis =
        "Re: \x1B$B%\"%$%&\x1B(B \x1B$BF|K\\8l%F%-%9%H\x1B(B \x1B$B%,%Q\x1B(B.";
    const auto& jp = TIdHeaderCoder2022JP::Class();
    // The input is read as Shift_JIS. Runs of double-byte characters are wrapped in ESC $ B ...
    // ESC ( B, and ASCII stays outside them.
    EXPECT_EQ(jis, jp.EncodeCharsetText("ISO-2022-JP", sjis));
    // Back to Shift_JIS: the katakana stay full-width.
    const std::string full = "Re: \x83\x41\x83\x43\x83\x45 \x93\xFA\x96{\x8C\xEA\x83" "e\x83L\x83X\x83g \x83K\x83p.";
    EXPECT_EQ(full, jp.DecodeCharsetText("ISO-2022-JP", jis));
    // The full-width input encodes to the same bytes as the half-width one, so half-width katakana
    // are widened while encoding.
    EXPECT_EQ(jis, jp.EncodeCharsetText("ISO-2022-JP", full));
    // Bytes without a mapping are skipped; a run left open at the end is closed.
    EXPECT_EQ("a\x1B$B%\"\x1B(B", jp.EncodeCharsetText("ISO-2022-JP", "\x80" "a\xFF\xB1\x81"));
    // A lone byte inside a JIS run and a trailing ESC are both dropped while decoding.
    EXPECT_EQ("ab", jp.DecodeCharsetText("ISO-2022-JP", "a\x1B$B%\x1B(Bb\x1B"));
}

TEST(HeaderCoder, HeaderCharsetFollowsLanguageAndCodePage)
{
    // The ID keeps a primary language number in the low ten bits and a sublanguage number above
    // them. For example, zh_CN and zh_TW share primary 4 and differ only in sublanguage, 2 against
    // 1.
    EXPECT_EQ(14 | (1 << 10), LanguageIdFromLocaleName("hu_HU.UTF-8"));
    EXPECT_EQ(4 | (2 << 10), LanguageIdFromLocaleName("zh_CN.GB2312"));
    EXPECT_EQ(4 | (1 << 10), LanguageIdFromLocaleName("zh_TW.Big5"));
    EXPECT_EQ(17 | (1 << 10), LanguageIdFromLocaleName("ja_JP@x"));
    // "C" and the empty locale name fall back to the same ID.
    EXPECT_EQ(9 | (1 << 10), LanguageIdFromLocaleName("C"));
    EXPECT_EQ(9 | (1 << 10), LanguageIdFromLocaleName(""));

    struct Case {
        int codePage;
        const char* locale;
        char letter;
        const char* charset;
    };
    const Case cases[] = {
        // The program's code page: every language gets the code page's own name.
        {1250, "hu_HU", 'Q', "windows-1250"},
        {1250, "C", 'Q', "windows-1250"},
        {1250, "ja_JP", 'Q', "windows-1250"},
        {1250, "ru_RU", 'Q', "windows-1250"},
        // Code pages that hold the table's charset keep it.
        {1252, "hu_HU", 'Q', "ISO-8859-1"},
        {1252, "en_US", 'Q', "ISO-8859-1"},
        {28591, "de_DE", 'Q', "ISO-8859-1"},
        {932, "ja_JP", 'B', "ISO-2022-JP"},
        {20866, "ru_RU", 'B', "KOI8-R"},
        {1251, "uk_UA", 'B', "windows-1251"},
        {1251, "ru_RU", 'Q', "windows-1251"},
        {936, "zh_CN", 'B', "GB2312"},
        {936, "zh_TW", 'Q', "gb2312"},
        {950, "zh_HK", 'B', "Big5"},
        {949, "ko_KR", 'B', "csEUCKR"},
        {1252, "ja_JP", 'Q', "windows-1252"},
    };
    // Each case runs under its own code page. CharsetForLanguage must name the same charset that
    // ChooseHeaderCharset picks for that language.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.locale);
        // Restored at the end of every iteration, so the checks after the loop see the default
        // code page again.
        CodePage cp(c.codePage);
        char letter = 0;
        std::string charset;
        // letter and charset are outputs only. Their starting values do not matter.
        ChooseHeaderCharset(LanguageIdFromLocaleName(c.locale), letter, charset);
        EXPECT_EQ(c.letter, letter);
        EXPECT_EQ(c.charset, charset);
        EXPECT_EQ(c.charset, CharsetForLanguage(LanguageIdFromLocaleName(c.locale)));
    }

    // The test process runs in the "C" locale: English.
    char letter = 0;
    std::string charset;
    // The overload without a language uses the process locale. Under the default code page it
    // gives windows-1250 with Q, as the table's code page 1250 cases do.
    ChooseHeaderCharset(letter, charset);
    EXPECT_EQ('Q', letter);
    EXPECT_EQ("windows-1250", charset);
    EXPECT_EQ("windows-1250", CharsetForSystemLanguage());

    // The message's event has the last word; the message's CharSet has none.
    TIdMessage msg;
    // The message's CharSet does not take part in the choice.
    msg.CharSet = "UTF-8";
    ChooseHeaderCharset(msg, letter, charset);
    EXPECT_EQ('Q', letter);
    EXPECT_EQ("windows-1250", charset);
    // The event receives the letter and charset already chosen, here 'Q', and may overwrite both.
    // Its values are the ones returned.
    msg.OnInitializeISO = [](TIdMessage*, char& l, std::string& c) {
        EXPECT_EQ('Q', l);
        l = 'B';
        c = "UTF-8";
    };
    ChooseHeaderCharset(msg, letter, charset);
    EXPECT_EQ('B', letter);
    EXPECT_EQ("UTF-8", charset);
}

// Hungarian text is labelled with the charset its bytes are in.
TEST(HeaderCoder, WordsCarryTheCharsetOfTheirBytes)
{
    char letter = 0;
    std::string charset;
    ChooseHeaderCharset(letter, charset);
    // Under the default code page the word is labelled windows-1250. Under 1252 the same bytes are
    // labelled ISO-8859-1, and "nap" stays plain because it is ASCII.
    EXPECT_EQ("=?windows-1250?Q?Sz=E9p_id=F5?=", EncodeHeaderWords("Sz\xE9p id\xF5", "", letter, charset));
    {
        CodePage cp(1252);
        ChooseHeaderCharset(letter, charset);
        EXPECT_EQ("=?ISO-8859-1?Q?Sz=E9p?= nap", EncodeHeaderWords("Sz\xE9p nap", "", letter, charset));
        EXPECT_EQ("Re: =?ISO-8859-1?Q?=DCnnep?=", EncodeHeaderWords("Re: \xDCnnep", "", letter, charset));
    }
}

TEST(HeaderCoder, EncodeHeaderWords)
{
    const std::string w1250 = "windows-1250";
    const std::string iso = "ISO-8859-1";
    // letter is 'Q', 'B' or '8'. The lower-case and unknown letters below show how other values
    // behave. charset is the label written into each word and the target of conversion.
    struct Case {
        const char* what;
        std::string text;
        std::string specials;
        char letter;
        std::string charset;
        std::string encoded;
    };
    // Worked limit for the Q run: "=?ISO-8859-1?Q?" has 15 characters and "?=" has 2, which leaves
    // 58 of a 75-character word. So 19 escapes of 3 characters fit, and 40 bytes split 19, 19, 2.
    // For the B run, 17 + 2 characters leave 56, that is 14 groups of four or 42 bytes, and the
    // remaining 18 bytes make 6 groups.
    const Case cases[] = {
        {"a run and a plain word", "Sz\xE9p nap", "", 'Q', iso, "=?ISO-8859-1?Q?Sz=E9p?= nap"},
        {"spaces inside a run", "Sz\xE9p id\xF5", "", 'Q', iso, "=?ISO-8859-1?Q?Sz=E9p_id=F5?="},
        {"plain words around a run", "a Sz\xE9p id\xF5  b", "", 'Q', w1250, "a =?windows-1250?Q?Sz=E9p_id=F5?=  b"},
        {"TAB inside a run", "Sz\xE9p\tid\xF5", "", 'Q', w1250, "=?windows-1250?Q?Sz=E9p=09id=F5?="},
        {"plain ASCII", "Re: hello world", "", 'Q', w1250, "Re: hello world"},
        // A line break in the text can never start a header line of its own.
        {"CR LF inside a word", "Hi\r\nBcc: x@y.hu", "", 'Q', w1250, "=?windows-1250?Q?Hi=0D=0ABcc:?= x@y.hu"},
        {"lone LF between words", "a \n b", "", 'Q', w1250, "a =?windows-1250?Q?=0A?= b"},
        {"empty", "", "", 'Q', w1250, ""},
        {"letter 8 converts only", "Sz\xE9p id\xF5", "", '8', "UTF-8", "Sz\xC3\xA9p id\xC5\x91"},
        {"lower-case letter", "Sz\xE9p", "", 'q', w1250, "=?windows-1250?q?Sz=E9p?="},
        {"unknown letter", "Sz\xE9p", "", 'X', w1250, "=?windows-1250?X?" "?="},
        {"Q escapes", "\xE9?=_", "", 'Q', w1250, "=?windows-1250?Q?=E9=3F=3D=5F?="},
        {"specials make words need encoding", "Dr. Kov\xE1" "cs", kSpecials, 'Q', w1250,
         "=?windows-1250?Q?Dr=2E_Kov=E1" "cs?="},
        {"text that looks like encoded words", "=?x?Q?y?= nap", "", 'Q', w1250,
         "=?windows-1250?Q?=3D=3Fx=3FQ=3Fy=3F=3D?= nap"},
        {"B", "Sz\xE9p", "", 'B', w1250, "=?windows-1250?B?U3rpcA==?="},
        {"Q run of 40 bytes of 193", std::string(40, '\xC1'), "", 'Q', iso,
         "=?ISO-8859-1?Q?" + Repeat("=C1", 19) + "?=\r\n =?ISO-8859-1?Q?" + Repeat("=C1", 19) +
             "?=\r\n =?ISO-8859-1?Q?=C1=C1?="},
        {"B run of 60 bytes", std::string(60, '\xC1'), "", 'B', w1250,
         "=?windows-1250?B?" + Repeat("wcHB", 14) + "?=\r\n =?windows-1250?B?" + Repeat("wcHB", 6) + "?="},
        // UTF-8 words hold whole characters: "o" with double acute is two bytes.
        {"UTF-8 Q never splits a character", "x" + std::string(8, '\xF5'), "", 'Q', "UTF-8",
         "=?UTF-8?Q?x" + Repeat("=C5=91", 8) + "?="},
        {"UTF-8 Q break before a character", "xxxx" + std::string(10, '\xF5'), "", 'Q', "UTF-8",
         "=?UTF-8?Q?xxxx" + Repeat("=C5=91", 9) + "?=\r\n =?UTF-8?Q?=C5=91?="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the UTF-8 Q word, 10 + 2 characters of frame leave 63. "xxxx" plus nine 6-character
        // escapes is 58, and a tenth escape would make 64, so it moves whole to the next word.
        EXPECT_EQ(c.encoded, EncodeHeaderWords(c.text, c.specials, c.letter, c.charset));
    }
    // Every encoded word stays within 75 characters.
    const std::string long1250 = Repeat("\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p ", 8);
    for (char letter : {'Q', 'B'}) {
        for (const std::string& cs : {w1250, std::string("UTF-8")}) {
            const std::string out = EncodeHeaderWords(long1250, "", letter, cs);
            size_t start = 0;
            while (start < out.size()) {
                // Pieces are cut at the CR LF SPACE the encoder writes between words. Trim removes
                // the leading space before the length check.
                size_t end = out.find("\r\n ", start);
                if (end == std::string::npos) end = out.size();
                const std::string piece = out.substr(start, end - start);
                EXPECT_LE(Trim(piece).size(), 75u) << piece;
                // Skips the three fold characters. After the last piece, start passes out.size()
                // and ends the loop.
                start = end + 3;
            }
            // Decoding must return the original code-page bytes, including after the UTF-8 round
            // trip.
            EXPECT_EQ(long1250, DecodeHeaderWords(out)) << out;
        }
    }
}

TEST(HeaderCoder, EncodeAddresses)
{
    struct Case {
        const char* name;
        const char* address;
        bool nameFromAddress;
        const char* encoded;
        const char* nameAfter;
    };
    // An empty name with nameFromAddress true borrows the address, quotes it and stores it back in
    // item.Name. ASCII names are quoted with backslash escapes. Non-ASCII names that hold specials
    // such as "," or "(" become one encoded word with those characters escaped. In "Szab\xF3 Bt"
    // only the non-ASCII word is encoded.
    const Case cases[] = {
        {"", "a@example.com", false, "a@example.com", ""},
        {"", "a@example.com", true, "\"a@example.com\" <a@example.com>", "a@example.com"},
        {"John Smith", "j@example.com", false, "\"John Smith\" <j@example.com>", "John Smith"},
        {"Joe \"JJ\" \\ Smith", "j@example.com", false, "\"Joe \\\"JJ\\\" \\\\ Smith\" <j@example.com>",
         "Joe \"JJ\" \\ Smith"},
        {"Kov\xE1" "cs, J\xE1nos", "k@example.hu", false, "=?windows-1250?Q?Kov=E1" "cs=2C_J=E1nos?= <k@example.hu>",
         "Kov\xE1" "cs, J\xE1nos"},
        {"Dr. Szab\xF3 (HR)", "d@example.hu", false, "=?windows-1250?Q?Dr=2E_Szab=F3_=28HR=29?= <d@example.hu>",
         "Dr. Szab\xF3 (HR)"},
        {"Szab\xF3 Bt", "d@example.hu", false, "=?windows-1250?Q?Szab=F3?= Bt <d@example.hu>", "Szab\xF3 Bt"},
    };
    TIdEMailAddressList list;
    std::string joined;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        TIdEMailAddressItem item;
        item.Name = c.name;
        item.Address = c.address;
        EXPECT_EQ(c.encoded, EncodeAddressEntry(item, 'Q', "windows-1250", c.nameFromAddress));
        EXPECT_EQ(c.nameAfter, item.Name);
        // Only entries encoded with nameFromAddress false go into the list, because the list is
        // encoded with false as well. The expected joined string is then the per-entry results
        // separated by ", ".
        if (!c.nameFromAddress) {
            TIdEMailAddressItem* copy = list.AppendItem();
            copy->Name = c.name;
            copy->Address = c.address;
            joined += (joined.empty() ? "" : ", ") + std::string(c.encoded);
        }
    }
    EXPECT_EQ(joined, EncodeAddressList(list, 'Q', "windows-1250", false));
    TIdEMailAddressList empty;
    // An empty list gives an empty string even with nameFromAddress true.
    EXPECT_EQ("", EncodeAddressList(empty, 'Q', "windows-1250", true));
}

TEST(HeaderCoder, DecodeHeaderWords)
{
    struct Case {
        std::string text;
        std::string decoded;
    };
    // Whitespace, including a CR LF fold, between two adjacent encoded words is dropped, but it is
    // kept when other text such as ")" comes between them. In Q, "_" is a space. An invalid escape
    // gives a space, a lone trailing "=" is kept, and "=00" is dropped. Letter '8' passes the text
    // through unchanged. An unknown letter or charset yields nothing for that word. Malformed
    // words stay as they are: a space in the charset, a word glued to preceding text, or no
    // closing "?=".
    const Case cases[] = {
        {"=?ISO-8859-1?Q?Sz=E9p?= nap", "Sz\xE9p nap"},
        {"Re: =?windows-1250?Q?Sz=E9p?= \t =?windows-1250?Q?_id=F5?= !", "Re: Sz\xE9p id\xF5 !"},
        {"=?iso-8859-1?q?a?=\r\n =?ISO-8859-1?Q?b?=", "ab"},
        {"=?ISO-8859-1?Q?a?==?ISO-8859-1?Q?b?=", "ab"},
        {"=?ISO-8859-1?Q?a?=) =?ISO-8859-1?Q?b?=", "a) b"},
        {"=?windows-1250?B?U3rpcA==?=", "Sz\xE9p"},
        {"=?UTF-8?B?U3rDqXAgaWTFkQ==?=", "Sz\xE9p id\xF5"},
        {"=?ISO-8859-1?Q?a=ZZb?=", "a b"},
        {"=?ISO-8859-1?Q?a=?=", "a="},
        {"=?ISO-8859-1?Q?a=00b?=", "ab"},
        {"=?ISO-8859-1?8?a_b?=", "a_b"},
        {"=?ISO-8859-1?X?abc?= z", " z"},
        {"=?Big5?Q?abc?=", ""},
        {"=?ISO-8859-1?B?YWJj?=  ", "abc  "},
        {"=?ISO-8859-1?B?YWJjZA?=", "abc"},  // an incomplete group is dropped
        {"x =?bad ?Q?a?= a=?ISO-8859-1?Q?b?= =?ISO-8859-1?Q?c", "x =?bad ?Q?a?= a=?ISO-8859-1?Q?b?= =?ISO-8859-1?Q?c"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decoded, DecodeHeaderWords(c.text)) << c.text;

    // The event receives the charset and the bytes after Q decoding, with "_" already turned into
    // a space, and its result replaces the word.
    const TIdHeaderCodingNeededEvent fallback = [](const std::string& cs, const std::string& data, std::string& r) {
        r = cs + ":" + data;
    };
    EXPECT_EQ("Big5:a b", DecodeHeaderWords("=?Big5?Q?a_b?=", fallback));
}

// What the encoder writes, folded by the header list, is read back unchanged
// by Python's email package, with no defects.
TEST(HeaderCoder, PythonEmailPackageDecodesWhatWeWrite)
{
    const char* python = "/usr/bin/python3";
    // The interpreter path is fixed. Without it the test is skipped rather than failed.
    if (access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;

    std::vector<std::string> jsonLines;
    auto json = [](const std::string& utf8) {
        std::string out = "\"";
        for (char ch : utf8) {
            const auto c = static_cast<uint8_t>(ch);
            if (ch == '"' || ch == '\\') {
                out += '\\';
                out += ch;
            } else if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
        return out + "\"";
    };
    // PutValue folds the value as a real header list would. The physical lines are passed on as a
    // JSON array, so the script sees the exact folded form.
    auto wire = [&](const std::string& name, const std::string& value) {
        TIdHeaderList h;
        h.PutValue(name, value);
        std::string lines = "[";
        for (int i = 0; i < h.Count(); ++i) lines += (i ? "," : "") + json(h[i]);
        return lines + "]";
    };
    // One record per subject: the folded lines and the text the script must decode them to, in
    // UTF-8.
    auto addText = [&](const std::string& text, char letter, const std::string& charset) {
        const std::string value = EncodeHeaderWords(text, "", letter, charset);
        jsonLines.push_back("{\"name\":\"Subject\",\"lines\":" + wire("Subject", value) +
                            ",\"text\":" + json(AnsiToUtf8(text)) + "}");
    };
    // The expected pairs come from the parsed list rather than from the input string, so names are
    // compared after SetAddressesText has parsed them.
    auto addList = [&](const std::string& addresses, char letter, const std::string& charset) {
        TIdEMailAddressList list;
        list.SetAddressesText(addresses);
        const std::string value = EncodeAddressList(list, letter, charset, false);
        std::string expected = "[";
        for (int i = 0; i < list.Count(); ++i)
            expected += (i ? "," : "") + std::string("[") + json(AnsiToUtf8(list[i].Name)) + "," +
                        json(list[i].Address) + "]";
        // The extra "]" closes the array of expected pairs.
        jsonLines.push_back("{\"name\":\"To\",\"lines\":" + wire("To", value) + ",\"addresses\":" + expected + "]}");
    };

    // The texts cover a mix of plain and accented words, characters that need escaping, text that
    // looks like an encoded word, a tab, a long plain subject that only the header list folds, and
    // a 100-byte accented run.
    const std::string texts[] = {
        "Sz\xE9p id\xF5",
        "Re: \xDCnnep",
        "Sz\xE9p nap",
        "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p \xC1RV\xCDZT\xDBR\xD5 T\xDCK\xD6RF\xDAR\xD3G\xC9P "
        "\xE1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p, \xE9s m\xE9g egy kicsit hosszabb sz\xF6veg",
        "Plain start, then \xE9kezetes sz\xF6veg and plain end",
        "Question? =?x?Q?y?= under_score \xE9 (paren) \"quote\"",
        "Tab\there \xE9s ott",
        "A plain ASCII subject that is long enough to be folded by the header list at seventy-eight",
        std::string(100, '\xE9'),
    };
    // Each text is written in all four combinations of letter and charset.
    for (const auto& t : texts) {
        addText(t, 'Q', "windows-1250");
        addText(t, 'B', "windows-1250");
        addText(t, 'Q', "UTF-8");
        addText(t, 'B', "UTF-8");
    }
    const std::string lists[] = {
        "Kov\xE1" "cs J\xE1nos <janos@example.hu>, John Smith <john@example.com>, plain@example.com",
        "\"Kov\xE1" "cs, J\xE1nos\" <janos@example.hu>; \"Dr. Szab\xF3 (HR)\" <hr@example.hu>",
        "\"Joe \\\"JJ\\\" Smith\" <joe@example.com>",
        "\"\xC1rv\xEDzt\xFBr\xF5 T\xFCk\xF6rf\xFAr\xF3g\xE9p \xC1rv\xEDzt\xFBr\xF5 T\xFCk\xF6rf\xFAr\xF3g\xE9p "
        "Kft. Budapest\" <very.long.address.for.folding@example.hu>, second@example.hu",
    };
    for (const auto& l : lists) {
        addList(l, 'Q', "windows-1250");
        addList(l, 'B', "windows-1250");
        addList(l, 'Q', "UTF-8");
        addList(l, 'B', "UTF-8");
    }
    {
        // Uses whatever the 1252 code page selects, so the records also cover that label.
        CodePage cp(1252);
        char letter = 0;
        std::string charset;
        ChooseHeaderCharset(letter, charset);
        addText("Sz\xE9p nap", letter, charset);
        addText(std::string(60, '\xE9') + " caf\xE9", letter, charset);
        addList("Ren\xE9 Dupont <rene@example.fr>", letter, charset);
    }

    // One JSON object per line, written to the gtest temporary directory for the script to read.
    const std::string casesPath = testing::TempDir() + "header_roundtrip_cases.jsonl";
    {
        std::ofstream f(casesPath, std::ios::binary);
        for (const auto& l : jsonLines) f << l << "\n";
    }
    const std::string command =
        std::string(python) + " " + LEVKAR_SOURCE_DIR + "/tests/Lib/Protocols/header_roundtrip.py " + casesPath + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string output;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(0, status) << output;
    // The summary must report exactly as many passes as records written, with no failures.
    EXPECT_NE(std::string::npos, output.find(std::to_string(jsonLines.size()) + " passed, 0 failed")) << output;
}
