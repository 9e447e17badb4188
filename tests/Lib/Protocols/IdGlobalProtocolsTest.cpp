/*
 * Tests helpers that build mail header text: the mail date and its zone offset, the printf-style
 * FormatInvariant, folding of long header lines and removal of one header parameter. TimeZone sets
 * the process-wide TZ variable for one scope, so cases that read the local offset run under a
 * known zone, and restores it when the scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "IdGlobalProtocols.h"
#include "IdHeaderList.h"

namespace {

// Sets the process time zone for one test and restores it afterwards.
class TimeZone {
public:
    // TZ is saved only when set, so the destructor can tell an unset variable from an empty one.
    // tzset makes the C library read the new value at once.
    explicit TimeZone(const char* tz)
    {
        if (const char* old = getenv("TZ")) fOld = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (fOld) setenv("TZ", fOld->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> fOld;
};

}  // namespace

// The zone is set before each call because FormatMailDate prints the offset in force. The 400
// milliseconds of the leap-day case are not printed. "GMT" replaces only a zero offset: with gmt
// true, IST-5:30 still prints +0530.
TEST(MailDate, FormatsWithTheOffsetInForceNow)
{
    struct Case {
        const char* tz;  // POSIX TZ: "CET-1" is one hour east of Greenwich, no daylight rules
        TDateTime date;
        bool gmt;
        const char* text;
    };
    const Case cases[] = {
        {"CET-1", EncodeDateTime(2009, 12, 5, 14, 3, 7), false, "Sat, 5 Dec 2009 14:03:07 +0100"},
        {"UTC0", EncodeDateTime(2010, 1, 1, 9, 5, 0), false, "Fri, 1 Jan 2010 09:05:00 +0000"},
        {"UTC0", EncodeDateTime(2010, 1, 1, 9, 5, 0), true, "Fri, 1 Jan 2010 09:05:00 GMT"},
        {"EST5", EncodeDateTime(2024, 2, 29, 23, 59, 59, 400), false, "Thu, 29 Feb 2024 23:59:59 -0500"},
        {"IST-5:30", EncodeDateTime(1999, 12, 31, 0, 0, 0), true, "Fri, 31 Dec 1999 00:00:00 +0530"},
        // The offset of now, not of the date: in winter a July date still gets +0100.
        {"CET-1", EncodeDateTime(2021, 7, 4, 6, 7, 8), false, "Sun, 4 Jul 2021 06:07:08 +0100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TimeZone zone(c.tz);
        EXPECT_EQ(c.text, FormatMailDate(c.date, c.gmt));
    }
    EXPECT_THROW(FormatMailDate(-1e9), EIdException);
}

TEST(MailDate, LocalOffsetFollowsTheTimeZone)
{
    {
        TimeZone zone("CET-1");
        EXPECT_EQ("+0100", FormatZoneOffset(LocalUtcOffset(), false));
    }
    {
        // In "<-0330>3:30" the bracketed part is the zone name and 3:30 is the distance west of
        // Greenwich. Local time is therefore 3 h 30 min behind UTC, and being nonzero it prints
        // -0330 despite the GMT flag.
        TimeZone zone("<-0330>3:30");
        EXPECT_EQ("-0330", FormatZoneOffset(LocalUtcOffset(), true));
    }
    const EIdFailedToRetreiveTimeZoneInfo failure;
    EXPECT_STREQ("Failed attempting to retrieve time zone information.", failure.what());
}

TEST(MailDate, ZoneOffsets)
{
    struct Case {
        TDateTime offset;
        bool gmt;
        const char* text;
    };
    // The offset is a fraction of a day, so -5.5 / 24 is 5 h 30 min west and prints as -0530.
    // UtcOffsetFromBias takes minutes with west positive: -60 gives +0100, 300 gives -0500 and
    // -345 gives +0545.
    const Case cases[] = {
        {0, true, "GMT"},
        {0, false, "+0000"},
        {-5.5 / 24, false, "-0530"},
        {-5.5 / 24, true, "-0530"},
        {1.0 / 24, true, "+0100"},
        {UtcOffsetFromBias(-60), false, "+0100"},
        {UtcOffsetFromBias(300), false, "-0500"},
        {UtcOffsetFromBias(-345), false, "+0545"},
        {UtcOffsetFromBias(0), true, "GMT"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, FormatZoneOffset(c.offset, c.gmt));
}

TEST(FormatInvariant, ConversionsAndErrors)
{
    // "%0.2d" pads 5 to "05". "%3s" pads on the left and "%-3s" on the right, "%x" prints 255 as
    // upper-case "FF", and "%.3s" keeps three characters. A string given for %d, too few
    // arguments, an unknown conversion and a "%" ending the format all throw.
    EXPECT_EQ(" 0507", FormatInvariant(" %0.2d%0.2d", {int64_t{5}, int64_t{7}}));
    EXPECT_EQ("a, -12 [  x] [y  ] 100% FF abc", FormatInvariant("%s, %d [%3s] [%-3s] 100%% %x %.3s",
                                                             {std::string("a"), int64_t{-12}, std::string("x"),
                                                              std::string("y"), int64_t{255}, std::string("abcdef")}));
    EXPECT_THROW(FormatInvariant("%d", {std::string("x")}), EIdException);
    EXPECT_THROW(FormatInvariant("%s %s", {std::string("x")}), EIdException);
    EXPECT_THROW(FormatInvariant("%q", {int64_t{1}}), EIdException);
    EXPECT_THROW(FormatInvariant("50%", {}), EIdException);
}

namespace {

std::string Words(const char* word, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? " " : "") + std::string(word);
    return s;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

}  // namespace

TEST(FoldHeaderText, BreaksAfterTheLastBreakCharacterBeforeTheLimit)
{
    const std::string K = "\r\n ";
    const std::string W = "\t ,";
    const std::string qWord1 = "=?ISO-8859-1?Q?" + Repeat('A', 58) + "?=";  // 75 characters
    const std::string qWord2 = "=?ISO-8859-1?Q?" + Repeat('B', 58) + "?=";
    const std::string addr = "a1234567@example.com";
    const std::string quoted = "Content-Type: application/octet-stream; name=\"" + Words("long name", 6) + ".txt\"";
    struct Case {
        const char* what;
        std::string line;
        std::string folded;
    };
    // K is the text inserted at a break and W holds the break characters. The break goes right
    // after the last break character that keeps the line within 78. For plain words, "Subject: "
    // is 9 characters, and eight 7-letter words with their blanks reach 72. The blank after them
    // makes 73, and a ninth word would pass 78, so K follows that blank. In the address list,
    // three addresses with ", " reach 70.
    const Case cases[] = {
        {"plain words", "Subject: " + Words("abcdefg", 12),
         "Subject: " + Words("abcdefg", 8) + " " + K + Words("abcdefg", 4)},
        {"short line", "Subject: hello world", "Subject: hello world"},
        {"encoded words", "Subject: " + qWord1 + K + qWord2, "Subject: " + K + qWord1 + K + qWord2},
        {"address list", "To: " + addr + ", " + addr + ", " + addr + ", " + addr + ", " + addr,
         "To: " + addr + ", " + addr + ", " + addr + ", " + K + addr + ", " + addr},
        {"no break point", "X-Long: " + Repeat('x', 100), "X-Long: " + K + Repeat('x', 100)},
        {"nothing to break at", Repeat('x', 100), Repeat('x', 100)},
        {"spaces inside quotes", quoted, quoted},
        {"existing break restarts the count", "X: " + Words("abcde", 12) + K + Words("abcde", 12),
         "X: " + Words("abcde", 12) + K + Words("abcde", 12)},
        {"break characters after the break stay", "Subject: " + Repeat('a', 68) + "   bbbb",
         "Subject: " + Repeat('a', 68) + " " + K + "  bbbb"},
        {"a single character left is not moved", "Subject: " + Repeat('a', 68) + " b",
         "Subject: " + Repeat('a', 68) + " b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.folded, FoldHeaderText(c.line, K, W, 78));
    }
    // A 76-character content type with a quoted boundary stays whole.
    const std::string contentType = "Content-Type: multipart/mixed; boundary=\"" + Repeat('=', 34) + "\"";
    ASSERT_EQ(76u, contentType.size());
    EXPECT_EQ(contentType, FoldHeaderText(contentType, K, W, 78));
}

TEST(RemoveHeaderParameter, RemovesOneParameter)
{
    struct Case {
        const char* value;
        const char* parameter;
        const char* result;
    };
    // Parameter names match without regard to case, and a ";" inside quotes does not end the
    // value. In the middle of a value, the blanks on both sides of the removed parameter remain,
    // leaving two before "format". When the parameter is last, the "; " before it goes too. An
    // empty name changes nothing.
    const Case cases[] = {
        {"text/plain; charset=x", "charset", "text/plain"},
        {"text/plain; charset=x; format=flowed", "charset", "text/plain;  format=flowed"},
        {"text/plain", "charset", "text/plain"},
        {"text/plain; CharSet=\"a;b\"; format=flowed", "charset", "text/plain;  format=flowed"},
        {"text/plain; charset=x", "", "text/plain; charset=x"},
        {"charset=x", "CHARSET", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, RemoveHeaderParameter(c.value, c.parameter)) << c.value;
}
