/*
 * Thin wrappers that convert between QString and ANSI std::string through IdGlobal's AnsiToUtf16
 * and Utf16ToAnsi, with the QChar and char16_t buffers reinterpreted in place.
 */
#include "AnsiText.h"

#include "IdGlobal.h"

namespace AnsiText {

QString ToQString(const std::string& ansi)
{
    const std::u16string out = AnsiToUtf16(ansi);
    return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(out.size()));
}

bool FromQString(const QString& text, std::string& ansi)
{
    const std::u16string utf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    // On failure the output is cleared, so a partial conversion never reaches the caller.
    if (Utf16ToAnsi(utf16, ansi)) return true;
    ansi.clear();
    return false;
}

bool Representable(const QString& text)
{
    std::string ignored;
    return FromQString(text, ignored);
}

std::string ForMessage(const QString& text)
{
    std::string out;
    // Whole-text conversion is tried first. Only when it fails is each QChar converted alone, with
    // "?" put in for any that fail.
    if (FromQString(text, out)) return out;
    out.clear();
    for (const QChar ch : text) {
        std::string one;
        out += FromQString(QString(ch), one) ? one : std::string("?");
    }
    return out;
}

}  // namespace AnsiText
