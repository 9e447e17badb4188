#include "MailDraft.h"

#include "IdGlobal.h"
#include "IdMessage.h"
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
