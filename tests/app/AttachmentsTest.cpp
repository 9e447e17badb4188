// The attachment list: files from the open-file dialog appended in order,
// the selection rules of delete, delete all.
#include <QTest>

#include "AppTestSupport.h"

// Drives the attachment menu actions of the main window with scripted open-file answers.
class AttachmentsTest : public QObject {
    Q_OBJECT
private slots:
    void threeFilesAreAppendedAndTheFirstOfAllSelected()
    {
        TWindowFixture f;
        // Written before Start, so the window reads this entry as the existing list.
        f.Folder.Write("Attachments.txt", "/z/first.txt\r\n");
        TfrmMain& w = f.Start();
        // One scripted answer: the three files chosen in the dialog.
        f.Dialogs.OpenAnswers = {QStringList({"/c/one.pdf", "/a/két.doc", "/z/first.txt"})};
        w.mnuAddAttachmentsClick();
        QCOMPARE(f.Dialogs.OpenSettings.size(), size_t(1));
        const TOpenDialogSettings& s = f.Dialogs.OpenSettings[0];
        QCOMPARE(s.Title, QStringLiteral("Fájlok csatolása"));
        QCOMPARE(s.Filter, QStringLiteral("Minden fájl (*.*)|*.*"));
        QVERIFY(s.AllowMultiSelect && s.HideReadOnly && s.Resizable);
        // New files are appended after the existing entry in dialog order, and a path already in
        // the list is added again.
        QCOMPARE(TWindowFixture::Entries(*w.LBAttachments),
                 QStringList({"/z/first.txt", "/c/one.pdf", "/a/két.doc", "/z/first.txt"}));
        // After adding, the first entry of the whole list is selected, not the first one added.
        QCOMPARE(w.LBAttachments->ItemIndex(), 0);
        QVERIFY(f.Dialogs.Messages.isEmpty());
    }

    void cancelChangesNothing()
    {
        TWindowFixture f;
        f.Folder.Write("Attachments.txt", "/a\r\n/b\r\n");
        TfrmMain& w = f.Start();
        w.LBAttachments->SetItemIndex(1);
        // The nullopt answer cancels the dialog; the list and its selection stay as they were.
        f.Dialogs.OpenAnswers = {std::nullopt};
        w.mnuAddAttachmentsClick();
        QCOMPARE(TWindowFixture::Entries(*w.LBAttachments), QStringList({"/a", "/b"}));
        QCOMPARE(w.LBAttachments->ItemIndex(), 1);
    }

    void namesOutsideTheCodePageAreRefused()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // Paths with characters outside windows-1250 are left out and the rest are added.
        f.Dialogs.OpenAnswers = {QStringList({"/tmp/ok.txt", "/tmp/中文.txt", "/tmp/øre.txt"})};
        w.mnuAddAttachmentsClick();
        QCOMPARE(TWindowFixture::Entries(*w.LBAttachments), QStringList({"/tmp/ok.txt"}));
        QCOMPARE(f.Dialogs.Messages.size(), 1);
        // One message ends with each refused path on its own line after CR LF.
        QVERIFY(f.Dialogs.Messages[0].endsWith(QStringLiteral("\r\n/tmp/中文.txt\r\n/tmp/øre.txt")));
    }

    void deleteFollowsTheRecipientsRule()
    {
        TWindowFixture f;
        f.Folder.Write("Attachments.txt", "/1\r\n/2\r\n/3\r\n");
        TfrmMain& w = f.Start();
        w.LBAttachments->SetItemIndex(1);
        w.mnuDeleteSelectedAttachmentsClick();
        // Deleting index 1 of /1, /2, /3 leaves /1, /3 with the selection on /3, the entry that
        // moved into the emptied slot.
        QCOMPARE(w.LBAttachments->Item(w.LBAttachments->ItemIndex()), std::string("/3"));
        w.mnuDeleteSelectedAttachmentsClick();
        // Deleting the last entry, /3 at index 1, moves the selection to the new last entry, /1.
        QCOMPARE(w.LBAttachments->Item(w.LBAttachments->ItemIndex()), std::string("/1"));
        w.LBAttachments->SetItemIndex(-1);
        w.mnuDeleteSelectedAttachmentsClick();  // no selection: nothing deleted
        QCOMPARE(w.LBAttachments->Count(), 1);
        w.LBAttachments->SetItemIndex(0);
        w.mnuDeleteSelectedAttachmentsClick();
        QCOMPARE(w.LBAttachments->Count(), 0);
        // Removing the only entry leaves no selection.
        QCOMPARE(w.LBAttachments->ItemIndex(), -1);
        w.mnuDeleteSelectedAttachmentsClick();  // empty: nothing happens
        // Panel 0 still shows 0/0, so the counter does not change with attachments.
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("0/0"));  // no counter for attachments
    }

    void deleteAll()
    {
        TWindowFixture f;
        f.Folder.Write("Attachments.txt", "/1\r\n/2\r\n");
        TfrmMain& w = f.Start();
        w.mnuDeleteAllAttachmentsClick();
        QCOMPARE(w.LBAttachments->Count(), 0);
        // Deleting all from an empty list does nothing and shows no message.
        w.mnuDeleteAllAttachmentsClick();
        QCOMPARE(w.LBAttachments->Count(), 0);
        QVERIFY(f.Dialogs.Messages.isEmpty());
    }
};

LEVKAR_APP_TEST(AttachmentsTest);
#include "AttachmentsTest.moc"
