/*
 * Provides the library's text helpers: bytes and strings under an encoding selector, ASCII-only
 * case and trimming, the process-wide ANSI code page with its UTF-8 and UTF-16 conversions, strict
 * decimal parsing and TDateTime arithmetic. Multi-byte code pages go straight through iconv, while
 * single-byte ones go through a 256-entry table built once per code page. Every conversion reads
 * the code page when it is called, so SetAnsiCodePage takes effect on the next one. Dates are
 * counted in days from 1970, then shifted to TDateTime's day 0.
 */
#include "IdGlobal.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <ctime>

#include "IdException.h"

void CheckEncoding(int enc)
{
    if (enc != enc8Bit && enc != encUTF8) throw EIdException("No encoding specified.");
}

TIdBytes ToBytes(const std::string& text, int enc)
{
    CheckEncoding(enc);
    // With encUTF8 the text is taken as ANSI and converted first, so a non-ASCII character yields
    // several bytes.
    if (enc == encUTF8) {
        const std::string utf8 = AnsiToUtf8(text);
        return TIdBytes(utf8.begin(), utf8.end());
    }
    return TIdBytes(text.begin(), text.end());
}

std::string BytesToString(const TIdBytes& bytes, size_t start, size_t count, int enc)
{
    CheckEncoding(enc);
    // A start past the end gives an empty string instead of throwing, and count is clipped: with
    // size 10, start 8 and count 5, two bytes are copied.
    if (start >= bytes.size()) return {};
    count = std::min(count, bytes.size() - start);
    std::string raw(reinterpret_cast<const char*>(bytes.data()) + start, count);
    if (enc == encUTF8) {
        std::string out;
        // //TRANSLIT lets iconv approximate characters the code page lacks; the result flag is
        // ignored, so on failure the text converted so far is returned.
        ConvertCharset("UTF-8", AnsiCodePageName() + "//TRANSLIT", raw, out);
        return out;
    }
    return raw;
}

std::string BytesToString(const TIdBytes& bytes, int enc)
{
    return BytesToString(bytes, 0, bytes.size(), enc);
}

void AppendBytes(TIdBytes& dest, const TIdBytes& src) { dest.insert(dest.end(), src.begin(), src.end()); }

void AppendString(TIdBytes& dest, const std::string& text) { dest.insert(dest.end(), text.begin(), text.end()); }

std::string TrimLeft(const std::string& s)
{
    // The cast to uint8_t stops bytes 0x80 and above, which would be negative as signed char, from
    // counting as whitespace.
    size_t i = 0;
    while (i < s.size() && static_cast<uint8_t>(s[i]) <= 32) ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s)
{
    size_t n = s.size();
    while (n > 0 && static_cast<uint8_t>(s[n - 1]) <= 32) --n;
    return s.substr(0, n);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string UpperCase(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerCase(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Comparing sizes first avoids building two uppercase copies of strings that cannot match.
bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && UpperCase(a) == UpperCase(b); }

bool StartsText(const std::string& prefix, const std::string& s)
{
    // The size check keeps substr from reaching past the end of a shorter s.
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

// ---- code page ------------------------------------------------------------

namespace {
// Atomic so that one thread can switch the code page while others read it.
std::atomic<int> gAnsiCodePage{1250};
}

int AnsiCodePage() { return gAnsiCodePage.load(); }

void SetAnsiCodePage(int codePage) { gAnsiCodePage.store(codePage); }

std::string AnsiCodePageName()
{
    switch (const int cp = AnsiCodePage()) {
    case 874: return "windows-874";
    case 932: return "shift_jis";
    case 936: return "gb2312";
    case 949: return "ks_c_5601-1987";
    case 950: return "big5";
    case 20127: return "us-ascii";
    case 20866: return "koi8-r";
    case 65001: return "utf-8";
    default:
        // Code pages 28591 to 28599 map to their ISO 8859 part, so 28592 gives "iso-8859-2"; any
        // other number gives "windows-" plus the number, so 1252 gives "windows-1252".
        if (cp >= 28591 && cp <= 28599) return "iso-8859-" + std::to_string(cp - 28590);
        return "windows-" + std::to_string(cp);
    }
}

bool IsLeadByte(uint8_t c)
{
    switch (AnsiCodePage()) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
    }
}

namespace {
// iconv knows Microsoft's Korean code page under its own name.
std::string IconvName(const std::string& charset)
{
    if (SameText(charset, "ks_c_5601-1987")) return "CP949";
    return charset;
}
}  // namespace

bool ConvertCharset(const std::string& from, const std::string& to, const std::string& in, std::string& out)
{
    out.clear();
    // iconv_open takes the target first; an unknown name returns false with out left empty.
    iconv_t cd = iconv_open(IconvName(to).c_str(), IconvName(from).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool ok = true;
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char chunk[4096];
    while (true) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        // On empty input the null input pointer makes this a flush-only call, so empty input still
        // succeeds; otherwise iconv advances inPtr and inLeft itself.
        const size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        // Output is kept before the result is checked, so after a failure out holds everything
        // converted up to the bad input.
        out.append(chunk, sizeof chunk - outLeft);
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Flush any shift state.
                outPtr = chunk;
                outLeft = sizeof chunk;
                iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
                out.append(chunk, sizeof chunk - outLeft);
                break;
            }
            continue;
        }
        // E2BIG only means the 4096-byte chunk is full; it has been appended, and the loop carries
        // on with the rest.
        if (errno == E2BIG) continue;
        ok = false;  // EILSEQ or EINVAL: not convertible
        break;
    }
    iconv_close(cd);
    return ok;
}

