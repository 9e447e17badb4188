// One running copy per program folder; a lock that dies with its process.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "AppTestSupport.h"
#include "OneInstance.h"

namespace {

// A copy of the program in its own folder, so that the folder is the
// program folder.
struct TProgramCopy {
    TProgramFolder Folder;
    QString Executable;

    TProgramCopy()
    {
        Executable = QString::fromStdString(Folder.File("LevkarLite"));
        if (!QFile::copy(QStringLiteral(LEVKAR_APP_EXECUTABLE), Executable)) qFatal("cannot copy the program");
        QFile::setPermissions(Executable, QFile::permissions(Executable) | QFileDevice::ExeOwner);
    }

    std::unique_ptr<QProcess> Start() const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QDir::tempPath());
        // File permissions bind the copy even when the tests run as root.
        p->setChildProcessModifier([] {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        });
        p->start(Executable, {});
        return p;
    }

    // True when some copy holds the folder's lock.
    bool Locked() const { return !TOneInstance(Folder.Path(), Executable.toStdString()).Acquired(); }
};

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void secondHolderIsRefusedUntilTheFirstEnds()
    {
        TProgramFolder folder;
        auto first = std::make_unique<TOneInstance>(folder.Path(), "/nonexistent");
        QVERIFY(first->Acquired());
        QVERIFY(!TOneInstance(folder.Path(), "/nonexistent").Acquired());
        TProgramFolder other;
        QVERIFY(TOneInstance(other.Path(), "/nonexistent").Acquired());  // another folder is another program
        first.reset();
        QVERIFY(TOneInstance(folder.Path(), "/nonexistent").Acquired());
    }

    // The second copy ends at once with nothing shown and no state file read:
    // a state file that cannot be read would hold it in a message box.
    void secondStartEndsAtOnce()
    {
        TProgramCopy copy;
        auto first = copy.Start();
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(copy.Locked(), 20000);
        copy.Folder.Write("Subject.txt", "unreadable");
        QVERIFY(::chmod(copy.Folder.File("Subject.txt").c_str(), 0) == 0);

        auto second = copy.Start();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);  // the running copy goes on

        first->kill();
        QVERIFY(first->waitForFinished(20000));
    }

    void crashedCopyDoesNotBlockTheNextStart()
    {
        TProgramCopy copy;
        auto first = copy.Start();
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(copy.Locked(), 20000);
        first->kill();  // SIGKILL: no clean-up of any kind
        QVERIFY(first->waitForFinished(20000));
        QVERIFY(!copy.Locked());

        auto next = copy.Start();
        QVERIFY(next->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(copy.Locked(), 20000);
        QCOMPARE(next->state(), QProcess::Running);
        next->kill();
        QVERIFY(next->waitForFinished(20000));
    }
};

LEVKAR_APP_TEST(SingleInstanceTest);
#include "SingleInstanceTest.moc"
