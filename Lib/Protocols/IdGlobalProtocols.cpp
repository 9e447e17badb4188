#include "IdGlobalProtocols.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void FormatError(const std::string& format)
{
    throw EIdException("Format '" + format + "' invalid or incompatible with argument");
}

// Pads with blanks to `width`, on the right when `left` is set and on the left otherwise; longer
// text stays whole.
std::string Pad(std::string text, size_t width, bool left)
{
    if (text.size() < width) {
        if (left) text.append(width - text.size(), ' ');
        else text.insert(0, width - text.size(), ' ');
    }
    return text;
}

std::string Digits(uint64_t v, unsigned base)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A do-while, so zero still yields "0". Each digit goes in front, so 255 in base 16 gives
    // "FF".
    do {
        out.insert(out.begin(), kHex[v % base]);
        v /= base;
    } while (v);
    return out;
}

}  // namespace

std::string FormatInvariant(const std::string& format, std::initializer_list<TIdFormatArg> args)
{
    std::string out;
    auto arg = args.begin();
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        const char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < n && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false;
        if (i < n && format[i] == '-') {
            left = true;
            ++i;
        }
        // Accumulation stops once the width reaches 10000, so six or more digits leave a digit to
        // be read as the conversion letter, which raises.
        size_t width = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9' && width < 10000) width = width * 10 + (format[i++] - '0');
        bool hasPrecision = false;
        size_t precision = 0;
        if (i < n && format[i] == '.') {
            hasPrecision = true;
            ++i;
            while (i < n && format[i] >= '0' && format[i] <= '9' && precision < 10000)
                precision = precision * 10 + (format[i++] - '0');
        }
        if (i >= n || arg == args.end()) FormatError(format);
        const char kind = static_cast<char>(format[i++] | 0x20);  // letters in either case
        std::string piece;
        if (kind == 'd' || kind == 'x') {
            const auto* v = std::get_if<int64_t>(&*arg);
            if (!v) FormatError(format);
            const bool negative = *v < 0;
            // Unsigned subtraction gives the magnitude even of the most negative int64_t.
            // Hexadecimal then takes the raw bits, so -1 prints as FFFFFFFFFFFFFFFF. Decimal adds
            // the sign after zero padding, so "%.3d" with -5 gives "-005".
            const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(*v) : static_cast<uint64_t>(*v);
            piece = Digits(kind == 'x' ? static_cast<uint64_t>(*v) : magnitude, kind == 'x' ? 16 : 10);
            if (hasPrecision && piece.size() < precision) piece.insert(0, precision - piece.size(), '0');
            if (kind == 'd' && negative) piece.insert(0, 1, '-');
        } else if (kind == 's') {
            const auto* v = std::get_if<std::string>(&*arg);
            if (!v) FormatError(format);
            piece = hasPrecision ? v->substr(0, precision) : *v;
        } else {
            FormatError(format);
        }
        ++arg;
        out += Pad(std::move(piece), width, left);
    }
    return out;
}

TDateTime UtcOffsetFromBias(int biasMinutes)
{
    const int magnitude = std::abs(biasMinutes);
    // Hours and leftover minutes become fractions of a day, so 330 gives 5/24 + 30/1440; a
    // positive bias flips the sign.
    const TDateTime offset = (magnitude / 60) / 24.0 + (magnitude % 60) / 1440.0;
    return biasMinutes > 0 ? -offset : offset;
}

TDateTime LocalUtcOffset()
{
    // The C library folds the standard and daylight rules into the offset in
    // force at the given moment.
    const time_t now = time(nullptr);
    tm local{};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) throw EIdFailedToRetreiveTimeZoneInfo();
    // tm_gmtoff is seconds east of UTC, so 3600 becomes a bias of -60 and then an offset of plus
    // one hour.
    const long bias = -local.tm_gmtoff / 60;
    return UtcOffsetFromBias(static_cast<int>(bias));
}

std::string FormatZoneOffset(TDateTime offset, bool gmt)
{
    if (offset == 0 && gmt) return "GMT";
    const int64_t minutes = std::llround(std::fabs(offset) * 1440.0);
    // The leading blank holds the sign's place and is overwritten next. In "%0.2d" the 0 is read
    // as width zero and .2 as two digits, so 330 minutes gives " 0530", then "-0530".
    std::string r = FormatInvariant(" %0.2d%0.2d", {minutes / 60, minutes % 60});
    r[0] = offset >= 0 ? '+' : '-';
    return r;
}

