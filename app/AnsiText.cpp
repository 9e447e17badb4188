#include "AnsiText.h"

#include "IdGlobal.h"

namespace AnsiText {

QString ToQString(const std::string& ansi)
{
    std::u16string out = AnsiToUtf16(ansi);
    if (out.size() == ansi.size()) return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(out.size()));
    // A byte the code page leaves undefined stopped the conversion: in a
    // single-byte code page the converted prefix has one character per byte,
    // so the stop is at out.size(). Keep the byte's number and go on.
    std::u16string all;
    all.reserve(ansi.size());
    size_t pos = 0;
    while (pos < ansi.size()) {
        const std::u16string part = AnsiToUtf16(ansi.substr(pos));
        all += part;
        pos += part.size();
        if (pos < ansi.size()) all.push_back(static_cast<char16_t>(static_cast<uint8_t>(ansi[pos++])));
    }
    return QString(reinterpret_cast<const QChar*>(all.data()), static_cast<qsizetype>(all.size()));
}

namespace {
// The byte that an undefined-byte character of ToQString stands for, or -1.
int UndefinedByte(char16_t c)
{
    if (c < 0x80 || c > 0xFF) return -1;
    const std::string byte(1, static_cast<char>(c));
    return AnsiToUtf16(byte).empty() ? static_cast<int>(c) : -1;
}
}  // namespace

bool FromQString(const QString& text, std::string& ansi)
{
    ansi.clear();
    const std::u16string utf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    std::string out;
    if (Utf16ToAnsi(utf16, out) && out.size() == utf16.size()) {
        ansi = std::move(out);
        return true;
    }
    std::string all;
    all.reserve(utf16.size());
    size_t pos = 0;
    while (pos < utf16.size()) {
        std::string part;
        const bool ok = Utf16ToAnsi(utf16.substr(pos), part);
        all += part;
        pos += part.size();
        if (ok && pos >= utf16.size()) break;
        if (pos >= utf16.size()) return false;
        const int byte = UndefinedByte(utf16[pos]);
        if (byte < 0) return false;
        all.push_back(static_cast<char>(byte));
        ++pos;
    }
    ansi = std::move(all);
    return true;
}

bool Representable(const QString& text)
{
    std::string ignored;
    return FromQString(text, ignored);
}

std::string ForMessage(const QString& text)
{
    std::string out;
    if (FromQString(text, out)) return out;
    out.clear();
    for (const QChar ch : text) {
        std::string one;
        out += FromQString(QString(ch), one) ? one : std::string("?");
    }
    return out;
}

}  // namespace AnsiText
