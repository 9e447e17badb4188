#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Levkar Lite"));
    TfrmMain window;
    window.show();
    return QApplication::exec();
}
