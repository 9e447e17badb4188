/*
 * Holds a client's host, port, time-outs, local binding and bind callbacks in its own fields, so
 * they can be set before any I/O handler exists. Each setter stores the value and, if a handler
 * (or, for binding values, a socket handler) is assigned, writes it through at once.
 * CopySettingsToHandler pushes the whole set again when a handler is assigned and at every
 * connect. ConnectToServer creates and owns a default handler when none is set. On failure it
 * closes the handler and frees it only if owned.
 */
#include "IdTCPClient.h"

#include "IdIOHandlerStack.h"
#include "IdIntercept.h"

void TIdTCPClientCustom::SetIOHandler(TIdIOHandler* AHandler)
{
    // The base call goes first because it updates Socket(); copying before it would write binding
    // values into the old handler.
    TIdTCPConnection::SetIOHandler(AHandler);
    if (IOHandler()) CopySettingsToHandler();
}

void TIdTCPClientCustom::CopySettingsToHandler()
{
    TIdIOHandler* h = IOHandler();
    h->SetPort(fPort);
    h->SetHost(fHost);
    h->ConnectTimeout = fConnectTimeout;
    h->ReadTimeout = fReadTimeout;
    // Binding values reach only socket handlers; with any other handler this step does nothing.
    CopyBindingToSocket();
}

void TIdTCPClientCustom::CopyBindingToSocket()
{
    TIdIOHandlerSocket* s = Socket();
    if (!s) return;
    s->BoundIP = fBoundIP;
    s->BoundPort = fBoundPort;
    s->BoundPortMin = fBoundPortMin;
    s->BoundPortMax = fBoundPortMax;
    s->IPVersion = fIPVersion;
    s->ReuseSocket = fReuseSocket;
    s->OnBeforeBind = fOnBeforeBind;
    s->OnAfterBind = fOnAfterBind;
    s->OnSocketAllocated = fOnSocketAllocated;
}

void TIdTCPClientCustom::SetHost(const std::string& AHost)
{
    fHost = AHost;
    if (IOHandler()) IOHandler()->SetHost(AHost);
}

void TIdTCPClientCustom::SetPort(uint16_t APort)
{
    fPort = APort;
    if (IOHandler()) IOHandler()->SetPort(APort);
}

void TIdTCPClientCustom::SetConnectTimeout(int32_t AValue)
{
    fConnectTimeout = AValue;
    if (IOHandler()) IOHandler()->ConnectTimeout = AValue;
}

// Reads from the handler once one exists, so a timeout set directly on the handler shows here.
// Without a handler it falls back to the stored value, -1 by default.
int32_t TIdTCPClientCustom::ReadTimeout() const { return IOHandler() ? IOHandler()->ReadTimeout : fReadTimeout; }

void TIdTCPClientCustom::SetReadTimeout(int32_t AValue)
{
    fReadTimeout = AValue;
    if (IOHandler()) IOHandler()->ReadTimeout = AValue;
}

void TIdTCPClientCustom::SetBoundIP(const std::string& AValue)
{
    fBoundIP = AValue;
    if (Socket()) Socket()->BoundIP = AValue;
}

void TIdTCPClientCustom::SetBoundPort(uint16_t AValue)
{
    fBoundPort = AValue;
    if (Socket()) Socket()->BoundPort = AValue;
}

void TIdTCPClientCustom::SetBoundPortMin(uint16_t AValue)
{
    fBoundPortMin = AValue;
    if (Socket()) Socket()->BoundPortMin = AValue;
}

void TIdTCPClientCustom::SetBoundPortMax(uint16_t AValue)
{
    fBoundPortMax = AValue;
    if (Socket()) Socket()->BoundPortMax = AValue;
}

void TIdTCPClientCustom::SetIPVersion(TIdIPVersion AValue)
{
    fIPVersion = AValue;
    if (Socket()) Socket()->IPVersion = AValue;
}

TIdReuseSocket TIdTCPClientCustom::ReuseSocket() const { return Socket() ? Socket()->ReuseSocket : fReuseSocket; }

void TIdTCPClientCustom::SetReuseSocket(TIdReuseSocket AValue)
{
    fReuseSocket = AValue;
    if (Socket()) Socket()->ReuseSocket = AValue;
}

void TIdTCPClientCustom::SetOnBeforeBind(TNotifyEvent AEvent)
{
    fOnBeforeBind = std::move(AEvent);
    if (Socket()) Socket()->OnBeforeBind = fOnBeforeBind;
}

void TIdTCPClientCustom::SetOnAfterBind(TNotifyEvent AEvent)
{
    fOnAfterBind = std::move(AEvent);
    if (Socket()) Socket()->OnAfterBind = fOnAfterBind;
}

void TIdTCPClientCustom::SetOnSocketAllocated(TNotifyEvent AEvent)
{
    fOnSocketAllocated = std::move(AEvent);
    if (Socket()) Socket()->OnSocketAllocated = fOnSocketAllocated;
}

std::unique_ptr<TIdIOHandler> TIdTCPClientCustom::CreateDefaultIOHandler()
{
    // A virtual factory: a subclass can override it to make ConnectToServer build a different
    // handler class.
    return std::make_unique<TIdIOHandlerStack>();
}

void TIdTCPClientCustom::ConnectToServer()
{
    if (IsConnected()) throw EIdAlreadyConnected();
    if (fHost.empty()) throw EIdHostRequired();
    if (fPort == 0) throw EIdPortRequired();
    if (!IOHandler()) {
        std::unique_ptr<TIdIOHandler> handler = CreateDefaultIOHandler();
        // The new handler takes the OnStatus set at this moment; a later change to OnStatus does
        // not reach it.
        handler->OnStatus = OnStatus;
        AdoptIOHandler(std::move(handler));
    }
    try {
        CopySettingsToHandler();
        IOHandler()->OpenConnection();
        if (IOHandler()->Intercept()) IOHandler()->Intercept()->Connect(this);
        ReportStatus(hsConnected, fHost);
        DoOnConnected();
    } catch (...) {
        if (IOHandler()) {
            try {
                IOHandler()->CloseConnection();
            } catch (...) {
            }
            // Only an owned handler is dropped and freed, so the next connect makes a fresh one. A
            // caller's handler stays assigned, closed.
            if (OwnsIOHandler()) SetIOHandler(nullptr);
        }
        throw;
    }
}

std::string TIdTCPClientCustom::ConnectAndReadAll()
{
    ConnectToServer();
    std::string result;
    try {
        // Everything until the peer closes; a failure ends the read with
        // what has arrived.
        TIdIOHandler* h = IOHandler();
        try {
            // Keeps filling the input buffer until a call returns 0.
            while (h->FillInputBuffer(false, 250, false) != 0) {
            }
        } catch (const EIdException&) {
        }
        result = h->InputBuffer().ExtractText(-1, enc8Bit);
    } catch (...) {
        DisconnectFromServer();
        throw;
    }
    // Closes with the default ANotifyPeer of true, after the text is already taken out of the
    // buffer.
    DisconnectFromServer();
    return result;
}

void TIdTCPClientCustom::DoOnConnected()
{
    if (OnConnected) OnConnected(this);
}
