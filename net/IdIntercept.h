#pragma once
// A connection intercept sees every chunk a handler receives or sends and may
// replace it, and is told of connects and disconnects. Nothing in the send
// path attaches one; the hooks exist for logging or transforming layers.
#include <functional>

#include "IdComponent.h"
#include "IdGlobal.h"

class TIdConnectionIntercept : public TIdComponent {
public:
    using TIdInterceptNotifyEvent = std::function<void(TIdConnectionIntercept* ASender)>;
    using TIdInterceptStreamEvent = std::function<void(TIdConnectionIntercept* ASender, TIdBytes& ABuffer)>;

    // Called by the connection after its handler has opened.
    virtual void Connect(TIdComponent* AConnection);
    // Called first when the handler closes.
    virtual void Disconnect();
    // A received chunk before it enters the input buffer; may be replaced.
    virtual void Receive(TIdBytes& ABuffer);
    // An outgoing chunk before it is sent; may be replaced.
    virtual void Send(TIdBytes& ABuffer);

    TIdComponent* Connection() const { return fConnection; }

    TIdInterceptNotifyEvent OnConnect;
    TIdInterceptNotifyEvent OnDisconnect;
    TIdInterceptStreamEvent OnReceive;
    TIdInterceptStreamEvent OnSend;

private:
    TIdComponent* fConnection = nullptr;
};
