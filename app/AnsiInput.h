#pragma once
// Input widgets that let in only what the ANSI code page can hold, and hand
// their text over as ANSI text.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QValidator>
#include <string>

// Accepts a text only when every character can be held by the code page.
class TAnsiValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// A one-line edit holding ANSI text. A typed or pasted character that the
// code page cannot hold is refused, and inputRejected() is emitted.
class TAnsiEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TAnsiEdit(QWidget* parent = nullptr);
    std::string Text() const;
    void SetText(const std::string& ansi);
    // Shows every character as `passwordChar`.
    void SetPasswordChar(QChar passwordChar);
};

// A multi-line text field holding ANSI text whose lines are separated by
// CR LF. Refuses what the code page cannot hold, like TAnsiEdit, and emits
// inputRejected().
class TAnsiMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TAnsiMemo(QWidget* parent = nullptr);
    // The whole text, lines separated by CR LF, nothing added at the end.
    std::string Text() const;
    // `ansi`'s lines may end with CR LF, lone CR or lone LF.
    void SetText(const std::string& ansi);

signals:
    void inputRejected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

// Draws the password character of line edits as the given character, with
// no delay before a typed character is masked.
class TPasswordCharStyle : public QProxyStyle {
public:
    // `base` (owned) draws everything else.
    TPasswordCharStyle(QChar passwordChar, QStyle* base) : QProxyStyle(base), fPasswordChar(passwordChar) {}
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    QChar fPasswordChar;
};
