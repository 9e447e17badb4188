#pragma once
// Shared pieces of the window's tests: a registry of test classes, dialogs
// that answer from a script, a scratch program folder, and byte helpers.
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "IdGlobal.h"

// ---- registry ---------------------------------------------------------------

using TTestFactory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, TTestFactory>& TestClasses();

template <typename T>
struct TRegisterTest {
    explicit TRegisterTest(const char* name) { TestClasses()[name] = [] { return std::make_unique<T>(); }; }
};
#define LEVKAR_APP_TEST(Class) static TRegisterTest<Class> register##Class(#Class)

// ---- dialogs ------------------------------------------------------------------

class TFakeDialogs : public TDialogs {
public:
    struct TQuery {
        QString Caption, Prompt, Initial;
    };
    // Answers of the coming input dialogs, in order; nullopt cancels.
    std::deque<std::optional<QString>> InputAnswers;
    std::vector<TQuery> Queries;
    // Answers of the coming open-file dialogs; nullopt cancels.
    std::deque<std::optional<QStringList>> OpenAnswers;
    std::vector<TOpenDialogSettings> OpenSettings;
    QStringList Messages;
    QStringList Links;

    bool InputQuery(QWidget*, const QString& caption, const QString& prompt, QString& value) override;
    void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
    bool OpenFiles(QWidget*, const TOpenDialogSettings& settings, QStringList& files) override;
    void ShellOpen(const QString& link) override { Links << link; }
};

// ---- files --------------------------------------------------------------------

// A scratch program folder, removed afterwards.
class TProgramFolder {
public:
    TProgramFolder() { fDir.setAutoRemove(true); }
    std::string Path() const { return fDir.path().toStdString(); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    QStringList Names() const;

private:
    QTemporaryDir fDir;
};

// Types the text into the widget key by key (any characters, unlike
// QTest::keyClicks).
void TypeText(QWidget* widget, const QString& text);

// windows-1250 bytes of a UTF-8 literal.
inline std::string Cp(const std::string& utf8) { return Utf8ToAnsiStrict(utf8); }

// ---- the window ---------------------------------------------------------------

#include "MainWindow.h"

// A main window over a scratch program folder, with scripted dialogs.
struct TWindowFixture {
    TProgramFolder Folder;
    TFakeDialogs Dialogs;
    std::unique_ptr<TfrmMain> Window;

    // Builds and shows the window (reading the folder's state files).
    TfrmMain& Start();
    // Destroys the window (nothing is saved) and starts a new one.
    TfrmMain& Restart();
    // The entries of a list, as UTF-8 for readable comparisons.
    static QStringList Entries(const TListBox& list);
};
