#pragma once
// A command connection that opens its own TCP connection: host, port,
// time-outs and local binding, copied into the I/O handler as soon as one is
// assigned and again at connect.
#include <cstdint>
#include <memory>
#include <string>

#include "IdIOHandlerSocket.h"
#include "IdTCPConnection.h"

class TIdTCPClientCustom : public TIdTCPConnection {
public:
    TIdTCPClientCustom() = default;

    // Copies the connection's settings into the new handler.
    void SetIOHandler(TIdIOHandler* AHandler) override;

    const std::string& Host() const { return fHost; }
    virtual void SetHost(const std::string& AHost);
    uint16_t Port() const { return fPort; }
    virtual void SetPort(uint16_t APort);
    int32_t ConnectTimeout() const { return fConnectTimeout; }
    void SetConnectTimeout(int32_t AValue);
    // The handler's value when one is assigned.
    int32_t ReadTimeout() const;
    void SetReadTimeout(int32_t AValue);

    const std::string& BoundIP() const { return fBoundIP; }
    void SetBoundIP(const std::string& AValue);
    uint16_t BoundPort() const { return fBoundPort; }
    void SetBoundPort(uint16_t AValue);
    uint16_t BoundPortMin() const { return fBoundPortMin; }
    void SetBoundPortMin(uint16_t AValue);
    uint16_t BoundPortMax() const { return fBoundPortMax; }
    void SetBoundPortMax(uint16_t AValue);
    TIdIPVersion IPVersion() const { return fIPVersion; }
    virtual void SetIPVersion(TIdIPVersion AValue);
    // The socket handler's value when one is assigned.
    TIdReuseSocket ReuseSocket() const;
    void SetReuseSocket(TIdReuseSocket AValue);

    TNotifyEvent OnConnected;
    const TNotifyEvent& OnBeforeBind() const { return fOnBeforeBind; }
    void SetOnBeforeBind(TNotifyEvent AEvent);
    const TNotifyEvent& OnAfterBind() const { return fOnAfterBind; }
    void SetOnAfterBind(TNotifyEvent AEvent);
    const TNotifyEvent& OnSocketAllocated() const { return fOnSocketAllocated; }
    void SetOnSocketAllocated(TNotifyEvent AEvent);

    // Opens the connection: raises when already connected or without host or
    // port; creates (and owns) a default handler when none is assigned;
    // copies the settings, connects and reports "Connected.". A failure
    // closes the handler (and frees an owned one).
    virtual void ConnectToServer();
    // A new handler of the default class (a socket stack handler).
    virtual std::unique_ptr<TIdIOHandler> CreateDefaultIOHandler();
    // Connects, reads until the peer closes, disconnects (also when reading failed).
    virtual std::string ConnectAndReadAll();

protected:
    virtual void DoOnConnected();

private:
    void CopySettingsToHandler();
    void CopyBindingToSocket();

    std::string fHost;
    uint16_t fPort = 0;
    int32_t fConnectTimeout = 0;
    int32_t fReadTimeout = -1;
    std::string fBoundIP;
    uint16_t fBoundPort = 0;
    uint16_t fBoundPortMin = 0;
    uint16_t fBoundPortMax = 0;
    TIdIPVersion fIPVersion = Id_IPv4;
    TIdReuseSocket fReuseSocket = rsOSDependent;
    TNotifyEvent fOnBeforeBind;
    TNotifyEvent fOnAfterBind;
    TNotifyEvent fOnSocketAllocated;
};

class TIdTCPClient : public TIdTCPClientCustom {
public:
    TIdTCPClient() = default;
};
