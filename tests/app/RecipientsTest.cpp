// The recipients list: sorted insert in the Hungarian collation, the
// case-blind lookup, editing, the selection after a delete, the counter and
// the popup menus.
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include "AppTestSupport.h"

namespace {
void Fill(TfrmMain& w, const std::vector<std::string>& entries)
{
    // Each entry goes through Cp before LB1->Add, as the other tests do for accented text handed
    // to the list.
    for (const std::string& e : entries) w.LB1->Add(Cp(e));
}
}  // namespace

class RecipientsTest : public QObject {
    Q_OBJECT
private slots:
    void sortsCaseBlindInHungarianOrder()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // The entries are added unsorted, so the order checked below comes from Add alone.
        Fill(w, {"zoe", "Ödön", "Ozsvát", "őz", "Csaba", "cukor", "Ádám", "adam", "Bea", "ANNA", "anna"});
        // cs is a letter of its own after c; o < ö, and ö and ő differ only
        // in length; an entry goes after those equal to it.
        QCOMPARE(TWindowFixture::Entries(*w.LB1),
                 QStringList({"adam", "Ádám", "ANNA", "anna", "Bea", "cukor", "Csaba", "Ozsvát", "Ödön", "őz",
                              "zoe"}));
        // IndexOfText ignores case and returns the first equal entry, so "Anna" finds ANNA at 2
        // before anna at 3. ÁDÁM finds Ádám at 1 and not adam at 0, so accented and plain letters
        // stay distinct.
        QCOMPARE(w.LB1->IndexOfText("Anna"), 2);
        QCOMPARE(w.LB1->IndexOfText(Cp("ÁDÁM")), 1);
        QCOMPARE(w.LB1->IndexOfText("nobody"), -1);
    }

    void newRecipientIsInsertedAndTheFirstEqualSelected()
    {
        TWindowFixture f;
        // The file is stored unsorted, and loading sorts it to anna, bea.
        f.Folder.Write("Recipients.txt", "bea\r\nanna\r\n");
        TfrmMain& w = f.Start();
        // One answer is used per dialog. The empty QString is an accepted empty entry, unlike
        // std::nullopt, which answers a dialog as cancelled.
        f.Dialogs.InputAnswers = {QStringLiteral("ANNA"), QStringLiteral("zoltán  "), QString()};
        w.mnuNewRecipientsClick();
        QCOMPARE(f.Dialogs.Queries.size(), size_t(1));
        QCOMPARE(f.Dialogs.Queries[0].Caption, QStringLiteral("Új email cím hozzáadása"));
        QCOMPARE(f.Dialogs.Queries[0].Prompt, QStringLiteral("Email cím:"));
        QCOMPARE(f.Dialogs.Queries[0].Initial, QString());
        QCOMPARE(TWindowFixture::Entries(*w.LB1), QStringList({"anna", "ANNA", "bea"}));
        // ANNA lands after the equal anna. The selection still goes to the first entry equal to
        // the typed text, and the counter reads index + 1 over the count: 0 + 1 = 1 of 3.
        QCOMPARE(w.LB1->ItemIndex(), 0);  // the first of the equal ones, not the new one
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("1/3"));

        w.mnuNewRecipientsClick();  // kept as typed, blanks and all
        // "zoltán  " sorts after bea at index 3 and becomes the selection, giving 4/4.
        QCOMPARE(w.LB1->Item(3), Cp("zoltán  "));
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("4/4"));
        w.mnuNewRecipientsClick();  // an empty text is an entry too
        // The empty text sorts before every other entry, so it sits at index 0 and the counter
        // reads 1/5.
        QCOMPARE(w.LB1->Item(0), std::string());
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("1/5"));
        QVERIFY(f.Dialogs.Messages.isEmpty());
    }

    void editMovesTheEntryToItsPlace()
    {
        TWindowFixture f;
        // The file loads as Adam, anna, bea, with the first entry selected.
        f.Folder.Write("Recipients.txt", "bea\r\nAdam\r\nanna\r\n");
        TfrmMain& w = f.Start();
        QCOMPARE(w.LB1->ItemIndex(), 0);
        f.Dialogs.InputAnswers = {QStringLiteral("zoe")};
        w.mnuEditRecipientsClick();
        QCOMPARE(f.Dialogs.Queries[0].Caption, QStringLiteral("Email cím szerkesztése"));
        QCOMPARE(f.Dialogs.Queries[0].Prompt, QStringLiteral("Email cím:"));
        QCOMPARE(f.Dialogs.Queries[0].Initial, QStringLiteral("Adam"));
        // The old entry is removed and the new text is inserted by the sorted rule. zoe goes last,
        // and the selection follows it to index 2.
        QCOMPARE(TWindowFixture::Entries(*w.LB1), QStringList({"anna", "bea", "zoe"}));
        QCOMPARE(w.LB1->ItemIndex(), 2);
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("3/3"));
    }

    void cancellingADialogChangesNothing()
    {
        TWindowFixture f;
        f.Folder.Write("Recipients.txt", "bea\r\nAdam\r\nanna\r\n");
        TfrmMain& w = f.Start();
        // LB1Click runs the window's click handler after the selection is set in code, as a user's
        // click would.
        w.LB1->SetItemIndex(1);
        w.LB1Click();
        f.Dialogs.InputAnswers = {std::nullopt, std::nullopt};
        w.mnuNewRecipientsClick();
        w.mnuEditRecipientsClick();
        // Both dialogs were shown, yet neither changed the list, the selection or the counter.
        QCOMPARE(f.Dialogs.Queries.size(), size_t(2));
        QCOMPARE(TWindowFixture::Entries(*w.LB1), QStringList({"Adam", "anna", "bea"}));
        QCOMPARE(w.LB1->ItemIndex(), 1);
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("2/3"));
    }

    void editWithoutSelectionShowsTheIndexError()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // With no entries, the command returns before showing any dialog or message.
        w.mnuEditRecipientsClick();  // empty list: nothing at all
        QVERIFY(f.Dialogs.Queries.empty());
        QVERIFY(f.Dialogs.Messages.isEmpty());

        Fill(w, {"a@b.hu", "c@d.hu"});
        w.LB1->SetItemIndex(-1);
        w.mnuEditRecipientsClick();
        QVERIFY(f.Dialogs.Queries.empty());
        // With entries but no selection, the command reports index -1 as out of bounds and leaves
        // the list as it was.
        QCOMPARE(f.Dialogs.Messages, QStringList({"List index out of bounds (-1)"}));
        QCOMPARE(w.LB1->Count(), 2);
    }

    void deleteSelectsTheFollowingOrTheNewLastEntry()
    {
        TWindowFixture f;
        f.Folder.Write("Recipients.txt", "bea\r\nAdam\r\nanna\r\n");
        TfrmMain& w = f.Start();
        w.LB1->SetItemIndex(1);  // anna
        w.LB1Click();
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("2/3"));
        const struct {
            const char* selected;
            const char* counter;
        } steps[] = {{"bea", "2/2"}, {"Adam", "1/1"}, {nullptr, "0/0"}};
        for (const auto& step : steps) {
            w.DeleteOneClick();
            QCOMPARE(w.SB1->PanelText(0), QString::fromLatin1(step.counter));
            if (step.selected) QCOMPARE(w.LB1->Item(w.LB1->ItemIndex()), std::string(step.selected));
            else QCOMPARE(w.LB1->ItemIndex(), -1);
        }
        QCOMPARE(w.LB1->Count(), 0);
        w.DeleteOneClick();  // empty list: nothing happens
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("0/0"));
        QVERIFY(f.Dialogs.Messages.isEmpty());
    }

    void deleteWithoutSelectionDeletesNothing()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        Fill(w, {"a@b.hu", "c@d.hu"});
        w.LB1->SetItemIndex(-1);
        w.DeleteOneClick();
        QCOMPARE(w.LB1->Count(), 2);
        QCOMPARE(w.LB1->ItemIndex(), -1);
        // Index -1 shows as 0 in the counter (-1 + 1 = 0), over 2 entries.
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("0/2"));
    }

    void deleteAll()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // Deleting all from an empty list is harmless, and the counter stays 0/0.
        w.mnuDeleteAllClick();
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("0/0"));
        Fill(w, {"a@b.hu", "c@d.hu", "e@f.hu"});
        w.LB1->SetItemIndex(2);
        w.LB1Click();
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("3/3"));
        w.mnuDeleteAllClick();
        QCOMPARE(w.LB1->Count(), 0);
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("0/0"));
    }

    void counterFollowsClicks()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        for (int i = 0; i < 12; ++i) w.LB1->Add("r" + std::string(1, static_cast<char>('a' + i)) + "@x.hu");
        w.LB1->SetItemIndex(-1);
        // PositionText formats any list directly, with no window event needed: 0 selected out of
        // 12.
        QCOMPARE(TfrmMain::PositionText(*w.LB1), QStringLiteral("0/12"));
        const QRect third = w.LB1->visualItemRect(w.LB1->item(2));
        // A real mouse click and a real key press each update the counter, not only the handler
        // called in code.
        QTest::mouseClick(w.LB1->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(w.LB1->ItemIndex(), 2);
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("3/12"));
        QTest::keyClick(w.LB1, Qt::Key_Down);
        QCOMPARE(w.SB1->PanelText(0), QStringLiteral("4/12"));
    }

    void menusOpenOnePixelBelowTheirButtons()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        const struct {
            QToolButton* button;
            QMenu* menu;
            void (TfrmMain::*click)();
            QStringList items;
        } cases[] = {
            {w.sbtnRecipients, w.mnuRecipients, &TfrmMain::sbtnRecipientsClick,
             {"Új címzett...", "-", "Kijelölt címzett szerkesztése...", "-", "Kijelölt címzett törlése", "-",
              "Minden címzett törlése"}},
            {w.sbtnAttachments, w.mnuAttachments, &TfrmMain::sbtnAttachmentsClick,
             {"Új melléklet...", "-", "Kijelölt melléklet törlése", "-", "Minden melléklet törlése"}},
        };
        for (const auto& c : cases) {
            QStringList items;
            // Separators are listed as "-" so that the whole menu layout, in order, is checked
            // against the table.
            for (const QAction* a : c.menu->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
            QCOMPARE(items, c.items);
            (w.*c.click)();
            // QTRY_VERIFY waits, because the popup need not be visible yet when the handler
            // returns.
            QTRY_VERIFY(c.menu->isVisible());
            // The menu's top-left is the button's bottom-left in screen coordinates, one pixel
            // lower. For a button 24 pixels high that is the local point (0, 25).
            QCOMPARE(c.menu->pos(), c.button->mapToGlobal(QPoint(0, c.button->height() + 1)));
            // The menu is hidden so that the next case starts with no popup open.
            c.menu->hide();
        }
    }

    // The real input dialog gives back a long entry whole.
    void inputDialogKeepsALongEntry()
    {
        TQtDialogs dialogs;
        // 40000 characters is more than the 32767-character default limit of a Qt line edit.
        const QString entry(40000, QLatin1Char('x'));
        QString value = entry;
        // The zero-delay timer fires inside the dialog's own event loop and accepts whichever
        // input dialog is modal at that moment.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) dialog->accept();
        });
        // InputQuery returns true on accept and writes the dialog's text back into value.
        QVERIFY(dialogs.InputQuery(nullptr, QStringLiteral("Email cím szerkesztése"), QStringLiteral("Email cím:"), value));
        QCOMPARE(value.size(), entry.size());
    }
};

LEVKAR_APP_TEST(RecipientsTest);
#include "RecipientsTest.moc"
