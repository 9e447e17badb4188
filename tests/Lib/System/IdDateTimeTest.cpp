/*
 * Checks that EncodeDateTime and DecodeDateTime convert both ways between calendar fields and a
 * day count. In that count 1899-12-30 is day 0, later dates are positive and earlier ones
 * negative, and the time of day is the fraction. For example, 1900-01-01 12:00 is two days after
 * day 0 plus half a day, which gives 2.5. Out-of-range fields and values that cannot be decoded
 * throw EIdException.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "IdException.h"
#include "IdGlobal.h"

TEST(DateTime, EncodesAndDecodesDaysSince1899)
{
    // One row per date: the fields, the expected value, and the day of the week that the decode
    // must report.
    struct Case {
        int y, m, d, h, n, s, ms;
        double value;
        int dayOfWeek;
    };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0, 7},
        {1900, 1, 1, 12, 0, 0, 0, 2.5, 2},
        {2009, 12, 5, 14, 3, 7, 0, 40152.0 + (14 * 3600 + 3 * 60 + 7) / 86400.0, 7},
        {2000, 2, 29, 6, 0, 0, 0, 36585.25, 3},
        {1800, 1, 1, 0, 0, 0, 0, -36522.0, 4},
        {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399.999 / 86400.0, 6},
    };
    for (const auto& c : cases) {
        const TDateTime v = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
        // The tolerance absorbs the rounding of the time fraction, for example 86399.999/86400 for
        // the last millisecond of a day.
        EXPECT_NEAR(c.value, v, 1e-9) << c.y;
        const TIdDateTimeParts p = DecodeDateTime(v);
        EXPECT_EQ(c.y, p.Year);
        EXPECT_EQ(c.m, p.Month);
        EXPECT_EQ(c.d, p.Day);
        EXPECT_EQ(c.h, p.Hour);
        EXPECT_EQ(c.n, p.Minute);
        EXPECT_EQ(c.s, p.Second);
        EXPECT_EQ(c.ms, p.MSec);
        EXPECT_EQ(c.dayOfWeek, p.DayOfWeek);
    }
    // A value a hair below midnight rounds to the next day.
    const TIdDateTimeParts late = DecodeDateTime(1.0 - 1e-12);
    // Decoding rounds to the millisecond, so 1 - 1e-12 lands on midnight of day 1 (December 31)
    // rather than at the end of day 0.
    EXPECT_EQ(31, late.Day);
    EXPECT_EQ(0, late.Hour);

    // Rejected fields: a 29 February in a non-leap year, month 13, hour 24 and year 0.
    EXPECT_THROW(EncodeDateTime(2023, 2, 29), EIdException);
    EXPECT_THROW(EncodeDateTime(2023, 13, 1), EIdException);
    EXPECT_THROW(EncodeDateTime(2023, 1, 1, 24), EIdException);
    EXPECT_THROW(EncodeDateTime(0, 1, 1), EIdException);
    // NaN and a value far beyond the 9999-12-31 maximum both refuse to decode.
    EXPECT_THROW(DecodeDateTime(NAN), EIdException);
    EXPECT_THROW(DecodeDateTime(1e12), EIdException);
    EXPECT_GT(Now(), EncodeDateTime(2020, 1, 1));
}
