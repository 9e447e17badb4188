#pragma once
// The send-one command's delivery: the values taken from the window, the
// routine that delivers them, and the worker thread that runs the blocking
// delivery off the window's thread and reports back with signals.
#include <QByteArray>
#include <QThread>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The Gmail SMTP submission server.
inline constexpr char SmtpHost[] = "smtp.gmail.com";
inline constexpr uint16_t SmtpPort = 587;

// Everything one send needs, copied from the window when the command starts.
struct TSendOneRequest {
    std::string RecipientLine;                 // the selected entry of LB1, unchanged
    std::string Subject;
    std::string Body;                          // lines separated by CR LF
    std::vector<std::string> AttachmentPaths;  // in list order
    std::string Host = SmtpHost;
    uint16_t Port = SmtpPort;
    std::string Username;                      // the sender address
    std::string Password;
};

// Delivers one message: builds the SMTP client, its TLS handler and the
// message from the values, connects, sends and disconnects, and frees all
// three before it returns. Returns when the message was delivered; raises the
// failure (an EIdException with its message text) otherwise. Blocks; runs on
// the send thread.
void DeliverMessage(const std::string& recipientLine, const std::string& subject, const std::string& body,
                    const std::vector<std::string>& attachmentPaths, const std::string& host, uint16_t port,
                    const std::string& username, const std::string& password);

// The delivery as the window calls it (tests put their own in its place).
using TDeliverMessageProc = std::function<void(const TSendOneRequest&)>;
void DeliverRequest(const TSendOneRequest& request);

// Runs one delivery at a time on its own thread. The window starts it and
// goes on serving its event loop; the outcome arrives through Delivered() or
// Failed(), queued to the window's thread.
class TSendThread : public QThread {
    Q_OBJECT
public:
    explicit TSendThread(QObject* parent = nullptr);
    ~TSendThread() override;

    // Starts delivering the request with `deliver`; false (and nothing
    // started) while an earlier delivery still runs.
    bool Send(TSendOneRequest request, TDeliverMessageProc deliver);

signals:
    // The message went out.
    void Delivered();
    // The delivery failed with this message (ANSI text).
    void Failed(const QByteArray& message);

protected:
    void run() override;

private:
    std::mutex fLock;
    TSendOneRequest fRequest;
    TDeliverMessageProc fDeliver;
};
