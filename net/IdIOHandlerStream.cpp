/*
 * Opening and closing toggle a flag that stands for the transport; reads and writes go to
 * whichever of the two streams is set.
 */
#include "IdIOHandlerStream.h"

void TIdIOHandlerStream::OpenConnection()
{
    TIdIOHandler::OpenConnection();
    fTransportOpen = true;
}

void TIdIOHandlerStream::CloseConnection()
{
    // Cleared before the base close runs, so TransportAvailable already reports false during it.
    fTransportOpen = false;
    TIdIOHandler::CloseConnection();
}

bool TIdIOHandlerStream::IsConnected()
{
    FillInputBuffer(false, 0, false);
    return (fTransportOpen && TIdIOHandler::IsConnected()) || !InputBufferIsEmpty();
}

bool TIdIOHandlerStream::WaitReadable(int32_t) { return fTransportOpen && ReceiveStream; }

int32_t TIdIOHandlerStream::ReceiveRaw(TIdBytes& ABuffer)
{
    if (!ReceiveStream || ABuffer.empty()) return 0;
    return static_cast<int32_t>(ReceiveStream->Read(ABuffer.data(), static_cast<int64_t>(ABuffer.size())));
}

int32_t TIdIOHandlerStream::SendRaw(const uint8_t* AData, int32_t ACount)
{
    if (SendStream) SendStream->Write(AData, ACount);
    // Every byte is reported as sent even when there is no send stream to take it.
    return ACount;
}
