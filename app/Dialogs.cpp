/*
 * Qt implementation of TDialogs. Each call builds a modal dialog on the stack, runs exec(), and
 * copies the result back into the caller's reference arguments only when the user accepts.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>
#include <limits>

#include "AnsiInput.h"

namespace {

// "Description (*.*)|*.*" in Qt's form. "*.*" means every file, also one
// without an extension.
QStringList QtNameFilters(const QString& filter)
{
    // The filter alternates description and pattern list separated by '|'. An unpaired last part
    // is dropped. For example, "Minden fájl (*.*)|*.*" becomes "Minden fájl (*)".
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // A trailing "(...)" is removed from the description because Qt's form appends its own
        // pattern list in parentheses.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
    }
    return result;
}

}  // namespace

bool TQtDialogs::InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setMinimumWidth(360);
    // Only what the code page can hold may be entered, and a long entry
    // comes back whole.
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        // The validator is parented to the edit and is deleted with the dialog. When no QLineEdit
        // is found, the input goes unfiltered.
        edit->setValidator(new TAnsiValidator(edit));
        edit->setMaxLength(std::numeric_limits<int>::max());
    }
    dialog.setTextValue(value);
    // On cancel, value is left untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.textValue();
    return true;
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    // Plain-text format keeps '<' and '&' in the message from being read as markup. QMessageBox
    // breaks lines at LF, so CR LF is reduced to LF.
    box.setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool TQtDialogs::OpenFiles(QWidget* parent, const TOpenDialogSettings& settings, QStringList& files)
{
    QFileDialog dialog(parent, settings.Title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // HideReadOnly in the settings is not read here.
    dialog.setFileMode(settings.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(settings.Filter));
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setSizeGripEnabled(settings.Resizable);
    if (dialog.exec() != QDialog::Accepted) return false;
    // selectedFiles() returns absolute paths.
    files = dialog.selectedFiles();
    return true;
}

void TQtDialogs::ShellOpen(const QString& link)
{
    QDesktopServices::openUrl(QUrl(link));
}
