/*
 * Implements the shared test support. It holds the registry of test classes, the scripted dialog
 * fakes, key-by-key typing, file access in the scratch folder, the runner's main and the
 * main-window fixture. main runs every registered class in name order, or only the class named by
 * a first argument that is not an option. It hands the remaining arguments to QTest::qExec.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

// A function-local static is built on first use, so registrations made by static objects in other
// files cannot run before the map exists.
std::map<std::string, TTestFactory>& TestClasses()
{
    static std::map<std::string, TTestFactory> classes;
    return classes;
}

// Records caption, prompt and the incoming value, then uses up one scripted answer. A nullopt
// answer cancels and leaves the value as it was. An empty queue also cancels and uses up nothing.
bool TFakeDialogs::InputQuery(QWidget*, const QString& caption, const QString& prompt, QString& value)
{
    Queries.push_back({caption, prompt, value});
    if (InputAnswers.empty()) return false;
    const bool confirmed = InputAnswers.front().has_value();
    if (confirmed) value = InputAnswers.front().value();
    InputAnswers.pop_front();
    return confirmed;
}

bool TFakeDialogs::OpenFiles(QWidget*, const TOpenDialogSettings& settings, QStringList& files)
{
    // Works like InputQuery: the settings are recorded even when the answer cancels.
    OpenSettings.push_back(settings);
    if (OpenAnswers.empty()) return false;
    const bool confirmed = OpenAnswers.front().has_value();
    if (confirmed) files = OpenAnswers.front().value();
    OpenAnswers.pop_front();
    return confirmed;
}

void TypeText(QWidget* widget, const QString& text)
{
    // Each character goes as a click whose key code is its upper-case code point and whose text is
    // the character itself, so any character can be typed.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}

void TProgramFolder::Write(const std::string& name, const std::string& bytes) const
{
    QFile f(QString::fromStdString(File(name)));
    // qFatal ends the whole run, since the test cannot continue without its input file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", name.c_str());
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string TProgramFolder::Read(const std::string& name) const
{
    QFile f(QString::fromStdString(File(name)));
    // An absent file reads as the marker text, so a comparison shows it plainly instead of failing
    // here.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

bool TProgramFolder::Exists(const std::string& name) const { return QFile::exists(QString::fromStdString(File(name))); }

QStringList TProgramFolder::Names() const
{
    // Hidden and System are included so dot files show up too; the list is sorted by name.
    return QDir(QString::fromStdString(Path())).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Runs every test class, or the one named by the first argument (further
// arguments go to Qt Test).
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Levkar Lite"));
    std::vector<char*> args{argv[0]};
    std::string only;
    // A first argument starting with '-' is a Qt Test option, so in that case no class is singled
    // out and all arguments are passed on.
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    } else {
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    }
    if (!only.empty() && !TestClasses().count(only)) {
        fprintf(stderr, "no test class %s\n", only.c_str());
        // Exit code 2 tells an unknown class name apart from failing tests.
        return 2;
    }
    int failed = 0;
    for (const auto& [name, make] : TestClasses()) {
        if (!only.empty() && name != only) continue;
        const std::unique_ptr<QObject> test = make();
        // qExec returns non-zero when tests fail; the sum gives 0 only if every class passed.
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failed == 0 ? 0 : 1;
}

TfrmMain& TWindowFixture::Start()
{
    Window = std::make_unique<TfrmMain>(Folder.Path(), Dialogs);
    Window->show();
    // A window that never gets exposed only warns, and the test goes on.
    if (!QTest::qWaitForWindowExposed(Window.get())) qWarning("window not exposed");
    return *Window;
}

TfrmMain& TWindowFixture::Restart()
{
    // The old window is destroyed first, so nothing of it is left when the new one reads the
    // folder.
    Window.reset();
    return Start();
}

QStringList TWindowFixture::Entries(const TListBox& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i) entries << list.item(i)->text();
    return entries;
}
