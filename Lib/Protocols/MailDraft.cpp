#include "MailDraft.h"

#include <exception>

#include "IdExplicitTLSClient.h"
#include "IdGlobal.h"
#include "IdMessage.h"
#include "IdReplyRFC.h"
#include "IdSMTP.h"
#include "IdSSLOpenSSL.h"
#include "IdStream.h"

void FillMessage(const TMailDraft& ADraft, TIdMessage& AMsg)
{
    AMsg.Recipients().SetAddressesText(ADraft.RecipientLine);
    AMsg.Subject = ADraft.Subject;
    AMsg.Body().SetText(ADraft.Body);
    for (const std::string& path : ADraft.AttachmentPaths) {
        const std::string diskPath = AnsiToUtf8(path);
        if (!FileExists(diskPath)) continue;
        TIdAttachmentFile* part = AMsg.Parts().Add<TIdAttachmentFile>(diskPath);
        // The name shown stays in the message's own code page.
        part->AttachedFileName = TIdAttachment::FileNamePart(path);
    }
}

namespace {
// Ends the session: QUIT first when asked, then the close, which happens
// also when QUIT fails. That failure is dropped: after a failed send the
// first failure is the one that counts, after a delivered message the
// delivery does.
void EndSession(TIdSMTP& ASmtp, bool AQuit) noexcept
{
    try {
        ASmtp.DisconnectFromServer(AQuit);
    } catch (const std::exception&) {
    }
}
}  // namespace

void DeliverMessage(const TMailDraft& ADraft, const TDeliverySettings& ASettings)
{
    // Destroyed in the reverse order: the message, the TLS handler (its
    // session and socket with it), then the client.
    TIdSMTP smtp;
    TIdSSLIOHandlerSocketOpenSSL tls;
    TIdMessage msg;

    smtp.SetHost(ASettings.Host);
    smtp.SetPort(ASettings.Port);
    smtp.Username = ASettings.Username;
    smtp.Password = ASettings.Password;

    tls.SetDestination(ASettings.Host + ":" + std::to_string(ASettings.Port));
    tls.SetHost(ASettings.Host);
    tls.SetPort(ASettings.Port);
    tls.SSLOptions.Method = sslvTLSv1_2Plus;
    tls.SSLOptions.RootCertFile = ASettings.RootCertFile;

    // UseTLS needs the TLS handler in place.
    smtp.SetIOHandler(&tls);
    smtp.SetUseTLS(utUseExplicitTLS);
    // A server that does not offer STARTTLS (or someone in between who took
    // the offer out) would otherwise get the message in the clear: end the
    // session instead, as a refused STARTTLS and a failed handshake do.
    smtp.OnTLSNotAvailable = [](TIdComponent*, bool& VContinue) { VContinue = false; };
    smtp.SetReadTimeout(ASettings.ReadTimeoutMs);

    FillMessage(ADraft, msg);

    // A failure here closes the connection itself.
    smtp.ConnectToServer();
    try {
        smtp.SendMail(msg);
    } catch (const EIdReplyRFCError&) {
        // The server answered and refused a step (the login, a recipient,
        // the message): the session is in order, so it gets a QUIT.
        EndSession(smtp, true);
        throw;
    } catch (...) {
        // A lost or broken connection, a time-out, a failed TLS switch:
        // nothing more is said on it.
        EndSession(smtp, false);
        throw;
    }
    // The server has taken the message (250 after "."); a QUIT that goes
    // wrong now cannot undo that, and the connection is closed either way.
    EndSession(smtp, true);
}
