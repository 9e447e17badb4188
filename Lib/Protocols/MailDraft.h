#pragma once
// What a user hands over for one message — the recipient line, the subject,
// the body text and the attachment paths — the one routine that turns it
// into a TIdMessage, and the one that delivers it. The window's send-one
// command and the command-line sender both fill and deliver their message
// here, so that they send the same thing the same way.
#include <cstdint>
#include <string>
#include <vector>

class TIdMessage;

// Every text is windows-1250 (ANSI) text, as the window holds it.
struct TMailDraft {
    // Addresses separated by commas or semicolons, display names allowed.
    std::string RecipientLine;
    std::string Subject;
    // The whole body; lines end at CR LF, a lone CR or a lone LF.
    std::string Body;
    // Files to attach, in order. They are named on disk by their UTF-8
    // form (the file system's encoding); the attachment shows the name after
    // the last "/".
    std::vector<std::string> AttachmentPaths;
};

// Fills the message from the draft: the recipients parsed from the
// recipient line (replacing any there were), the subject, the body lines,
// and one file attachment per path that names an existing regular file
// now, in order. A path that names nothing, a folder or a special file is
// skipped without a word. Nothing else of the message is touched.
void FillMessage(const TMailDraft& ADraft, TIdMessage& AMsg);

// Where and how one message is delivered: an SMTP submission server that
// is reached in the clear and switched to TLS (1.2 or newer) with STARTTLS,
// then logged in to with AUTH LOGIN.
struct TDeliverySettings {
    std::string Host;
    uint16_t Port = 587;
    // The log-in name (the sender address) and its password, ANSI text.
    std::string Username;
    std::string Password;
    // Trusted root certificates (PEM) besides the system's trust store; ""
    // for the system's alone. The server's certificate must chain to one of
    // them and carry Host.
    std::string RootCertFile;
    // The longest wait for one reply, in milliseconds; -1 (or 0): no limit.
    int32_t ReadTimeoutMs = -1;
};

// Delivers the draft's message: creates an SMTP client, its TLS handler and
// the message, fills the message (FillMessage), connects, sends and
// disconnects, and frees all three before it returns. Nothing goes over the
// connection in the clear but the greeting, EHLO and STARTTLS: a server
// that does not offer STARTTLS gets a QUIT and the send fails. Returns once the
// server has accepted the message; a QUIT that fails after that is no
// failure. Any other failure is passed on unchanged (an EIdException with
// the server's reply text, or the socket, TLS or protocol text), after the
// connection is closed: with QUIT when the server had refused a step and the
// session is still in order, without it otherwise. Blocks.
void DeliverMessage(const TMailDraft& ADraft, const TDeliverySettings& ASettings);
