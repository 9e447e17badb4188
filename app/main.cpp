// Levkar Lite: start-up.
#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "Dialogs.h"
#include "MainWindow.h"
#include "OneInstance.h"

namespace {
// A light, cool palette for the window.
QPalette LevkarPalette()
{
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, QColor(0xed, 0xf1, 0xf6));
    p.setColor(QPalette::Button, QColor(0xe6, 0xeb, 0xf2));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf4, 0xf7, 0xfb));
    p.setColor(QPalette::Highlight, QColor(0x33, 0x74, 0xc4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xfd, 0xe8));
    p.setColor(QPalette::ToolTipText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::WindowText, QColor(0x1e, 0x29, 0x36));
    p.setColor(QPalette::Text, QColor(0x10, 0x10, 0x10));
    return p;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application title: the task bar's text and the message boxes' caption.
    QApplication::setApplicationName(QStringLiteral("Levkar Lite"));

    // One copy per program folder: a second start ends here, shows nothing
    // and reads no state file.
    const std::string programFolder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const std::string executable = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    TOneInstance oneInstance(programFolder, executable);
    if (!oneInstance.Acquired()) return 0;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(LevkarPalette());
    TQtDialogs dialogs;
    TfrmMain frmMain(programFolder, dialogs);
    frmMain.show();
    return QApplication::exec();
}
