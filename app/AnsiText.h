#pragma once
// The one crossing between Qt's Unicode strings and the program's text, which
// is single-byte text in the ANSI code page (windows-1250) held in
// std::string. Every QString that reaches a file, a list entry or the wire
// comes through here, and so does every such text that reaches the screen.
#include <QString>
#include <string>

namespace AnsiText {

// The ANSI text as Unicode. Every byte gives one character: a byte that the
// code page leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98 in windows-1250)
// becomes the C1 control character of the same number, so that any file
// shows and saves back unchanged.
QString ToQString(const std::string& ansi);

// The Unicode text as ANSI text. False when a character cannot be held by the
// code page; `ansi` is then left empty. Never replaces a character by "?".
bool FromQString(const QString& text, std::string& ansi);

// True when every character of the text can be held by the code page.
bool Representable(const QString& text);

// For messages only (never for data): the text with every character that the
// code page cannot hold shown as "?".
std::string ForMessage(const QString& text);

}  // namespace AnsiText
