// The send-one command's three checks, and its seam: the values handed to
// the delivery on the send thread, and how the window takes the outcome; and
// one send through the real delivery to a real SMTP server.
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>

#include "AppTestSupport.h"
#include "IdException.h"
#include "SmtpTestServer.h"

class SendOneTest : public QObject {
    Q_OBJECT
private slots:
    void checksStopAtTheFirstMissingValue_data()
    {
        QTest::addColumn<bool>("recipient");
        QTest::addColumn<bool>("sender");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("message");
        // Each row leaves out some values. The message names the first missing one in the order
        // recipient, sender, password, so a missing recipient hides any other gap.
        QTest::newRow("nothing") << false << false << false << QStringLiteral("Üres a lista.");
        QTest::newRow("no recipient") << false << true << true << QStringLiteral("Üres a lista.");
        QTest::newRow("no sender") << true << false << true << QStringLiteral("Hiányzik a feladó email címe.");
        QTest::newRow("no password") << true << true << false
                                     << QStringLiteral("Hiányzik a feladó email címéhez tartozó jelszó.");
    }
    void checksStopAtTheFirstMissingValue()
    {
        QFETCH(bool, recipient);
        QFETCH(bool, sender);
        QFETCH(bool, password);
        QFETCH(QString, message);
        TWindowFixture f;
        TfrmMain& w = f.Start();
        // The counter is atomic because the delivery would run on the send thread, not on this
        // one.
        std::atomic<int> calls{0};
        w.DeliverMessageProc = [&](const TSendOneRequest&) { ++calls; };
        if (recipient) w.LB1->Add("a@b.hu");
        w.LB1->SetItemIndex(0);
        if (sender) w.EditSenderAddress->SetText("me@gmail.com");
        if (password) w.EditPassword->SetText("secret");
        w.btnSendOneClick();
        QCOMPARE(f.Dialogs.Messages, QStringList({message}));
        // A failed check starts no send and never calls the delivery.
        QVERIFY(!w.Sending());
        QCOMPARE(calls.load(), 0);
    }

    void noSelectionShowsTheIndexError()
    {
        TWindowFixture f;
        TfrmMain& w = f.Start();
        std::atomic<int> calls{0};
        w.DeliverMessageProc = [&](const TSendOneRequest&) { ++calls; };
        w.LB1->Add("a@b.hu");
        w.LB1->SetItemIndex(-1);
        w.EditSenderAddress->SetText("me@gmail.com");
        w.EditPassword->SetText("secret");
        w.btnSendOneClick();
        // The error has the form "Hibaüzenet: " + text + CRLF + "(" + recipient line + ")". With
        // nothing selected the recipient line is empty, hence "()".
        QCOMPARE(f.Dialogs.Messages, QStringList({"Hibaüzenet: List index out of bounds (-1)\r\n()"}));
        QCOMPARE(calls.load(), 0);
    }

