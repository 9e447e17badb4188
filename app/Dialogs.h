#pragma once
// Everything the main window asks of the user or of the desktop goes through
// this interface: input dialogs, message boxes, the open-file dialog and the
// desktop's "open" of a link. The program uses TQtDialogs; tests answer with
// their own.
#include <QString>
#include <QStringList>

class QWidget;

// The settings of an open-file dialog.
struct TOpenDialogSettings {
    QString Title;
    QString Filter;        // "Name (*.ext)|*.ext", one filter
    bool AllowMultiSelect = false;
    bool HideReadOnly = true;
    bool Resizable = true;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Shows an input dialog with the caption, the prompt and `value` in its
    // entry field. True and the entered text in `value` when the user
    // confirms; false (and `value` unchanged) when the user cancels.
    virtual bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) = 0;

    // A message box with the application title as caption and one OK button.
    // Line breaks in `text` are CR LF.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;

    // Shows the open-file dialog. True and the chosen files' full paths, in
    // the dialog's order, when the user confirms; false when the user cancels.
    virtual bool OpenFiles(QWidget* parent, const TOpenDialogSettings& settings, QStringList& files) = 0;

    // The desktop's "open" of a link ("mailto:...", "http://..."), with the
    // program associated with its scheme. The result is not looked at.
    virtual void ShellOpen(const QString& link) = 0;
};

// The real dialogs of the desktop.
class TQtDialogs : public TDialogs {
public:
    bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    bool OpenFiles(QWidget* parent, const TOpenDialogSettings& settings, QStringList& files) override;
    void ShellOpen(const QString& link) override;
};
