/*
 * Supplies the default I/O handler and the socket-backed TCP client handler. MakeDefaultIOHandler
 * builds handlers through a replaceable process-wide factory and falls back to TIdIOHandlerStack
 * when none is set. ConnectClient first lets the socket base prepare the binding, then resolves
 * Host, fills the binding's peer fields and connects. Reads, writes and readability waits then go
 * straight to that binding.
 */
#include "IdIOHandlerStack.h"

#include <utility>

namespace {
TIdIOHandler::TIdIOHandlerFactory& DefaultFactory()
{
    // A function-local static, built on first use and shared by every caller; an empty function
    // means no factory has been set.
    static TIdIOHandler::TIdIOHandlerFactory factory;
    return factory;
}
}  // namespace

std::unique_ptr<TIdIOHandler> TIdIOHandler::MakeDefaultIOHandler()
{
    if (DefaultFactory()) return DefaultFactory()();
    return std::make_unique<TIdIOHandlerStack>();
}

void TIdIOHandler::SetDefaultIOHandlerFactory(TIdIOHandlerFactory AFactory) { DefaultFactory() = std::move(AFactory); }

void TIdIOHandlerStack::ConnectClient()
{
    TIdIOHandlerSocket::ConnectClient();
    TIdStack& stack = TIdStack::Instance();
    if (TIdStack::NeedsLookup(Host(), IPVersion)) ReportStatus(hsResolving, Host());
    const std::string address = stack.ResolveAddress(Host(), IPVersion);
    fBinding->PeerIP = address;
    fBinding->PeerPort = static_cast<uint16_t>(Port());
    fBinding->SetIPVersion(IPVersion);
    ReportStatus(hsConnecting, address);
    // ConnectTimeout 0 takes the plain blocking connect; a negative value such as -5 becomes
    // ConnectPeer(-1), the non-blocking path with no limit.
    if (ConnectTimeout != 0) {
        if (!fBinding->ConnectPeer(ConnectTimeout < 0 ? -1 : ConnectTimeout)) {
            CloseConnection();
            throw EIdConnectTimeout();
        }
    } else {
        fBinding->ConnectPeer();
    }
}

bool TIdIOHandlerStack::IsConnected()
{
    FillInputBuffer(false, 0, false);
    // Bytes still in the input buffer keep this true after the transport has closed, so the
    // remaining input can still be read.
    return (TransportAvailable() && TIdIOHandler::IsConnected()) || !InputBufferIsEmpty();
}

bool TIdIOHandlerStack::WaitReadable(int32_t ATimeout)
{
    if (!TransportAvailable()) throw EIdConnClosedGracefully();
    return fBinding->Readable(ATimeout < 0 ? -1 : ATimeout);
}

int32_t TIdIOHandlerStack::ReceiveRaw(TIdBytes& ABuffer)
{
    return fBinding->Receive(ABuffer.data(), static_cast<int32_t>(ABuffer.size()));
}

int32_t TIdIOHandlerStack::SendRaw(const uint8_t* AData, int32_t ACount) { return fBinding->Send(AData, ACount); }
