#include "SendOne.h"

#include <exception>

#include "IdException.h"

void DeliverMessage(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&,
                    const std::string&, uint16_t, const std::string&, const std::string&)
{
    // The SMTP client is not part of this build yet.
    throw EIdException("Sending is not available in this build.");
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
