// The e-mail, home-page and send-to-all buttons.
#include <QTest>

#include "AppTestSupport.h"

// Clicks the contact buttons and checks through the fake dialogs what each one opens or shows,
// plus the toolbar layout.
class ContactLinksTest : public QObject {
    Q_OBJECT
private slots:
    void buttonsOpenTheLinks()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        QTest::mouseClick(w.sbtnEmail, Qt::LeftButton);
        QTest::mouseClick(w.sbtnHomePage, Qt::LeftButton);
        // Links are opened through ShellOpen in click order, e-mail first.
        QCOMPARE(f.Dialogs.Links,
                 QStringList({"mailto:levkar.lite@example.com", "http://www.example.com/levkarlite"}));
        QVERIFY(f.Dialogs.Messages.isEmpty());
    }

    void sendAllShowsTheNotice()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        w.LB1->Add("someone@example.hu");
        QTest::mouseClick(w.sbtnSendAll, Qt::LeftButton);
        // Send-to-all only shows this notice, even with a recipient in the list.
        QCOMPARE(f.Dialogs.Messages,
                 QStringList({"Ebben a programban csak egyesével lehet elküldeni a leveleket.\r\n"
                              "Ha automatizált levélküldési lehetőséget szeretne, a program nem ingyenes "
                              "verziójának megrendelésére írjon a levkar.lite@example.com email címre."}));
        // Nothing is opened by send-to-all.
        QVERIFY(f.Dialogs.Links.isEmpty());
    }

    void toolbarHints()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        const QList<QToolButton*> buttons = {w.sbtnRecipients, w.sbtnAttachments, w.sbtnSave, w.sbtnSendOne,
                                             w.sbtnSendAll, w.sbtnEmail, w.sbtnHomePage, w.sbtnExit};
        QStringList hints;
        int left = -1;
        for (const QToolButton* b : buttons) {
            hints << b->toolTip();
            QVERIFY(!b->icon().isNull());
            QVERIFY(b->autoRaise());
            // Every toolbar button has the same fixed size.
            QCOMPARE(b->size(), QSize(29, 28));
            QVERIFY(b->x() > left);
            // left becomes the last pixel before an 8-pixel gap. A button at x 10 with width 29
            // gives 10 + 29 + 8 - 1 = 46, so the next one must start at 47 or later.
            left = b->x() + b->width() + 8 - 1;  // an 8-pixel gap to the next one
        }
        QCOMPARE(hints, QStringList({"Címzettek", "Mellékletek", "Ment", "A kijelölt címre küld", "Minden címre küld",
                                     "A program email címe", "A program honlapja", "Kilép"}));
        QCOMPARE(w.windowTitle(), QStringLiteral("Levkar Lite"));
        // The window and status bar panel 0 have fixed sizes.
        QCOMPARE(w.size(), QSize(634, 528));
        QCOMPARE(w.SB1->PanelWidth(0), 185);
    }
};

LEVKAR_APP_TEST(ContactLinksTest);
#include "ContactLinksTest.moc"