namespace {
bool IsMultiByteCodePage(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 65001; }

// A single-byte code page as a table, built once per code page through
// iconv. A byte that the code page leaves undefined stands for the Unicode
// character of the same number (as the platform's own conversion does), so
// every byte string converts to Unicode and back unchanged.
struct TSingleByteTable {
    int codePage = 0;
    char32_t toUnicode[256] = {};
    std::unordered_map<char32_t, uint8_t> fromUnicode;
};

const TSingleByteTable& SingleByteTable()
{
    // One lock guards the cached table, which is rebuilt whenever the code page differs from the
    // one it was built for.
    static std::mutex lock;
    static std::unique_ptr<TSingleByteTable> table;
    std::lock_guard<std::mutex> guard(lock);
    const int cp = AnsiCodePage();
    if (!table || table->codePage != cp) {
        auto t = std::make_unique<TSingleByteTable>();
        t->codePage = cp;
        const std::string name = AnsiCodePageName();
        for (int b = 0; b < 256; ++b) {
            std::string out;
            char32_t u = static_cast<char32_t>(b);
            // A byte must decode to exactly one UTF-32LE character (4 bytes), or it keeps its own
            // value; 0x41 yields 41 00 00 00, assembled little-endian to U+0041.
            if (ConvertCharset(name, "UTF-32LE", std::string(1, static_cast<char>(b)), out) && out.size() == 4)
                u = static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 | static_cast<uint8_t>(out[2]) << 16 |
                    static_cast<char32_t>(static_cast<uint8_t>(out[3])) << 24;
            t->toUnicode[b] = u;
        }
        // Filling from 255 down means that when two bytes share a Unicode character, the lowest
        // byte is written last and wins the reverse mapping.
        for (int b = 255; b >= 0; --b) t->fromUnicode[t->toUnicode[b]] = static_cast<uint8_t>(b);
        table = std::move(t);
    }
    return *table;
}


// Decodes one UTF-8 character at `i`; false for a malformed sequence.
bool NextUtf8(const std::string& s, size_t& i, char32_t& u)
{
    const auto c = static_cast<uint8_t>(s[i]);
    int len = 0;
    // The lead byte sets the length and the payload bits; a stray continuation byte or a byte of
    // 0xF8 and above is rejected.
    if (c < 0x80) { u = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { u = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { u = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { u = c & 0x07; len = 4; }
    else return false;
    // A sequence cut off by the end of the string fails here, before any continuation byte is
    // read.
    if (i + static_cast<size_t>(len) > s.size()) return false;
    for (int k = 1; k < len; ++k) {
        const auto cc = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) return false;
        u = (u << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 gives 0, below the two-byte minimum 0x80), values past
    // U+10FFFF and surrogates; i moves only on success.
    if (u < kMin[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    i += static_cast<size_t>(len);
    return true;
}

// Maps Unicode characters to the single-byte code page; false at the first
// one it cannot hold.
template <typename Next>
bool UnicodeToSingleByte(Next next, std::string& out)
{
    const TSingleByteTable& t = SingleByteTable();
    out.clear();
    char32_t u = 0;
    bool ok = true;
    // next returns false at the end and clears ok on malformed input, so both bad input and an
    // unmappable character give false, with out holding the bytes made so far.
    while (next(u, ok)) {
        const auto it = t.fromUnicode.find(u);
        if (it == t.fromUnicode.end()) return false;
        out += static_cast<char>(it->second);
    }
    return ok;
}
}  // namespace

std::string AnsiToUtf8(const std::string& ansi)
{
    std::string out;
    // The iconv result is ignored, so unconvertible input yields only the text converted before
    // it.
    if (IsMultiByteCodePage(AnsiCodePage())) {
        ConvertCharset(AnsiCodePageName(), "UTF-8", ansi, out);
        return out;
    }
    const TSingleByteTable& t = SingleByteTable();
    out.reserve(ansi.size() * 2);
    // Every byte has a table entry, so this path cannot fail.
    for (const char c : ansi) AppendUtf8(out, t.toUnicode[static_cast<uint8_t>(c)]);
    return out;
}

bool Utf8ToAnsi(const std::string& utf8, std::string& out)
{
    if (IsMultiByteCodePage(AnsiCodePage())) return ConvertCharset("UTF-8", AnsiCodePageName(), utf8, out);
    size_t i = 0;
    return UnicodeToSingleByte(
        [&](char32_t& u, bool& ok) {
            if (i >= utf8.size()) return false;
            // The assignment yields false, so this also ends the loop.
            if (!NextUtf8(utf8, i, u)) return ok = false;
            return true;
        },
        out);
}

std::string Utf8ToAnsiStrict(const std::string& utf8)
{
    std::string out;
    if (Utf8ToAnsi(utf8, out)) return out;
    // Find the first offending character to name it.
    size_t i = 0;
    // Steps by the length the lead byte announces and converts each piece alone; a misplaced
    // continuation byte counts as length 1.
    while (i < utf8.size()) {
        size_t len = 1;
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        const std::string ch = utf8.substr(i, len);
        std::string conv;
        // Names the first piece that fails on its own, whether it is unmappable or malformed.
        if (!Utf8ToAnsi(ch, conv))
            throw EIdException("The character \"" + ch + "\" cannot be written in " + AnsiCodePageName() + ".");
        i += len;
    }
    // Reached only when no single piece fails on its own.
    throw EIdException("The text is not valid UTF-8.");
}

std::u16string AnsiToUtf16(const std::string& ansi)
{
    std::u16string out;
    if (IsMultiByteCodePage(AnsiCodePage())) {
        std::string raw;
        ConvertCharset(AnsiCodePageName(), "UTF-16LE", ansi, raw);
        // Two bytes make one code unit, low byte first; an odd trailing byte is dropped.
        out.resize(raw.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        return out;
    }
    const TSingleByteTable& t = SingleByteTable();
    out.reserve(ansi.size());
    for (const char c : ansi) out += static_cast<char16_t>(t.toUnicode[static_cast<uint8_t>(c)]);  // all in the BMP
    return out;
}

bool Utf16ToAnsi(const std::u16string& utf16, std::string& out)
{
    if (IsMultiByteCodePage(AnsiCodePage())) {
        std::string raw(utf16.size() * 2, '\0');
        for (size_t i = 0; i < utf16.size(); ++i) {
            // Low byte first, to match the UTF-16LE name given to iconv.
            raw[2 * i] = static_cast<char>(utf16[i] & 0xFF);
            raw[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
        }
        return ConvertCharset("UTF-16LE", AnsiCodePageName(), raw, out);
    }
    size_t i = 0;
    return UnicodeToSingleByte(
        [&](char32_t& u, bool&) {
            // Code units go one by one, so a surrogate half finds no table entry and the
            // conversion fails there.
            if (i >= utf16.size()) return false;
            u = utf16[i++];
            return true;
        },
        out);
}

bool TryStrToInt(const std::string& s, int32_t& value)
{
    size_t i = 0;
    bool negative = false;
    // An empty string or a lone sign leaves i at the end, so it fails here.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Stopping one past INT32_MAX keeps long digit strings from overflowing and still admits
        // "-2147483648": 2147483648 passes here and becomes INT32_MIN, while "2147483648" fails
        // the check below.
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToIntDef(const std::string& s, int32_t defaultValue)
{
    int32_t v;
    // Any failure, surrounding spaces included, gives the default.
    return TryStrToInt(s, v) ? v : defaultValue;
}

// ---- date and time ----------------------------------------------------------

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Counting years from March puts the leap day at the end of the year, so earlier month offsets
    // never depend on the year.
    y -= m <= 2;
    // Eras are 400 years of 146097 days; the y - 399 makes the division round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // (153 * mp + 2) / 5 gives the days before month mp, with March as 0; January is mp 10, giving
    // 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 gives 584388 and doe gives 135080, summing to 719468, so the result is
    // 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    // Reverses DaysFromCivil's steps: era, then year of era, then day of the March-based year.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the previous March-based year, so one is added back.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30, day 0 of TDateTime, counted from 1970-01-01.
constexpr int64_t kDateTimeEpoch = -25569;
constexpr int64_t kMSecPerDay = 86400000;

[[noreturn]] void InvalidDateTime() { throw EIdException("Invalid date-time value."); }
}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The range checks come first, so kDays is never indexed out of range.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) InvalidDateTime();
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) InvalidDateTime();
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        InvalidDateTime();
    // Subtracting the negative epoch adds 25569, so 1970-01-01 12:00 encodes to 25569.5.
    const int64_t days = DaysFromCivil(year, month, day) - kDateTimeEpoch;
    const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
    return static_cast<double>(days) + static_cast<double>(ms) / kMSecPerDay;
}

TIdDateTimeParts DecodeDateTime(TDateTime value)
{
    // Years 1 to 9999 as day numbers.
    if (!(value >= -693594.0 && value < 2958466.0)) InvalidDateTime();
    int64_t days = static_cast<int64_t>(std::floor(value));
    // Rounding can reach a full day: 0.99999999999 gives 86400000 ms, which becomes 00:00:00.000
    // of the next day.
    int64_t ms = std::llround((value - static_cast<double>(days)) * kMSecPerDay);
    if (ms >= kMSecPerDay) {
        ++days;
        ms -= kMSecPerDay;
    }
    TIdDateTimeParts r;
    CivilFromDays(days + kDateTimeEpoch, r.Year, r.Month, r.Day);
    // Catches the last instant of 9999-12-31 rounding into year 10000.
    if (r.Year > 9999) InvalidDateTime();
    r.Hour = static_cast<int>(ms / 3600000);
    r.Minute = static_cast<int>(ms / 60000 % 60);
    r.Second = static_cast<int>(ms / 1000 % 60);
    r.MSec = static_cast<int>(ms % 1000);
    // Day 0 (1899-12-30) was a Saturday.
    r.DayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    return r;
}

TDateTime Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // A leap second reported as 60 is clamped, because EncodeDateTime accepts seconds 0 to 59
    // only.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000));
}

void AppendUtf8(std::string& out, char32_t u)
{
    // Encodes one to four bytes by range without checking the value; U+00E9 gives C3 A9 (0xC0 |
    // 0xE9 >> 6, then 0x80 | 0x29).
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}
