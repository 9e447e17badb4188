// Start-up from the state files and the Save command: the three file forms,
// byte for byte, and a Save that never leaves a half-written file.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QTest>
#include <clocale>
#include <csignal>

#include "AppTestSupport.h"

namespace {

// While it lives, file permissions bind this thread even when it runs as
// root (the capabilities that override them are taken out of effect).
class TPermissionsBind {
public:
    // Reads the calling thread's capabilities, clears the two file-permission overrides from the
    // effective set and writes the result back. Ok reports whether both system calls succeeded.
    TPermissionsBind()
    {
        // Version 3 uses two 32-bit data words per set, hence the two-element arrays.
        fHeader.version = _LINUX_CAPABILITY_VERSION_3;
        // A pid of 0 means the calling thread.
        fHeader.pid = 0;
        fOk = syscall(SYS_capget, &fHeader, fSaved) == 0;
        if (!fOk) return;
        __user_cap_data_struct reduced[2] = {fSaved[0], fSaved[1]};
        // Both capabilities are numbered below 32, so they sit in word 0.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        fOk = syscall(SYS_capset, &fHeader, reduced) == 0;
    }
    ~TPermissionsBind()
    {
        // The saved sets are restored only if the reduced ones were applied.
        if (fOk) syscall(SYS_capset, &fHeader, fSaved);
    }
    bool Ok() const { return fOk; }

private:
    __user_cap_header_struct fHeader{};
    __user_cap_data_struct fSaved[2]{};
    bool fOk = false;
};

}  // namespace

class StateFilesTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartInAnEmptyFolder()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // A folder with no state files gives empty lists and fields, while Memo1 keeps its own
        // default text.
        QCOMPARE(w.LB1->Count(), 0);
        QCOMPARE(w.LBAttachments->Count(), 0);
        QCOMPARE(w.EditSenderAddress->text(), QString());
        QCOMPARE(w.EditPassword->text(), QString());
        QCOMPARE(w.EditSubject->text(), QString());
        QCOMPARE(w.Memo1->Text(), std::string("Memo1"));
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("0/0"));
        QVERIFY(f.Folder.Names().isEmpty());  // start-up writes nothing

        w.btnSaveClick();
        // Save writes five files, all but LogList.txt, even when every value is empty.
        QCOMPARE(f.Folder.Names(), QStringList({"Attachments.txt", "Message.txt", "Recipients.txt",
                                                "SenderAddress.txt", "Subject.txt"}));
        for (const char* name : {"Attachments.txt", "Recipients.txt", "SenderAddress.txt", "Subject.txt"})
            QCOMPARE(f.Folder.Read(name), std::string());
        QCOMPARE(f.Folder.Read("Message.txt"), std::string("Memo1"));
        QVERIFY(f.Dialogs.Messages.isEmpty());
    }

    void handMadeFilesLoadInTheirForms()
    {
        TWindowFixture f;
        // Loading accepts CRLF, LF and lone CR as line breaks, and recipients are sorted as they
        // load.
        f.Folder.Write("Recipients.txt", "bea\r\nAdam\nanna");                 // mixed breaks, none at the end
        // A final break ends the last line without starting a new one. The trailing "\r\n\r\n"
        // therefore gives exactly one empty entry, three entries in all.
        f.Folder.Write("Attachments.txt", "/b/second\r/a/first\r\n\r\n");     // order kept, empty entry kept
        f.Folder.Write("SenderAddress.txt", "abc\r\n");
        f.Folder.Write("Subject.txt", "one\ntwo");
        f.Folder.Write("Message.txt", "first\nsecond\rthird\r\n\nlast");
        f.Folder.Write("LogList.txt", "2024.01.02 03:04:05\ta@gmail.com\tb@c.hu\r\n");
        TfrmMain& w = f.Start();
        QCOMPARE(TWindowFixture::Entries(*w.LB1), QStringList({"Adam", "anna", "bea"}));
        QCOMPARE(TWindowFixture::Entries(*w.LBAttachments), QStringList({"/b/second", "/a/first", ""}));
        // The CRLF after abc in the sender file is not kept. The inner break in the subject stays,
        // turned into CRLF.
        QCOMPARE(w.EditSenderAddress->Text(), std::string("abc"));
        QCOMPARE(w.EditSubject->Text(), std::string("one\r\ntwo"));
        // Every break in the message, whether LF, CR or CRLF, becomes CRLF, and the empty line
        // between third and last is kept.
        QCOMPARE(w.Memo1->Text(), std::string("first\r\nsecond\r\nthird\r\n\r\nlast"));
        QCOMPARE(w.SendLog().Count(), 1);
        // Shown: the first recipient and the first attachment are selected.
        QCOMPARE(w.LB1->ItemIndex(), 0);
        QCOMPARE(w.LBAttachments->ItemIndex(), 0);
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("1/3"));

        w.btnSaveClick();
        // Save ends every list entry with CRLF, empty entries included, and keeps the attachments'
        // order.
        QCOMPARE(f.Folder.Read("Recipients.txt"), std::string("Adam\r\nanna\r\nbea\r\n"));
        QCOMPARE(f.Folder.Read("Attachments.txt"), std::string("/b/second\r\n/a/first\r\n\r\n"));
        // Single fields are written with no trailing break.
        QCOMPARE(f.Folder.Read("SenderAddress.txt"), std::string("abc"));
        QCOMPARE(f.Folder.Read("Subject.txt"), std::string("one\r\ntwo"));
        QCOMPARE(f.Folder.Read("Message.txt"), std::string("first\r\nsecond\r\nthird\r\n\r\nlast"));
        // Save leaves the log file untouched.
        QCOMPARE(f.Folder.Read("LogList.txt"), std::string("2024.01.02 03:04:05\ta@gmail.com\tb@c.hu\r\n"));
    }

    void fieldsRoundTripByteForByte()
    {
        TWindowFixture f;
        const std::string sender = " levkar.teszt@gmail.com\t";
        // The subject mixes Cp text with two raw bytes, so the check covers bytes whatever they
        // stand for.
        const std::string subject = Cp("Árvíztűrő\u00A0tükörfúrógép – ") + "\x81\x98";
        const std::string body = Cp("Kedves Ödön!\r\n\r\nŐszintén: ő.\r\n\tVége");
        {
            // The first window lives only in this block. Restart below builds a fresh window from
            // the saved files alone.
            TfrmMain& w = f.Start();
            w.EditSenderAddress->SetText(sender);
            w.EditSubject->SetText(subject);
            w.Memo1->SetText(body);
            w.LB1->Add(Cp("őz@példa.hu"));
            w.LB1->Add("\x81odd@byte.hu");
            w.LBAttachments->Add(Cp("/home/ügyfél/ajánlat.pdf"));
            w.btnSaveClick();
        }
        QCOMPARE(f.Folder.Read("SenderAddress.txt"), sender);
        QCOMPARE(f.Folder.Read("Subject.txt"), subject);
        QCOMPARE(f.Folder.Read("Message.txt"), body);
        // Recipients are saved in list order, which puts the raw-byte entry first.
        QCOMPARE(f.Folder.Read("Recipients.txt"), "\x81odd@byte.hu\r\n" + Cp("őz@példa.hu\r\n"));
        QCOMPARE(f.Folder.Read("Attachments.txt"), Cp("/home/ügyfél/ajánlat.pdf\r\n"));

        TfrmMain& w = f.Restart();
        QCOMPARE(w.EditSenderAddress->Text(), sender);
        QCOMPARE(w.EditSubject->Text(), subject);
        QCOMPARE(w.Memo1->Text(), body);
        // A second save from the reloaded window reproduces the same bytes.
        w.btnSaveClick();
        QCOMPARE(f.Folder.Read("Subject.txt"), subject);
        QCOMPARE(f.Folder.Read("Message.txt"), body);
        QCOMPARE(f.Folder.Read("Recipients.txt"), "\x81odd@byte.hu\r\n" + Cp("őz@példa.hu\r\n"));
    }

    // A one-line field holds any length: a long subject is not cut short.
    void longFieldsLoadAndSaveWhole()
    {
        TWindowFixture f;
        // 40000 bytes is well past a Qt line edit's default limit of 32767.
        const std::string subject(40000, 'x');
        f.Folder.Write("Subject.txt", subject);
        TfrmMain& w = f.Start();
        QCOMPARE(w.EditSubject->Text().size(), subject.size());
        w.btnSaveClick();
        QCOMPARE(f.Folder.Read("Subject.txt"), subject);
    }

    void typedBodyIsSavedWithCrLf()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // clear removes the default "Memo1" text before typing starts.
        w.Memo1->clear();
        TypeText(w.Memo1, QStringLiteral("első"));
        QTest::keyClick(w.Memo1, Qt::Key_Return);
        QTest::keyClick(w.Memo1, Qt::Key_Return);
        TypeText(w.Memo1, QStringLiteral("harmadik"));
        QTest::keyClick(w.Memo1, Qt::Key_Return);
        w.btnSaveClick();
        // Each Return is saved as CRLF, and the final one stays as a trailing CRLF.
        QCOMPARE(f.Folder.Read("Message.txt"), Cp("első\r\n\r\nharmadik\r\n"));
        QCOMPARE(f.Restart().Memo1->Text(), Cp("első\r\n\r\nharmadik\r\n"));
    }

    void emptySubjectGivesAnEmptyFile()
    {
        TWindowFixture f;
        f.Folder.Write("Subject.txt", "old subject");
        TfrmMain& w = f.Start();
        w.EditSubject->clear();
        w.btnSaveClick();
        // An empty subject writes an empty file rather than keeping the old one.
        QCOMPARE(f.Folder.Read("Subject.txt"), std::string());
        QCOMPARE(f.Restart().EditSubject->text(), QString());
    }

    // A write that fails half way (here: the file-size limit) leaves the old
    // file whole, stops the Save at that file and leaves no temporary file.
    void failedSaveKeepsOldFilesAndStops()
    {
        TWindowFixture f;
        f.Folder.Write("Recipients.txt", "old@example.hu\r\n");
        f.Folder.Write("Attachments.txt", "/old/file\r\n");
        f.Folder.Write("Message.txt", "old body");
        TfrmMain& w = f.Start();
        w.EditSenderAddress->SetText("new@gmail.com");
        w.EditSubject->SetText("new subject");
        // The 40 new entries plus the old one make Recipients.txt far larger than the 100-byte
        // limit set below, while sender and subject fit under it.
        for (int i = 0; i < 40; ++i) w.LB1->Add("recipient" + std::to_string(i) + "@example.hu");
        w.LBAttachments->Add("/new/file");
        w.Memo1->SetText("new body");

        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // Going past the file-size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write simply fails.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        w.btnSaveClick();
        // The limit and the handler are put back at once, before any check can return early.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        // The files written before Recipients.txt hold the new values, and Recipients.txt keeps
        // its old content. Attachments.txt and Message.txt would fit under the limit but are not
        // written: Save stops at the first failure.
        QCOMPARE(f.Folder.Read("SenderAddress.txt"), std::string("new@gmail.com"));
        QCOMPARE(f.Folder.Read("Subject.txt"), std::string("new subject"));
        QCOMPARE(f.Folder.Read("Recipients.txt"), std::string("old@example.hu\r\n"));
        QCOMPARE(f.Folder.Read("Attachments.txt"), std::string("/old/file\r\n"));
        QCOMPARE(f.Folder.Read("Message.txt"), std::string("old body"));
        // No temporary file is left beside the five state files.
        QCOMPARE(f.Folder.Names(), QStringList({"Attachments.txt", "Message.txt", "Recipients.txt",
                                                "SenderAddress.txt", "Subject.txt"}));
        QCOMPARE(f.Dialogs.Messages.size(), 1);
        const QString message = f.Dialogs.Messages[0];
        // The message names the final file, followed by its closing quote, and not the temporary
        // one.
        QVERIFY2(message.contains(QStringLiteral("Recipients.txt\"")) && !message.contains(QStringLiteral(".tmp")),
                 qPrintable(message));

        // The next Save, with room again, writes everything.
        w.btnSaveClick();
        QCOMPARE(f.Folder.Read("Message.txt"), std::string("new body"));
        // 1 old plus 40 new recipients gives 41.
        QCOMPARE(f.Restart().LB1->Count(), 41);
    }

    // The system's part of a file error is the same English text under any
    // locale; a translated one would arrive in the locale's own encoding.
    void fileErrorReadsTheSameUnderAHungarianLocale()
    {
        // The locale name is copied to a string, since a later setlocale call may overwrite the
        // buffer it points to.
        const std::string saved = setlocale(LC_ALL, nullptr);
        if (!setlocale(LC_ALL, "hu_HU.UTF-8")) QSKIP("no hu_HU.UTF-8 locale here");
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // A directory named like the temporary file makes opening that file fail with "Is a
        // directory".
        QVERIFY(QDir().mkdir(QString::fromStdString(f.Folder.File("Subject.txt.tmp"))));
        w.btnSaveClick();
        // The locale is restored before the check, so a failure leaves the process in its earlier
        // locale.
        setlocale(LC_ALL, saved.c_str());
        // The message names the final file and gives the system's text in English.
        QCOMPARE(f.Dialogs.Messages,
                 QStringList({QStringLiteral("Cannot open file \"%1\". Is a directory")
                                  .arg(QString::fromStdString(f.Folder.File("Subject.txt")))}));
    }

    // A state file that exists but cannot be read stops the loading there;
    // the window comes up as far as it was filled.
    void unreadableFileStopsTheLoading()
    {
        TWindowFixture f;
        f.Folder.Write("Recipients.txt", "a@b.hu\r\n");
        f.Folder.Write("SenderAddress.txt", "me@gmail.com");
        f.Folder.Write("Subject.txt", "unreadable");
        // Mode 0 makes the file unreadable. The bind below stops root from reading past that.
        QVERIFY(::chmod(f.Folder.File("Subject.txt").c_str(), 0) == 0);
        f.Folder.Write("Message.txt", "not reached");
        f.Folder.Write("LogList.txt", "not reached\r\n");
        TPermissionsBind bind;
        if (!bind.Ok()) QSKIP("cannot make permissions bind");
        // Recipients and sender load before the subject fails. The message and the log come after
        // it and stay unread.
        TfrmMain& w = f.Start();
        QCOMPARE(f.Dialogs.Messages.size(), 1);
        QVERIFY2(f.Dialogs.Messages[0].contains(QStringLiteral("Subject.txt")), qPrintable(f.Dialogs.Messages[0]));
        QCOMPARE(w.LB1->Count(), 1);
        QCOMPARE(w.EditSenderAddress->Text(), std::string("me@gmail.com"));
        QCOMPARE(w.Memo1->Text(), std::string("Memo1"));
        QCOMPARE(w.SendLog().Count(), 0);
        // The loaded recipient is still selected, as after a full load.
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("1/1"));
    }

    void exitWithoutSaveKeepsTheFiles()
    {
        TWindowFixture f;
        f.Folder.Write("Recipients.txt", "saved@example.hu\r\n");
        TfrmMain& w = f.Start();
        w.LB1->Add("unsaved@example.hu");
        w.EditSubject->SetText("unsaved");
        // Exit hides the window and writes nothing.
        w.btnExitClick();
        QVERIFY(!w.isVisible());
        QCOMPARE(f.Folder.Read("Recipients.txt"), std::string("saved@example.hu\r\n"));
        // Subject.txt did not exist before, and Exit did not create it.
        QVERIFY(!f.Folder.Exists("Subject.txt"));
        QCOMPARE(TWindowFixture::Entries(*f.Restart().LB1), QStringList({"saved@example.hu"}));
    }
};

LEVKAR_APP_TEST(StateFilesTest);
#include "StateFilesTest.moc"