std::string FormatMailDate(TDateTime localDateTime, bool gmt)
{
    const TIdDateTimeParts d = DecodeDateTime(localDateTime);
    const std::string time = FormatInvariant("%.2d:%.2d:%.2d", {int64_t{d.Hour}, int64_t{d.Minute}, int64_t{d.Second}});
    return FormatInvariant("%s, %d %s %d %s %s",
                           {std::string(kShortDayNames[d.DayOfWeek - 1]), int64_t{d.Day},
                            std::string(kShortMonthNames[d.Month - 1]), int64_t{d.Year}, time,
                            FormatZoneOffset(LocalUtcOffset(), gmt)});
}

std::string FoldHeaderText(const std::string& line, const std::string& breakText, const std::string& breakChars,
                           int maxColumn)
{
    // Positions count from 1 as in the description of the rules: T(p) is the
    // p-th character.
    const int64_t n = static_cast<int64_t>(line.size());
    const int64_t k = static_cast<int64_t>(breakText.size());
    auto T = [&](int64_t p) { return line[static_cast<size_t>(p - 1)]; };
    auto isBreakChar = [&](char x) { return breakChars.find(x) != std::string::npos; };
    auto piece = [&](int64_t from, int64_t to) {  // T[from..to], inclusive
        return to < from ? std::string() : line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
    };

    std::string out;
    // c is the column, p the position scanned, s the start of the unwritten piece and b the last
    // break position. b starts at 0, so no break can happen before one has been seen.
    int64_t c = 1, p = 1, s = 1, b = 0;
    bool quoted = false, existing = false;
    while (p <= n) {
        const char x = T(p);
        if (IsLeadByte(static_cast<uint8_t>(x))) {
            // The trail byte is passed over together with the lead byte.
            ++p;
            ++c;
        } else if (k > 0 && x == breakText[0]) {
            if (!quoted) {
                // Compared without regard to case. On a match p moves onto the break text's last
                // character, so the piece written ends with it.
                existing = p + k - 1 <= n && SameText(piece(p, p + k - 1), breakText);
                if (existing) {
                    p += k - 1;
                    b = p;
                }
            }
        } else if (isBreakChar(x)) {
            if (!quoted) b = p;
        } else if (x == '"') {
            quoted = !quoted;
        }
        ++p;
        ++c;
        // Breaks at once for an existing break text, or once the column passes maxColumn with a
        // break position after s. With none in reach, the piece stays longer than maxColumn.
        if (!quoted && (existing || (c > maxColumn && b > s))) {
            c = p - b;
            out += piece(s, b);
            if (x != '"') {
                while (p <= n && (isBreakChar(T(p)) || T(p) == '\r' || T(p) == '\n')) ++p;
                // The skipped break characters and line ends cannot cause another break, yet they
                // still open the next piece, since s restarts just after b.
                if (!existing && p < n) out += breakText;
            }
            ++b;
            s = b;
            existing = false;
        }
    }
    out += piece(s, n);
    return out;
}

std::string RemoveHeaderParameter(const std::string& value, const std::string& parameter)
{
    if (parameter.empty()) return value;
    const std::string upperValue = UpperCase(value);
    const size_t at = upperValue.find(UpperCase(parameter));
    if (at == std::string::npos) return value;
    std::string result = value.substr(0, at);
    bool quoted = false;
    for (size_t i = at; i < value.size(); ++i) {
        if (value[i] == '"') {
            quoted = !quoted;
        } else if (value[i] == ';' && !quoted) {
            // Drops the name through the next unquoted ';', so "a; charset=x; b=y" gives "a;
            // b=y".
            return result + value.substr(i + 1);
        }
    }
    // With no ';' after it, the parameter ran to the end: "text/plain; charset=x" leaves
    // "text/plain; ", which ends as "text/plain".
    result = Trim(result);
    if (!result.empty() && result.back() == ';') result.pop_back();
    return result;
}
