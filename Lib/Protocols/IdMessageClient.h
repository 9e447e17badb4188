#pragma once
// A client that writes mail messages through its I/O handler: the base of
// the SMTP client. The message writer itself (headers, MIME body, parts)
// lives here.
#include "IdExplicitTLSClient.h"

class TIdMessage;

class TIdMessageClient : public TIdExplicitTLSClient {
public:
    TIdMessageClient() = default;

    // Writes the message (only its headers when `AHeadersOnly`) through the
    // I/O handler, body lines dot-stuffed; writes no terminating "." line.
    virtual void WriteMessage(TIdMessage& AMsg, bool AHeadersOnly = false);
};
