/*
 * Each hook forwards to its event only when one is set. Connect stores the connection before
 * OnConnect, and Disconnect clears it only after OnDisconnect, so both handlers can read
 * Connection().
 */
#include "IdIntercept.h"

void TIdConnectionIntercept::Connect(TIdComponent* AConnection)
{
    fConnection = AConnection;
    if (OnConnect) OnConnect(this);
}

void TIdConnectionIntercept::Disconnect()
{
    if (OnDisconnect) OnDisconnect(this);
    fConnection = nullptr;
}

void TIdConnectionIntercept::Receive(TIdBytes& ABuffer)
{
    if (OnReceive) OnReceive(this, ABuffer);
}

void TIdConnectionIntercept::Send(TIdBytes& ABuffer)
{
    if (OnSend) OnSend(this, ABuffer);
}
