/*
 * Implements the socket side of TIdIOHandler around one TIdSocketHandle held in fBinding.
 * OpenConnection runs the base reset, reuses or creates the handle, and connects through
 * ConnectClient only when Host and Port are set. ConnectClient fires OnBeforeBind,
 * OnSocketAllocated and OnAfterBind around creating, configuring and binding the socket.
 * CloseConnection shuts the handle down before the base class clears the handler state.
 * Destination and SetDestination convert between "host:port" text and the Host and Port
 * properties.
 */
#include "IdIOHandlerSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

TIdIOHandlerSocket::~TIdIOHandlerSocket()
{
    if (fBinding) fBinding->ShutdownAndClose();
}

void TIdIOHandlerSocket::SetUseNagle(bool AValue)
{
    if (AValue == fUseNagle) return;
    fUseNagle = AValue;
    ApplyNagle();
}

void TIdIOHandlerSocket::ApplyNagle()
{
    // TCP_NODELAY is the opposite of Nagle: UseNagle true sets 0. Without an allocated handle
    // nothing is set; ConnectClient applies it after binding.
    if (fBinding && fBinding->HandleAllocated()) fBinding->SetSockOpt(IPPROTO_TCP, TCP_NODELAY, fUseNagle ? 0 : 1);
}

std::string TIdIOHandlerSocket::Destination() const
{
    std::string result = Host();
    // Example: Host "mail", Port 25 and DefaultPort 25 give "mail"; Port 587 gives "mail:587".
    if (Port() > 0 && Port() != DefaultPort) result += ":" + std::to_string(Port());
    return result;
}

void TIdIOHandlerSocket::SetDestination(const std::string& ADestination)
{
    // The last colon splits, so "::1:80" gives host "::1" and port 80.
    const size_t colon = ADestination.rfind(':');
    if (colon == std::string::npos) return;
    SetHost(ADestination.substr(0, colon));
    const std::string portText = Trim(ADestination.substr(colon + 1, 255));
    int32_t port = DefaultPort;
    // Accepts an optional sign and only digits, at most 10 characters and up to INT32_MAX;
    // anything else, such as "abc", leaves DefaultPort.
    if (!portText.empty() && portText.size() <= 10) {
        size_t i = (portText[0] == '-' || portText[0] == '+') ? 1 : 0;
        int64_t value = 0;
        bool digits = i < portText.size();
        for (; i < portText.size() && digits; ++i) {
            if (portText[i] < '0' || portText[i] > '9') digits = false;
            else value = value * 10 + (portText[i] - '0');
        }
        if (digits && value <= INT32_MAX) port = static_cast<int32_t>(portText[0] == '-' ? -value : value);
    }
    SetPort(port);
}

void TIdIOHandlerSocket::OpenConnection()
{
    TIdIOHandler::OpenConnection();
    if (fBinding)
        fBinding->Reset();
    else
        fBinding = std::make_unique<TIdSocketHandle>();
    // The port range is copied here and again in ConnectClient before binding.
    fBinding->ClientPortMin = BoundPortMin;
    fBinding->ClientPortMax = BoundPortMax;
    if (!Host().empty() && Port() > 0) ConnectClient();
}

void TIdIOHandlerSocket::CloseConnection()
{
    // The socket is closed before the base close tells the intercept and clears the flags.
    if (fBinding) fBinding->ShutdownAndClose();
    TIdIOHandler::CloseConnection();
}

void TIdIOHandlerSocket::ConnectClient()
{
    DoBeforeBind();
    fBinding->SetIPVersion(IPVersion);
    // The IP version is set before the socket is created, and the options come after creation but
    // before BindLocal.
    fBinding->CreateSocket(SOCK_STREAM, 0);
    DoSocketAllocated();
    if (!BoundIP.empty()) fBinding->IP = BoundIP;
    fBinding->Port = BoundPort;
    fBinding->ClientPortMin = BoundPortMin;
    fBinding->ClientPortMax = BoundPortMax;
    if (ReuseSocket == rsTrue) fBinding->SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1);
    fBinding->BindLocal();
    ApplyNagle();
    DoAfterBind();
}

void TIdIOHandlerSocket::DoBeforeBind()
{
    if (OnBeforeBind) OnBeforeBind(this);
}

void TIdIOHandlerSocket::DoSocketAllocated()
{
    if (OnSocketAllocated) OnSocketAllocated(this);
}

void TIdIOHandlerSocket::DoAfterBind()
{
    if (OnAfterBind) OnAfterBind(this);
}