    // The delivery runs off the window's thread with the window's values; the
    // window takes no input meanwhile; a failure comes back as "Hibaüzenet".
    void deliveryRunsOnTheSendThread()
    {
        TWindowFixture f;
        f.Folder.Write("Attachments.txt", "/x/a.pdf\r\n/x/b.pdf\r\n");
        TfrmMain& w = f.Start();
        w.LB1->Add(Cp("  Ödön <odon@example.hu>"));
        w.LB1->SetItemIndex(0);
        w.EditSenderAddress->SetText("me@gmail.com");
        w.EditPassword->SetText(Cp("jelszó"));
        w.EditSubject->SetText(Cp("Tárgy"));
        w.Memo1->SetText("line1\r\nline2");

        // entered tells the test that the delivery has begun. release keeps the delivery waiting
        // so the window can be checked mid-send.
        QSemaphore entered, release;
        TSendOneRequest seen;
        QThread* thread = nullptr;
        w.DeliverMessageProc = [&](const TSendOneRequest& r) {
            seen = r;
            thread = QThread::currentThread();
            entered.release();
            release.acquire();
            // The exception is thrown only after the wait, so the failure path runs once the test
            // lets go.
            throw EIdException("535 5.7.8 Username and Password not accepted.");
        };
        w.btnSendOneClick();
        // The test waits up to 10 seconds for the delivery to begin.
        QVERIFY(entered.tryAcquire(1, 10000));
        QVERIFY(w.Sending());
        QVERIFY(!w.ToolBar1->isEnabled() && !w.PanelLeft->isEnabled() && !w.PanelRight->isEnabled());
        // If this click started a second delivery, that delivery would block on release, which is
        // released only once, and Sending would never clear.
        w.btnSendOneClick();  // a second click during a send does nothing
        release.release();
        QTRY_VERIFY(!w.Sending());
        QVERIFY(w.ToolBar1->isEnabled());

        QVERIFY(thread != QThread::currentThread());
        // The recipient line is passed as stored, with its leading blanks and display name.
        QCOMPARE(seen.RecipientLine, Cp("  Ödön <odon@example.hu>"));
        QCOMPARE(seen.Username, std::string("me@gmail.com"));
        QCOMPARE(seen.Password, Cp("jelszó"));
        QCOMPARE(seen.Subject, Cp("Tárgy"));
        QCOMPARE(seen.Body, std::string("line1\r\nline2"));
        // The attachment paths arrive in the order of Attachments.txt.
        QCOMPARE(seen.AttachmentPaths, std::vector<std::string>({"/x/a.pdf", "/x/b.pdf"}));
        // Host and port are set by the window, not taken from any field.
        QCOMPARE(seen.Host, std::string("smtp.gmail.com"));
        QCOMPARE(seen.Port, uint16_t(587));
        QCOMPARE(f.Dialogs.Messages, QStringList({"Hibaüzenet: 535 5.7.8 Username and Password not accepted.\r\n"
                                                  "(  Ödön <odon@example.hu>)"}));
        // A failed delivery writes no log line, so the log file is not even created.
        QVERIFY(!f.Folder.Exists("LogList.txt"));
    }

    void deliveredSendIsLogged()
    {
        TWindowFixture f;
        f.Folder.Write("LogList.txt", "2024.01.02 03:04:05\told@gmail.com\tx@y.hu\r\n");
        TfrmMain& w = f.Start();
        w.LB1->Add("  to@example.hu ");
        w.LB1->SetItemIndex(0);
        // The blanks around sender and recipient do not reach the log.
        w.EditSenderAddress->SetText(" me@gmail.com");
        w.EditPassword->SetText("secret");
        w.DeliverMessageProc = [](const TSendOneRequest&) {};
        for (int i = 0; i < 2; ++i) {
            w.btnSendOneClick();
            // Each send is awaited before the next click, since a click during a send is ignored.
            QTRY_VERIFY(!w.Sending());
        }
        QVERIFY(f.Dialogs.Messages.isEmpty());
        const QString log = QString::fromStdString(f.Folder.Read("LogList.txt"));
        // The old line stays first, and each send appends one line. The line holds a yyyy.mm.dd
        // hh:mm:ss stamp, the sender and the recipient, separated by tabs and ended by CRLF.
        const QRegularExpression form(QStringLiteral(
            "^2024\\.01\\.02 03:04:05\told@gmail\\.com\tx@y\\.hu\r\n"
            "(\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\tme@gmail\\.com\tto@example\\.hu\r\n){2}$"));
        QVERIFY2(form.match(log).hasMatch(), qPrintable(log));
    }

