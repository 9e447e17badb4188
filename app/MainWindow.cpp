/*
 * The mailer's main window. It builds a fixed-size layout of toolbar, recipient list, message
 * fields and status bar, then loads any saved state files. Toolbar buttons, menus and context
 * menus call handlers that run inside Guard, which reports any std::exception through the TDialogs
 * message box. A send takes the selected recipient and the fields into a TSendOneRequest and hands
 * it to TSendThread. SetSending disables the window until the thread's finished signal. Each
 * delivery is appended to the send log, and the log file is rewritten. Other state is written only
 * by the Save button.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "AnsiText.h"
#include "Crypt.h"
#include "IdException.h"
#include "IdStream.h"
#include "StateFiles.h"
#include "ToolbarIcons.h"

namespace {

// The toolbar geometry is in pixels. Buttons are kButtonWidth + kSeparatorWidth = 37 apart,
// starting at kToolBarIndent.
constexpr int kToolBarHeight = 29;
constexpr int kButtonWidth = 29;
constexpr int kButtonHeight = 28;
constexpr int kSeparatorWidth = 8;
constexpr int kToolBarIndent = 4;
constexpr int kPanelLeftWidth = 185;
constexpr int kStatusHeight = 19;

// This notice appears in a message box from AcceptInput and in status panel 1 from InputRefused.
const QString kRefusedCharacter =
    QStringLiteral("Ez a karakter nem használható: a program csak windows-1250 kódlapú szöveget kezel.");

// The toolbar panel: a light band with a thin line under it and a short
// groove in each gap between two buttons.
class TToolPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Each groove sits kSeparatorWidth / 2 + 1 = 5 pixels right of a button's right edge. For a
    // button at x 4 and width 29, right() is 32, so the groove is at 37 with a white line at 38,
    // inside the gap before the next button at 41.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient band(0, 0, 0, height());
        band.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
        band.setColorAt(1, QColor(0xe4, 0xea, 0xf2));
        p.fillRect(rect(), band);
        p.setPen(QColor(0xb9, 0xc4, 0xd2));
        p.drawLine(0, height() - 1, width(), height() - 1);
        const auto buttons = findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        for (const QToolButton* b : buttons) {
            // No groove follows the last button, or any button whose gap would reach the panel's
            // right edge.
            if (b->geometry().right() + kSeparatorWidth >= width() || b == buttons.back()) continue;
            const int x = b->geometry().right() + kSeparatorWidth / 2 + 1;
            p.setPen(QColor(0xb9, 0xc4, 0xd2));
            p.drawLine(x, 6, x, height() - 7);
            p.setPen(Qt::white);
            p.drawLine(x + 1, 6, x + 1, height() - 7);
        }
    }
};

}  // namespace

// There is no maximize button, and the size is fixed. BuildLayout must run before BuildMenus,
// which attaches menus to LB1, LBAttachments and sbtnAttachments. FormCreate comes last because it
// fills the widgets and the status bar built there.
TfrmMain::TfrmMain(std::string programFolder, TDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      fProgramFolder(std::move(programFolder)),
      fDialogs(dialogs)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Levkar Lite"));
    QFont font(QStringLiteral("Tahoma"));
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")});
    font.setPointSize(8);
    setFont(font);
    setFixedSize(ClientWidth, ClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    BuildLayout();
    BuildMenus();

    // The thread is a child of the window, and its finished signal re-enables the window whether
    // the send succeeded or failed.
    fSendThread = new TSendThread(this);
    connect(fSendThread, &TSendThread::Delivered, this, &TfrmMain::SendDelivered);
    connect(fSendThread, &TSendThread::Failed, this, &TfrmMain::SendFailed);
    connect(fSendThread, &QThread::finished, this, [this] { SetSending(false); });

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The destructor waits for a running send before the thread object is destroyed along with the
    // window's children.
    fSendThread->wait();
    FormDestroy();
}

// ---- layout -----------------------------------------------------------------

void TfrmMain::BuildLayout()
{
    ToolBar1 = new TToolPanel(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, ClientWidth, kToolBarHeight);

    // Each row ties a toolbar button's member pointer, object name, tooltip, icon and click
    // handler together, so the buttons are created in table order from left to right.
    struct ButtonDef {
        QToolButton** button;
        const char* name;
        QString hint;
        QIcon icon;
        void (TfrmMain::*handler)();
    };
    const ButtonDef defs[] = {
        {&sbtnRecipients, "sbtnRecipients", QStringLiteral("Címzettek"), ToolbarIcons::Recipients(), &TfrmMain::sbtnRecipientsClick},
        {&sbtnAttachments, "sbtnAttachments", QStringLiteral("Mellékletek"), ToolbarIcons::Attachments(), &TfrmMain::sbtnAttachmentsClick},
        {&sbtnSave, "sbtnSave", QStringLiteral("Ment"), ToolbarIcons::Save(), &TfrmMain::btnSaveClick},
        {&sbtnSendOne, "sbtnSendOne", QStringLiteral("A kijelölt címre küld"), ToolbarIcons::SendOne(), &TfrmMain::btnSendOneClick},
        {&sbtnSendAll, "sbtnSendAll", QStringLiteral("Minden címre küld"), ToolbarIcons::SendAll(), &TfrmMain::btnSendAllClick},
        {&sbtnEmail, "sbtnEmail", QStringLiteral("A program email címe"), ToolbarIcons::Email(), &TfrmMain::btnEmailClick},
        {&sbtnHomePage, "sbtnHomePage", QStringLiteral("A program honlapja"), ToolbarIcons::HomePage(), &TfrmMain::btnHomePageClick},
        {&sbtnExit, "sbtnExit", QStringLiteral("Kilép"), ToolbarIcons::Exit(), &TfrmMain::btnExitClick},
    };
    int x = kToolBarIndent;
    for (const ButtonDef& d : defs) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(d.name));
        b->setAutoRaise(true);  // flat
        b->setToolTip(d.hint);
        b->setIcon(d.icon);
        b->setIconSize(QSize(20, 20));
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, 0, kButtonWidth, kButtonHeight);
        // clicked(bool) connects to a handler that takes no arguments, and Qt drops the extra
        // argument.
        connect(b, &QToolButton::clicked, this, d.handler);
        *d.button = b;
        x += kButtonWidth + kSeparatorWidth;
    }

    const int middleTop = kToolBarHeight;
    // The middle band fills the space between the toolbar and the status bar.
    const int middleHeight = ClientHeight - kToolBarHeight - kStatusHeight;

    PanelLeft = new QWidget(this);
    PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
    PanelLeft->setGeometry(0, middleTop, kPanelLeftWidth, middleHeight);
    auto* leftLayout = new QVBoxLayout(PanelLeft);
    leftLayout->setContentsMargins(10, 10, 5, 10);
    LB1 = new TListBox(PanelLeft);
    LB1->setObjectName(QStringLiteral("LB1"));
    // Recipients are kept sorted, so Add places each new address among the others and does not
    // append it.
    LB1->SetSorted(true);
    LB1->setToolTip(QStringLiteral("A címzettek email címei"));
    leftLayout->addWidget(LB1);

    PanelRight = new QWidget(this);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    PanelRight->setGeometry(kPanelLeftWidth, middleTop, ClientWidth - kPanelLeftWidth, middleHeight);
    auto* rightLayout = new QVBoxLayout(PanelRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    PanelTop = new QWidget(PanelRight);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    rightLayout->addWidget(PanelTop);
    auto* fields = new QVBoxLayout(PanelTop);
    fields->setContentsMargins(5, 10, 10, 5);
    fields->setSpacing(2);

    auto addLabel = [&](const char* name, const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, PanelTop);
        label->setObjectName(QLatin1String(name));
        label->setBuddy(buddy);
        fields->addWidget(label);
        fields->addWidget(buddy);
        return label;
    };
    auto addGap = [&] { fields->addSpacing(7); };

    EditSenderAddress = new TAnsiEdit(PanelTop);
    EditSenderAddress->setObjectName(QStringLiteral("EditSenderAddress"));
    LabelSenderAddress = addLabel("LabelSenderAddress", QStringLiteral("Feladó email címe (csak GMail-es lehet):"), EditSenderAddress);
    addGap();
    EditPassword = new TAnsiEdit(PanelTop);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->SetPasswordChar(QLatin1Char('#'));
    LabelPassword = addLabel("LabelPassword", QStringLiteral("Feladó email címéhez tartozó jelszó:"), EditPassword);
    addGap();
    LBAttachments = new TListBox(PanelTop);
    LBAttachments->setObjectName(QStringLiteral("LBAttachments"));
    LBAttachments->setFixedHeight(84);
    Label3 = addLabel("Label3", QStringLiteral("Mellékletek:"), LBAttachments);
    addGap();
    EditSubject = new TAnsiEdit(PanelTop);
    EditSubject->setObjectName(QStringLiteral("EditSubject"));
    LabelSubject = addLabel("LabelSubject", QStringLiteral("Tárgy:"), EditSubject);
    addGap();
    Memo1 = new TAnsiMemo(PanelTop);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // "Memo1" stays as the text only when no message file is loaded in FormCreate.
    Memo1->setPlainText(QStringLiteral("Memo1"));
    Label4 = addLabel("Label4", QStringLiteral("Üzenet szövege:"), Memo1);
    // The message memo takes all the spare height of the right panel.
    fields->setStretchFactor(Memo1, 1);

    // Panel 0 shows the recipient position, for example "3/10". Panel 1 shows notices such as the
    // refused-character text.
    SB1 = new TStatusBar(2, this);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setGeometry(0, ClientHeight - kStatusHeight, ClientWidth, kStatusHeight);
    SB1->SetPanelAlignment(0, Qt::AlignHCenter);

    // What the code page cannot hold is refused where it is typed or pasted.
    for (TAnsiEdit* edit : {EditSenderAddress, EditPassword, EditSubject}) {
        connect(edit, &QLineEdit::inputRejected, this, &TfrmMain::InputRefused);
        // Editing one of the line edits clears the refusal notice. Edits in the memo do not clear
        // it.
        connect(edit, &QLineEdit::textEdited, this, [this] { SB1->SetPanelText(1, QString()); });
    }
    connect(Memo1, &TAnsiMemo::inputRejected, this, &TfrmMain::InputRefused);

    // Selection changes, including those made by code through SetItemIndex, run the click
    // handlers.
    connect(LB1, &QListWidget::itemSelectionChanged, this, &TfrmMain::LB1Click);
    connect(LBAttachments, &QListWidget::itemSelectionChanged, this, &TfrmMain::LBAttachmentsClick);

    OpenDialog1.Title = QStringLiteral("Fájlok csatolása");
    OpenDialog1.Filter = QStringLiteral("Minden fájl (*.*)|*.*");
    OpenDialog1.HideReadOnly = true;
    // Several files can be attached in one dialog.
    OpenDialog1.AllowMultiSelect = true;
    OpenDialog1.Resizable = true;
}

void TfrmMain::BuildMenus()
{
    // The lambda adds a named action to the menu and connects its trigger to a handler, returning
    // it for the member that stores it.
    auto action = [this](QMenu* menu, const char* name, const QString& text, void (TfrmMain::*handler)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    mnuRecipients = new QMenu(this);
    mnuRecipients->setObjectName(QStringLiteral("mnuRecipients"));
    mnuNewRecipients = action(mnuRecipients, "mnuNewRecipients", QStringLiteral("Új címzett..."), &TfrmMain::mnuNewRecipientsClick);
    mnuRecipients->addSeparator();
    mnuEditRecipients = action(mnuRecipients, "mnuEditRecipients", QStringLiteral("Kijelölt címzett szerkesztése..."), &TfrmMain::mnuEditRecipientsClick);
    mnuRecipients->addSeparator();
    DeleteOne = action(mnuRecipients, "DeleteOne", QStringLiteral("Kijelölt címzett törlése"), &TfrmMain::DeleteOneClick);
    mnuRecipients->addSeparator();
    mnuDeleteAll = action(mnuRecipients, "mnuDeleteAll", QStringLiteral("Minden címzett törlése"), &TfrmMain::mnuDeleteAllClick);

    mnuAttachments = new QMenu(this);
    mnuAttachments->setObjectName(QStringLiteral("mnuAttachments"));
    mnuAddAttachments = action(mnuAttachments, "mnuAddAttachments", QStringLiteral("Új melléklet..."), &TfrmMain::mnuAddAttachmentsClick);
    mnuAttachments->addSeparator();
    mnuDeleteSelectedAttachments = action(mnuAttachments, "mnuDeleteSelectedAttachments", QStringLiteral("Kijelölt melléklet törlése"), &TfrmMain::mnuDeleteSelectedAttachmentsClick);
    mnuAttachments->addSeparator();
    mnuDeleteAllAttachments = action(mnuAttachments, "mnuDeleteAllAttachments", QStringLiteral("Minden melléklet törlése"), &TfrmMain::mnuDeleteAllAttachmentsClick);

    // Right-click menus.
    auto contextMenu = [this](QWidget* widget, QMenu* menu) {
        // A custom policy makes the widget emit the request signal, and the menu opens at the
        // click position converted to screen coordinates.
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
                [widget, menu](const QPoint& pos) { menu->popup(widget->mapToGlobal(pos)); });
    };
    contextMenu(LB1, mnuRecipients);
    contextMenu(LBAttachments, mnuAttachments);
    // The attachments button opens its menu on a left click through PopupBelow and also on a right
    // click.
    contextMenu(sbtnAttachments, mnuAttachments);
}

// ---- life cycle ---------------------------------------------------------------

void TfrmMain::FormCreate()
{
    fSendLog.Clear();
    // The status panels line up with the left panel and the right panel below them.
    SB1->SetPanelWidth(0, PanelLeft->width());
    SB1->SetPanelWidth(1, PanelRight->width() + 10);

    // All loads share one try block, so the first failing file stops the later ones and its
    // message is shown. Files that do not exist are skipped.
    try {
        if (FileExists(StatePath(RecipientsFile))) {
            TStringList lines;
            ReadListFile(StatePath(RecipientsFile), lines);
            // Entries go in through Add, so recipients are sorted on load whatever their order in
            // the file.
            for (const std::string& line : lines.Lines()) LB1->Add(line);
        }
        if (FileExists(StatePath(AttachmentsFile))) {
            TStringList lines;
            ReadListFile(StatePath(AttachmentsFile), lines);
            for (const std::string& line : lines.Lines()) LBAttachments->Add(line);
        }
        if (FileExists(StatePath(SenderAddressFile)))
            EditSenderAddress->SetText(ReadStateText(StatePath(SenderAddressFile)));
        if (FileExists(StatePath(SubjectFile))) EditSubject->SetText(ReadStateText(StatePath(SubjectFile)));
        if (FileExists(StatePath(MessageFile))) Memo1->SetText(ReadBodyFile(StatePath(MessageFile)));
        // The earlier log lines are kept so that SendDelivered appends to them and rewrites the
        // whole log.
        if (FileExists(StatePath(LogListFile))) ReadListFile(StatePath(LogListFile), fSendLog);
        LB1->setFocus();
    } catch (const std::exception& e) {
        ShowMessage(AnsiText::ToQString(e.what()));
    }
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // fShown limits FormShow to the first show; later shows, for example after restoring from
    // minimized, skip it.
    if (!fShown) {
        fShown = true;
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    // On an empty attachment list, index 0 names no entry and clears the selection.
    LBAttachments->SetItemIndex(0);
    if (LB1->Count() > 0) LB1->SetItemIndex(0);
    // Called directly so the status text is set even when the selection did not change.
    LB1Click();
    LB1->setFocus();
}

void TfrmMain::FormDestroy() { fSendLog.Clear(); }

// The exit button's close() also passes through here, so it too is ignored during a send.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The window does not go away under a running send.
    if (fSending) event->ignore();
    else QWidget::closeEvent(event);
}

// ---- helpers -------------------------------------------------------------------

void TfrmMain::Guard(const std::function<void()>& handler)
{
    // Only exceptions derived from std::exception are caught, and their what() text is read as
    // ANSI text.
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessage(AnsiText::ToQString(e.what()));
    }
}

void TfrmMain::ShowMessage(const QString& text) { fDialogs.ShowMessage(this, text); }

void TfrmMain::PopupBelow(QMenu* menu, QToolButton* button)
{
    if (!menu) return;
    // The menu opens one pixel below the button's bottom edge, with the position mapped through
    // the window to screen coordinates.
    const QPoint inClient = button->mapTo(this, QPoint(0, button->height() + 1));
    menu->popup(mapToGlobal(inClient));
}

bool TfrmMain::AcceptInput(const QString& text, std::string& ansi)
{
    // On success, ansi holds the converted text. On failure, a message box explains and ansi is
    // empty.
    if (AnsiText::FromQString(text, ansi)) return true;
    ShowMessage(kRefusedCharacter);
    return false;
}

void TfrmMain::InputRefused()
{
    // The refusal is reported in the status bar and not in a modal box, so typing can continue.
    QApplication::beep();
    SB1->SetPanelText(1, kRefusedCharacter);
}

QString TfrmMain::PositionText(const TListBox& list)
{
    if (list.Count() == 0) return QStringLiteral("0/0");
    // With no selection, ItemIndex is -1 and the text reads "0/N".
    return QStringLiteral("%1/%2").arg(list.ItemIndex() + 1).arg(list.Count());
}

// ---- Save ----------------------------------------------------------------------

void TfrmMain::btnSaveClick()
{
    Guard([this] {
        // Each write may raise. Guard then stops the sequence, and the files after the failing one
        // are not written.
        WriteStateText(StatePath(SenderAddressFile), EditSenderAddress->Text());
        WriteStateText(StatePath(SubjectFile), EditSubject->Text());
        WriteListFile(StatePath(RecipientsFile), LB1->Items());
        WriteListFile(StatePath(AttachmentsFile), LBAttachments->Items());
        WriteBodyFile(StatePath(MessageFile), Memo1->Text());
    });
}

// ---- recipients ----------------------------------------------------------------

void TfrmMain::sbtnRecipientsClick() { PopupBelow(mnuRecipients, sbtnRecipients); }

// Opens the attachments menu below its button, like the recipients button.
void TfrmMain::sbtnAttachmentsClick() { PopupBelow(mnuAttachments, sbtnAttachments); }

void TfrmMain::LB1Click() { SB1->SetPanelText(0, PositionText(*LB1)); }

void TfrmMain::LBAttachmentsClick() {}

void TfrmMain::mnuNewRecipientsClick()
{
    Guard([this] {
        // The dialog starts with an empty entry.
        QString value;
        if (!fDialogs.InputQuery(this, QStringLiteral("Új email cím hozzáadása"), QStringLiteral("Email cím:"), value)) return;
        std::string entry;
        if (!AcceptInput(value, entry)) return;
        LB1->setUpdatesEnabled(false);
        LB1->Add(entry);
        // IndexOfText returns the first case-insensitively equal entry. Add places a new entry
        // after its equals, so when an equal address already exists, that earlier entry is the one
        // selected.
        LB1->SetItemIndex(LB1->IndexOfText(entry));
        LB1->setFocus();
        LB1Click();
        LB1->setUpdatesEnabled(true);
    });
}

void TfrmMain::mnuEditRecipientsClick()
{
    Guard([this] {
        if (LB1->Count() == 0) return;
        // With no selection, Item(-1) raises and Guard shows "List index out of bounds (-1)".
        QString value = AnsiText::ToQString(LB1->Item(LB1->ItemIndex()));
        if (!fDialogs.InputQuery(this, QStringLiteral("Email cím szerkesztése"), QStringLiteral("Email cím:"), value)) return;
        std::string entry;
        if (!AcceptInput(value, entry)) return;
        LB1->setUpdatesEnabled(false);
        // Deleting and re-adding moves the edited address to its new sorted place.
        LB1->Delete(LB1->ItemIndex());
        LB1->Add(entry);
        LB1->SetItemIndex(LB1->IndexOfText(entry));
        LB1->setFocus();
        LB1Click();
        LB1->setUpdatesEnabled(true);
    });
}

namespace {
// Deletes the selected entry and selects the one that followed it, or the
// new last one.
void DeleteSelected(TListBox& list)
{
    // For example, deleting index 4 of 5 leaves 4 entries and selects 3, while deleting index 2
    // selects the entry that moved into 2. With no selection, i is -1: nothing is deleted and no
    // entry ends up selected.
    const int i = list.ItemIndex();
    list.Delete(i);
    const int n = list.Count();
    list.SetItemIndex(i < n ? i : i - 1);
}
}  // namespace

// Deletes the selected recipient and updates the position text.
void TfrmMain::DeleteOneClick()
{
    Guard([this] {
        if (LB1->Count() == 0) return;
        DeleteSelected(*LB1);
        LB1->setFocus();
        LB1Click();
    });
}

// Clearing leaves no selection, and LB1Click shows "0/0".
void TfrmMain::mnuDeleteAllClick()
{
    Guard([this] {
        if (LB1->Count() == 0) return;
        LB1->Clear();
        LB1->setFocus();
        LB1Click();
    });
}

// ---- attachments ---------------------------------------------------------------

void TfrmMain::mnuAddAttachmentsClick()
{
    Guard([this] {
        QStringList files;
        if (!fDialogs.OpenFiles(this, OpenDialog1, files)) return;
        QStringList refused;
        // Files whose paths the code page cannot hold are left out and listed together after the
        // others have been added.
        for (const QString& file : files) {
            std::string path;
            // LBAttachments is not sorted, so paths are appended in the dialog's order.
            if (AnsiText::FromQString(file, path)) LBAttachments->Add(path);
            else refused << file;
        }
        LBAttachments->SetItemIndex(0);
        LBAttachments->setFocus();
        LBAttachmentsClick();
        if (!refused.isEmpty())
            ShowMessage(QStringLiteral("Ezek a fájlok nem csatolhatók, mert a nevük olyan karaktert tartalmaz, "
                                       "amelyet a windows-1250 kódlap nem ismer:\r\n") +
                        refused.join(QStringLiteral("\r\n")));
    });
}

void TfrmMain::mnuDeleteSelectedAttachmentsClick()
{
    Guard([this] {
        if (LBAttachments->Count() == 0) return;
        DeleteSelected(*LBAttachments);
        LBAttachments->setFocus();
        LBAttachmentsClick();
    });
}

void TfrmMain::mnuDeleteAllAttachmentsClick()
{
    Guard([this] {
        // Clears the list when it has entries; no selection or status update follows.
        if (LBAttachments->Count() > 0) LBAttachments->Clear();
    });
}

// ---- exit ----------------------------------------------------------------------

void TfrmMain::btnExitClick()
{
    // Closing the last window ends the message loop; nothing is saved.
    close();
}

// ---- contact links ---------------------------------------------------------------

void TfrmMain::btnEmailClick()
{
    // The address is deciphered each time and prefixed with the mailto scheme.
    Guard([this] { fDialogs.ShellOpen(QStringLiteral("mailto:") + AnsiText::ToQString(ContactEmail())); });
}

void TfrmMain::btnHomePageClick()
{
    Guard([this] { fDialogs.ShellOpen(QStringLiteral("http://") + AnsiText::ToQString(ContactHomePage())); });
}

// The button sends nothing and only shows this notice with the deciphered address.
void TfrmMain::btnSendAllClick()
{
    Guard([this] {
        const QString address = AnsiText::ToQString(ContactEmail());
        ShowMessage(QStringLiteral("Ebben a programban csak egyesével lehet elküldeni a leveleket.") +
                    QStringLiteral("\r\n") +
                    QStringLiteral("Ha automatizált levélküldési lehetőséget szeretne, a program nem ingyenes "
                                   "verziójának megrendelésére írjon a ") +
                    address + QStringLiteral(" email címre."));
    });
}

// ---- send one ------------------------------------------------------------------

void TfrmMain::btnSendOneClick()
{
    Guard([this] {
        // A second click while a send runs does nothing; the disabled toolbar normally prevents it
        // anyway.
        if (fSending) return;
        if (LB1->Count() == 0) {
            ShowMessage(QStringLiteral("Üres a lista."));
            return;
        }
        // The emptiness checks look at the QStrings directly, before any conversion.
        if (EditSenderAddress->text().isEmpty()) {
            ShowMessage(QStringLiteral("Hiányzik a feladó email címe."));
            return;
        }
        if (EditPassword->text().isEmpty()) {
            ShowMessage(QStringLiteral("Hiányzik a feladó email címéhez tartozó jelszó."));
            return;
        }
        TSendOneRequest request;
        for (int i = 0; i < LBAttachments->Count(); ++i) request.AttachmentPaths.push_back(LBAttachments->Item(i));
        // A conversion or index failure in this block is reported in the send-failure form, with
        // whatever recipient line was read so far.
        try {
            request.Username = EditSenderAddress->Text();
            request.Password = EditPassword->Text();
            // With no recipient selected, Item(-1) raises here and the inner catch reports it.
            request.RecipientLine = LB1->Item(LB1->ItemIndex());
            request.Subject = EditSubject->Text();
            request.Body = Memo1->Text();
        } catch (const std::exception& e) {
            ShowSendFailure(e.what(), request.RecipientLine);
            return;
        }
        StartSend(std::move(request));
    });
}

void TfrmMain::StartSend(TSendOneRequest request)
{
    // The sender and recipient are copied before the request is moved, for the log line and for
    // failure messages.
    fSendSender = request.Username;
    fSendRecipient = request.RecipientLine;
    // The window is disabled only when Send reports that the send started.
    if (fSendThread->Send(std::move(request), DeliverMessageProc)) SetSending(true);
}

void TfrmMain::SetSending(bool sending)
{
    // The early return keeps setOverrideCursor and restoreOverrideCursor paired, because Qt stacks
    // override cursors.
    if (sending == fSending) return;
    fSending = sending;
    // The window takes no input while a send runs.
    for (QWidget* w : {ToolBar1, PanelLeft, PanelRight}) w->setEnabled(!sending);
    if (sending) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

void TfrmMain::SendDelivered()
{
    try {
        // The stamp is local time, for example "2024.01.31 14:05:09". Its fields are separated
        // from the trimmed sender and recipient by tabs.
        const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")).toStdString();
        fSendLog.Add(stamp + "\t" + Trim(fSendSender) + "\t" + Trim(fSendRecipient));
        // The whole log is rewritten on each delivery. A write failure is shown in the
        // send-failure form.
        WriteListFile(StatePath(LogListFile), fSendLog);
    } catch (const std::exception& e) {
        ShowSendFailure(e.what(), fSendRecipient);
    }
}

// The failure text bytes are taken as ANSI text when shown.
void TfrmMain::SendFailed(const QByteArray& message) { ShowSendFailure(message.toStdString(), fSendRecipient); }

void TfrmMain::ShowSendFailure(const std::string& message, const std::string& recipientLine)
{
    // The message text comes first, then the recipient line in parentheses on its own line.
    ShowMessage(QStringLiteral("Hibaüzenet: ") + AnsiText::ToQString(message) + QStringLiteral("\r\n(") +
                AnsiText::ToQString(recipientLine) + QStringLiteral(")"));
}
