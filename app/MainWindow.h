#pragma once
// The main window TfrmMain: the working state (recipients, attachments,
// sender address, password, subject, body), its state files in the program
// folder, and the window's commands.
#include <QMenu>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>

#include "AnsiInput.h"
#include "Dialogs.h"
#include "IdStringList.h"
#include "ListBox.h"
#include "SendOne.h"
#include "StatusBar.h"

class QLabel;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Client area of the window.
    static constexpr int ClientWidth = 634;
    static constexpr int ClientHeight = 528;

    // The state files, in the program folder.
    static constexpr const char* RecipientsFile = "Recipients.txt";
    static constexpr const char* AttachmentsFile = "Attachments.txt";
    static constexpr const char* SenderAddressFile = "SenderAddress.txt";
    static constexpr const char* SubjectFile = "Subject.txt";
    static constexpr const char* MessageFile = "Message.txt";
    static constexpr const char* LogListFile = "LogList.txt";

    // `programFolder`: the folder that holds the executable (a native path,
    // no trailing separator). `dialogs` must outlive the window. The state
    // files are read here (FormCreate).
    TfrmMain(std::string programFolder, TDialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The counter of status panel 0: "<selection + 1>/<count>", "0/0" for an
    // empty list.
    static QString PositionText(const TListBox& list);

    const std::string& ProgramFolder() const { return fProgramFolder; }
    std::string StatePath(const char* fileName) const { return fProgramFolder + "/" + fileName; }
    const TStringList& SendLog() const { return fSendLog; }
    // True while a send runs on the send thread.
    bool Sending() const { return fSending; }

    // The delivery that the send-one command runs on its thread.
    TDeliverMessageProc DeliverMessageProc = DeliverRequest;

    // Components, by the names the handlers use.
    QWidget* ToolBar1 = nullptr;
    QToolButton* sbtnRecipients = nullptr;
    QToolButton* sbtnAttachments = nullptr;
    QToolButton* sbtnSave = nullptr;
    QToolButton* sbtnSendOne = nullptr;
    QToolButton* sbtnSendAll = nullptr;
    QToolButton* sbtnEmail = nullptr;
    QToolButton* sbtnHomePage = nullptr;
    QToolButton* sbtnExit = nullptr;
    QWidget* PanelLeft = nullptr;
    TListBox* LB1 = nullptr;
    QWidget* PanelRight = nullptr;
    QWidget* PanelTop = nullptr;
    QLabel* LabelSenderAddress = nullptr;
    TAnsiEdit* EditSenderAddress = nullptr;
    QLabel* LabelPassword = nullptr;
    TAnsiEdit* EditPassword = nullptr;
    QLabel* Label3 = nullptr;
    TListBox* LBAttachments = nullptr;
    QLabel* LabelSubject = nullptr;
    TAnsiEdit* EditSubject = nullptr;
    QLabel* Label4 = nullptr;
    TAnsiMemo* Memo1 = nullptr;
    TStatusBar* SB1 = nullptr;
    TOpenDialogSettings OpenDialog1;
    QMenu* mnuRecipients = nullptr;
    QAction* mnuNewRecipients = nullptr;
    QAction* mnuEditRecipients = nullptr;
    QAction* DeleteOne = nullptr;
    QAction* mnuDeleteAll = nullptr;
    QMenu* mnuAttachments = nullptr;
    QAction* mnuAddAttachments = nullptr;
    QAction* mnuDeleteSelectedAttachments = nullptr;
    QAction* mnuDeleteAllAttachments = nullptr;

public slots:
    void btnSaveClick();
    void btnSendOneClick();
    void btnSendAllClick();
    void btnEmailClick();
    void btnHomePageClick();
    void btnExitClick();
    void sbtnRecipientsClick();
    void sbtnAttachmentsClick();
    void mnuNewRecipientsClick();
    void mnuEditRecipientsClick();
    void DeleteOneClick();
    void mnuDeleteAllClick();
    void mnuAddAttachmentsClick();
    void mnuDeleteSelectedAttachmentsClick();
    void mnuDeleteAllAttachmentsClick();
    void LB1Click();
    void LBAttachmentsClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void FormCreate();
    void FormShow();
    void FormDestroy();

    // Runs a handler; a failure that escapes it is shown in a message box.
    void Guard(const std::function<void()>& handler);
    void ShowMessage(const QString& text);
    // Shows the menu one pixel below the button's lower-left corner.
    void PopupBelow(QMenu* menu, QToolButton* button);
    // The entered text as ANSI text, or false (with a message) when it holds
    // a character the code page cannot hold.
    bool AcceptInput(const QString& text, std::string& ansi);
    void InputRefused();

    // The send-one command's seam: runs the delivery of `request` on the send
    // thread; SendDelivered or SendFailed follows on this thread.
    void StartSend(TSendOneRequest request);
    void SendDelivered();
    void SendFailed(const QByteArray& message);
    void SetSending(bool sending);
    void ShowSendFailure(const std::string& message, const std::string& recipientLine);

    std::string fProgramFolder;
    TDialogs& fDialogs;
    TStringList fSendLog;
    bool fShown = false;
    TSendThread* fSendThread = nullptr;
    bool fSending = false;
    std::string fSendSender;     // sender address of the running send
    std::string fSendRecipient;  // recipient line of the running send
};
