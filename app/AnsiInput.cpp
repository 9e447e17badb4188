/*
 * Qt input widgets that hold only text the ANSI code page can represent. TAnsiEdit filters its
 * input through TAnsiValidator. TAnsiMemo checks every key press, input-method commit and paste
 * itself, and emits inputRejected. Both convert their contents through AnsiText in both
 * directions. TPasswordCharStyle is a proxy style that SetPasswordChar installs to choose the mask
 * character.
 */
#include "AnsiInput.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyleFactory>
#include <QTextBlock>
#include <limits>

#include "AnsiText.h"

QValidator::State TAnsiValidator::validate(QString& input, int&) const
{
    // Any character the code page cannot hold makes the whole input Invalid, so QLineEdit refuses
    // the edit and emits its own inputRejected.
    return AnsiText::Representable(input) ? Acceptable : Invalid;
}

TAnsiEdit::TAnsiEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new TAnsiValidator(this));
    // No length limit: a longer text loaded or typed must not be cut short.
    setMaxLength(std::numeric_limits<int>::max());
}

std::string TAnsiEdit::Text() const
{
    std::string ansi;
    // The result is ignored. If conversion failed, ansi would be left empty.
    AnsiText::FromQString(text(), ansi);  // the validator let in nothing else
    return ansi;
}

void TAnsiEdit::SetText(const std::string& ansi) { setText(AnsiText::ToQString(ansi)); }

void TAnsiEdit::SetPasswordChar(QChar passwordChar)
{
    // A fresh copy of the application's current style, by name, becomes the base drawn for
    // everything except the password hints. The style is parented to the edit so that it is
    // deleted with it.
    auto* style = new TPasswordCharStyle(passwordChar, QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    setStyle(style);
    setEchoMode(QLineEdit::Password);
}

TAnsiMemo::TAnsiMemo(QWidget* parent) : QPlainTextEdit(parent) {}

std::string TAnsiMemo::Text() const
{
    // The raw text keeps no-break spaces (the plain text turns them into
    // spaces); blocks are separated by U+2029, soft breaks are U+2028.
    QString raw = document()->toRawText();
    // The reserve adds room for one extra byte per 16 characters, because each separator grows
    // into two characters; for example, 32 raw characters reserve 34.
    QString text;
    text.reserve(raw.size() + raw.size() / 16);
    for (const QChar ch : raw) {
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) text += QStringLiteral("\r\n");
        else if (ch.unicode() == 0xFDD0 || ch.unicode() == 0xFDD1) continue;  // frame marks
        else text += ch;
    }
    std::string ansi;
    AnsiText::FromQString(text, ansi);
    return ansi;
}

void TAnsiMemo::SetText(const std::string& ansi) { setPlainText(AnsiText::ToQString(ansi)); }

void TAnsiMemo::keyPressEvent(QKeyEvent* event)
{
    // Keys with no text, such as arrows or Ctrl shortcuts, pass through unchecked. Accepting the
    // event stops it from reaching the base class and from propagating.
    if (!event->text().isEmpty() && !AnsiText::Representable(event->text())) {
        emit inputRejected();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TAnsiMemo::inputMethodEvent(QInputMethodEvent* event)
{
    // Only the commit string is checked; preedit text that is still being composed is not
    // inserted.
    if (!AnsiText::Representable(event->commitString())) {
        emit inputRejected();
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void TAnsiMemo::insertFromMimeData(const QMimeData* source)
{
    // A null source or data without text goes to the base class unchecked.
    if (source && source->hasText() && !AnsiText::Representable(source->text())) {
        emit inputRejected();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

int TPasswordCharStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const
{
    // The mask delay of 0 hides each typed character at once instead of briefly showing it.
    if (hint == SH_LineEdit_PasswordCharacter) return fPasswordChar.unicode();
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
