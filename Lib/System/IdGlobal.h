#pragma once
// Shared types and helpers: byte arrays, the text-encoding selector, the ANSI
// code page setting and its conversions, trimming.
#include <cstdint>
#include <string>
#include <vector>

using TIdBytes = std::vector<uint8_t>;

// Selector passed to every operation that turns text into bytes or back.
enum TIdTextEncoding : int {
    encNone = 0,  // refused
    enc8Bit = 1,  // one byte per character, unchanged
    encUTF8 = 2,  // the ANSI text converted to UTF-8
};

// Raises EIdException "No encoding specified." for encNone and any unknown value.
void CheckEncoding(int enc);
TIdBytes ToBytes(const std::string& text, int enc = enc8Bit);
std::string BytesToString(const TIdBytes& bytes, int enc = enc8Bit);
std::string BytesToString(const TIdBytes& bytes, size_t start, size_t count, int enc = enc8Bit);
void AppendBytes(TIdBytes& dest, const TIdBytes& src);
void AppendString(TIdBytes& dest, const std::string& text);

// Trimming removes every character with a code of 32 or less.
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);

// Letter-case helpers over ASCII letters only (protocol keywords).
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);
bool StartsText(const std::string& prefix, const std::string& s);

// ---- The ANSI code page -------------------------------------------------
// The single code page in which all text of the program is held.
// windows-1250 for this program; a setting so that other code pages can be
// exercised.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
// The charset name of the code page as used in MIME ("windows-1250").
std::string AnsiCodePageName();
// True when the byte starts a two-byte character in the ANSI code page
// (never for the single-byte code pages).
bool IsLeadByte(uint8_t c);

// Conversions between the ANSI code page and Unicode, through iconv.
std::string AnsiToUtf8(const std::string& ansi);
// False when a character cannot be held by the code page or the input is not
// valid UTF-8; `out` then holds the text up to that point.
bool Utf8ToAnsi(const std::string& utf8, std::string& out);
// Like Utf8ToAnsi but raises EIdException naming the first character that the
// code page cannot hold.
std::string Utf8ToAnsiStrict(const std::string& utf8);
std::u16string AnsiToUtf16(const std::string& ansi);
bool Utf16ToAnsi(const std::u16string& utf16, std::string& out);
// Appends the UTF-8 form of one Unicode character.
void AppendUtf8(std::string& out, char32_t u);
// Converts between any two charsets that iconv knows; false when the input
// cannot be converted whole.
bool ConvertCharset(const std::string& from, const std::string& to, const std::string& in,
                    std::string& out);

// ---- Numbers in text ------------------------------------------------------
// A decimal integer: an optional sign and one or more digits, nothing else,
// within the signed 32-bit range.
bool TryStrToInt(const std::string& s, int32_t& value);
int32_t StrToIntDef(const std::string& s, int32_t defaultValue);

// ---- Date and time --------------------------------------------------------
// A date and time: whole days since 30 December 1899, the time of day as the
// fraction (0.5 is noon). Differences and offsets use the same unit (one hour
// is 1/24).
using TDateTime = double;

struct TIdDateTimeParts {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
    int DayOfWeek = 0;  // 1 = Sunday ... 7 = Saturday
};

// The current local date and time.
TDateTime Now();
// Raises EIdException "Invalid date-time value." for a field out of range
// (years 1 to 9999).
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
// Splits a value to the nearest millisecond. Raises EIdException
// "Invalid date-time value." for a value outside years 1 to 9999 (or not a number).
TIdDateTimeParts DecodeDateTime(TDateTime value);
