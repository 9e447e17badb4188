#pragma once
// The socket half of a connection: the local binding settings, the socket
// options (address reuse, Nagle) and the open/close sequence around one
// TIdSocketHandle. TIdIOHandlerStack (IdIOHandlerStack.h) adds the connect
// and the transport hooks.
#include <cstdint>
#include <memory>
#include <string>

#include "IdIOHandler.h"
#include "IdSocketHandle.h"
#include "IdStack.h"

enum TIdReuseSocket { rsOSDependent, rsTrue, rsFalse };

class TIdIOHandlerSocket : public TIdIOHandler {
public:
    TIdIOHandlerSocket() = default;
    // Closes the socket.
    ~TIdIOHandlerSocket() override;

    // Local address to bind ("" = any) and port (0 = any).
    std::string BoundIP;
    uint16_t BoundPort = 0;
    // A local port range tried when BoundPort is 0 and both are set.
    uint16_t BoundPortMin = 0;
    uint16_t BoundPortMax = 0;
    // The port left out of Destination, and taken when its port is not a number.
    uint16_t DefaultPort = 0;
    TIdIPVersion IPVersion = Id_IPv4;
    // rsTrue sets SO_REUSEADDR before binding; the others leave it alone.
    TIdReuseSocket ReuseSocket = rsOSDependent;

    bool UseNagle() const { return fUseNagle; }
    // False sets TCP_NODELAY, at once on an open socket.
    void SetUseNagle(bool AValue);

    TNotifyEvent OnBeforeBind;
    TNotifyEvent OnSocketAllocated;
    TNotifyEvent OnAfterBind;

    // The socket; created at the first OpenConnection and kept for reuse.
    TIdSocketHandle* Binding() const { return fBinding.get(); }

    // Host, plus ":" and the port when Port > 0 and differs from DefaultPort.
    std::string Destination() const override;
    // "host:port": the text after the last ":" is the port (DefaultPort when
    // it is not a number); a text without ":" changes nothing.
    void SetDestination(const std::string& ADestination) override;

    // Opens the handler, prepares the binding and, when Host and Port are
    // set, connects (ConnectClient).
    void OpenConnection() override;
    // Shuts the socket down and closes it, then closes the handler.
    void CloseConnection() override;
    bool TransportAvailable() const override { return fBinding && fBinding->HandleAllocated(); }

    // Creates, configures and binds the socket; TIdIOHandlerStack connects it.
    virtual void ConnectClient();

protected:
    virtual void DoBeforeBind();
    virtual void DoSocketAllocated();
    virtual void DoAfterBind();

    std::unique_ptr<TIdSocketHandle> fBinding;

private:
    void ApplyNagle();

    bool fUseNagle = true;
};
