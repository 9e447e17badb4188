#pragma once
// Formatting helpers shared by the mail protocols: the "Date" header text
// with the local offset from UTC, locale-independent formatting, header
// folding and the removal of one header parameter. None of them keeps state.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "IdException.h"
#include "IdGlobal.h"

ID_DECLARE_EXCEPTION(EIdFailedToRetreiveTimeZoneInfo, EIdException,
                     "Failed attempting to retrieve time zone information.");

// One argument of FormatInvariant: a text or a whole number.
using TIdFormatArg = std::variant<std::string, int64_t>;

// Formats with fixed, locale-independent settings. Understands "%%" and the
// conversions d (whole number), s (text), x (hexadecimal), each as
// "%" ["-"] [width] ["." precision] letter. For d and x the precision is the least number of
// digits, padded with zeros; for s it is the most characters taken.
// Raises EIdException "Format '<format>' invalid or incompatible with
// argument" for an unknown conversion, a missing argument or one of the
// wrong kind.
std::string FormatInvariant(const std::string& format, std::initializer_list<TIdFormatArg> args);

// "Sat, 5 Dec 2009 14:03:07 +0100": the given local date and time followed by
// the offset of local time from UTC in force now. Raises what LocalUtcOffset
// raises, and EIdException for a date-time outside years 1 to 9999.
std::string FormatMailDate(TDateTime localDateTime, bool gmt = false);

// A sign and the hours and minutes of the offset, two digits each ("+0100",
// "-0530"); "GMT" for an offset of exactly 0 when `gmt` is set.
std::string FormatZoneOffset(TDateTime offset, bool gmt);

// The current offset of local time from UTC, positive east of Greenwich, from
// the C library's time-zone information. Raises EIdFailedToRetreiveTimeZoneInfo
// when that cannot be read.
TDateTime LocalUtcOffset();

// The offset for a bias in minutes (UTC = local time + bias): -60 gives one
// hour, 300 gives minus five hours.
TDateTime UtcOffsetFromBias(int biasMinutes);

// Inserts `breakText` into `line` so that its pieces stay within
// `maxColumn` characters where possible: a break goes after the last of
// `breakChars` before the column passes `maxColumn`, never inside double
// quotes; a break text already in the line counts as a break.
std::string FoldHeaderText(const std::string& line, const std::string& breakText, const std::string& breakChars,
                           int maxColumn);

// The header value without the named parameter ("text/plain; charset=x",
// "charset" gives "text/plain").
std::string RemoveHeaderParameter(const std::string& value, const std::string& parameter);