    // The window's own delivery, its host and port turned to a real SMTP
    // server on 127.0.0.1 (STARTTLS, AUTH LOGIN): the window's ANSI texts
    // and attachment path arrive as typed; a refused log-in comes back as
    // "Hibaüzenet" with the server's text and adds no log line.
    void deliversThroughARealServer()
    {
        TSmtpTestServer server;
        // The window trusts the system's roots only; for this process the
        // test CA stands in for them.
        const bool hadCertFile = qEnvironmentVariableIsSet("SSL_CERT_FILE");
        const QByteArray certFile = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server.CaFile()));
        // The destructor puts the variable back, or removes it if it was unset, also when a failed
        // check returns early from the test.
        struct TRestore {
            bool had;
            QByteArray value;
            ~TRestore() { had ? void(qputenv("SSL_CERT_FILE", value)) : void(qunsetenv("SSL_CERT_FILE")); }
        } restore{hadCertFile, certFile};

        TWindowFixture f;
        f.Folder.Write("\xC3\xA1rv\xC3\xADz.txt", "mell\xE9klet\r\n");  // "árvíz.txt"
        // Attachments.txt holds the file's full path in Cp form, followed by CRLF.
        f.Folder.Write("Attachments.txt", Cp(f.Folder.File("árvíz.txt")) + "\r\n");
        TfrmMain& w = f.Start();
        w.LB1->Add(Cp("Kovács Éva <eva@example.hu>"));
        w.LB1->SetItemIndex(0);
        w.EditSenderAddress->SetText(server.User());
        w.EditPassword->SetText(server.Password());
        w.EditSubject->SetText(Cp("Árvíztűrő tükörfúrógép"));
        w.Memo1->SetText(Cp("Kedves Éva!\r\nÜdv."));
        // The window's request is copied, pointed at the test server and passed to DeliverRequest.
        // Everything except host and port therefore comes from the window.
        w.DeliverMessageProc = [&](const TSendOneRequest& r) {
            TSendOneRequest local = r;
            local.Host = server.Host();
            local.Port = server.Port();
            DeliverRequest(local);
        };
        w.btnSendOneClick();
        // The wait allows up to 120 seconds for the real STARTTLS exchange.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sending(), 120000);
        QCOMPARE(f.Dialogs.Messages, QStringList());
        const TSmtpReceivedMessage got = server.SingleMessage();
        // The envelope recipient is the bare address from inside the angle brackets.
        QCOMPARE(got.RcptTos, std::vector<std::string>({"eva@example.hu"}));
        QCOMPARE(got.Header("To"), std::string("Kovács Éva <eva@example.hu>"));
        QCOMPARE(got.Header("Subject"), std::string("Árvíztűrő tükörfúrógép"));
        QCOMPARE(got.Defects, std::vector<std::string>());
        QCOMPARE(got.Parts.size(), size_t(2));
        // The body arrives with a CRLF added after its last line.
        QCOMPARE(got.Parts[0].Data, Cp("Kedves Éva!\r\nÜdv.\r\n"));
        QCOMPARE(got.Parts[1].FileName, std::string("árvíz.txt"));
        QCOMPARE(got.Parts[1].Data, std::string("mell\xE9klet\r\n"));
        const std::string log = f.Folder.Read("LogList.txt");
        // The log line ends with the sender, a tab and the recipient line in its Cp form.
        QVERIFY2(log.find("\tsender@example.com\t" + Cp("Kovács Éva <eva@example.hu>") + "\r\n") != std::string::npos,
                 log.c_str());

        w.EditPassword->SetText("wrong");
        w.btnSendOneClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sending(), 120000);
        // Unlike the thrown-exception case, a second CRLF follows the server's text here, before
        // the bracketed recipient line.
        QCOMPARE(f.Dialogs.Messages, QStringList({"Hibaüzenet: Authentication credentials invalid\r\n\r\n"
                                                  "(Kovács Éva <eva@example.hu>)"}));
        QCOMPARE(server.Messages().size(), size_t(1));
        // The refused send leaves the log exactly as it was after the first send.
        QCOMPARE(f.Folder.Read("LogList.txt"), log);
    }
};

LEVKAR_APP_TEST(SendOneTest);
#include "SendOneTest.moc"
