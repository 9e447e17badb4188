#include "IdGlobal.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "IdException.h"

void CheckEncoding(int enc)
{
    if (enc != enc8Bit && enc != encUTF8) throw EIdException("No encoding specified.");
}

TIdBytes ToBytes(const std::string& text, int enc)
{
    CheckEncoding(enc);
    if (enc == encUTF8) {
        const std::string utf8 = AnsiToUtf8(text);
        return TIdBytes(utf8.begin(), utf8.end());
    }
    return TIdBytes(text.begin(), text.end());
}

std::string BytesToString(const TIdBytes& bytes, size_t start, size_t count, int enc)
{
    CheckEncoding(enc);
    if (start >= bytes.size()) return {};
    count = std::min(count, bytes.size() - start);
    std::string raw(reinterpret_cast<const char*>(bytes.data()) + start, count);
    if (enc == encUTF8) {
        std::string out;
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

bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && UpperCase(a) == UpperCase(b); }

bool StartsText(const std::string& prefix, const std::string& s)
{
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

// ---- code page ------------------------------------------------------------

namespace {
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
    case 65001: return "utf-8";
    default:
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
    iconv_t cd = iconv_open(IconvName(to).c_str(), IconvName(from).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool ok = true;
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char chunk[4096];
    while (true) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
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
        if (errno == E2BIG) continue;
        ok = false;  // EILSEQ or EINVAL: not convertible
        break;
    }
    iconv_close(cd);
    return ok;
}

std::string AnsiToUtf8(const std::string& ansi)
{
    std::string out;
    ConvertCharset(AnsiCodePageName(), "UTF-8", ansi, out);
    return out;
}

bool Utf8ToAnsi(const std::string& utf8, std::string& out)
{
    return ConvertCharset("UTF-8", AnsiCodePageName(), utf8, out);
}

std::string Utf8ToAnsiStrict(const std::string& utf8)
{
    std::string out;
    if (Utf8ToAnsi(utf8, out)) return out;
    // Find the first offending character to name it.
    std::string done;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t len = 1;
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        const std::string ch = utf8.substr(i, len);
        std::string conv;
        if (!Utf8ToAnsi(ch, conv))
            throw EIdException("The character \"" + ch + "\" cannot be written in " + AnsiCodePageName() + ".");
        i += len;
    }
    throw EIdException("The text is not valid UTF-8.");
}

std::u16string AnsiToUtf16(const std::string& ansi)
{
    std::string raw;
    ConvertCharset(AnsiCodePageName(), "UTF-16LE", ansi, raw);
    std::u16string out(raw.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
    return out;
}

bool Utf16ToAnsi(const std::u16string& utf16, std::string& out)
{
    std::string raw(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        raw[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        raw[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    return ConvertCharset("UTF-16LE", AnsiCodePageName(), raw, out);
}

bool TryStrToInt(const std::string& s, int32_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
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
    return TryStrToInt(s, v) ? v : defaultValue;
}
