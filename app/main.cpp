// Levkar Lite: start-up.
#include <QApplication>
#include <QFile>
#include <QStyleFactory>

#include "Dialogs.h"
#include "MainWindow.h"
#include "OneInstance.h"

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
    TQtDialogs dialogs;
    TfrmMain frmMain(programFolder, dialogs);
    frmMain.show();
    return QApplication::exec();
}
