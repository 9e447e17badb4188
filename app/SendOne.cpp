#include "SendOne.h"

#include <exception>

#include "MailDraft.h"

void DeliverMessage(const std::string& recipientLine, const std::string& subject, const std::string& body,
                    const std::vector<std::string>& attachmentPaths, const std::string& host, uint16_t port,
                    const std::string& username, const std::string& password)
{
    // The window's texts, attachment paths included, are ANSI text, as the
    // draft takes them. The reply time-out and the trusted roots stay at
    // their defaults: no limit, the system's trust store.
    TMailDraft draft;
    draft.RecipientLine = recipientLine;
    draft.Subject = subject;
    draft.Body = body;
    draft.AttachmentPaths = attachmentPaths;
    TDeliverySettings settings;
    settings.Host = host;
    settings.Port = port;
    settings.Username = username;
    settings.Password = password;
    ::DeliverMessage(draft, settings);
}

void DeliverRequest(const TSendOneRequest& r)
{
    DeliverMessage(r.RecipientLine, r.Subject, r.Body, r.AttachmentPaths, r.Host, r.Port, r.Username, r.Password);
}

TSendThread::TSendThread(QObject* parent) : QThread(parent) {}

TSendThread::~TSendThread() { wait(); }

bool TSendThread::Send(TSendOneRequest request, TDeliverMessageProc deliver)
{
    if (isRunning()) return false;
    {
        const std::lock_guard<std::mutex> guard(fLock);
        fRequest = std::move(request);
        fDeliver = std::move(deliver);
    }
    start();
    return true;
}

void TSendThread::run()
{
    TSendOneRequest request;
    TDeliverMessageProc deliver;
    {
        const std::lock_guard<std::mutex> guard(fLock);
        request = std::move(fRequest);
        deliver = std::move(fDeliver);
        fRequest = {};  // the password stays no longer than the send
    }
    try {
        deliver(request);
    } catch (const std::exception& e) {
        emit Failed(QByteArray(e.what()));
        return;
    } catch (...) {
        emit Failed(QByteArray("Unknown error."));
        return;
    }
    emit Delivered();
}
