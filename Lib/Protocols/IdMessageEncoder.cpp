/*
 * Encodes message parts and keeps the part-encoder registry. The MIME and quoted-printable
 * encoders stream a source into a destination; the UUE and XXE ones always raise. Infos tie a name
 * to an encoder class and can set a message-level content type. The registry is a lazily built
 * static list searched by name, ignoring case.
 */
#include "IdMessageEncoder.h"

#include "IdCoder.h"
#include "IdGlobal.h"
#include "IdMessage.h"

// ---- Part encoders ------------------------------------------------------------

void TIdMessageEncoderMIME::EncodePart(TIdStream& ASource, TIdStream& ADest)
{
    // The source is rewound and its size is read once. Each slice of up to 57 bytes gives one line
    // of up to 76 characters. For example, 130 bytes give lines from 57, 57 and 16 bytes, the last
    // 24 characters long.
    ASource.SetPosition(0);
    const int64_t size = ASource.Size();
    TIdEncoderMIME encoder;
    for (int64_t done = 0; done < size; done += SliceSize)
        ADest.WriteString(encoder.EncodeFromStream(ASource, SliceSize) + "\r\n");
}

void TIdMessageEncoderQuotedPrintable::EncodePart(TIdStream& ASource, TIdStream& ADest)
{
    TIdEncoderQuotedPrintable encoder;
    // No rewind here: encoding starts at the source's current position.
    ADest.WriteString(encoder.EncodeFromStream(ASource));
}

void TIdMessageEncoderUUEBase::EncodePart(TIdStream&, TIdStream&)
{
    // It always raises and writes nothing.
    throw EIdMessageEncoderNotSupported(std::string("Message encoder not supported: ") + EncodingName());
}

// ---- Infos --------------------------------------------------------------------

void TIdMessageEncoderInfo::PrepareMessageHeaders(TIdMessage&) {}

void TIdMessageEncoderInfoMIME::PrepareMessageHeaders(TIdMessage& AMsg)
{
    // A ContentType that is already set is kept.
    if (!AMsg.ContentType.empty()) return;
    TIdMessageParts& parts = AMsg.Parts();
    // The totals are refreshed before they are read. A related part wins over attachments, and
    // attachments win over text parts.
    parts.CountParts();
    if (parts.RelatedPartTotal() > 0)
        AMsg.ContentType = "multipart/related; type=\"multipart/alternative\"";
    else if (parts.AttachmentTotal() > 0)
        AMsg.ContentType = "multipart/mixed";
    else if (parts.TextPartTotal() > 0)
        AMsg.ContentType = "multipart/alternative";
}

// ---- Registry -----------------------------------------------------------------

std::vector<std::pair<std::string, std::unique_ptr<TIdMessageEncoderInfo>>>& TIdMessageEncoderList::Entries()
{
    // A function-local static, built on the first call and initialized once even with concurrent
    // first calls.
    static std::vector<std::pair<std::string, std::unique_ptr<TIdMessageEncoderInfo>>> entries = [] {
        std::vector<std::pair<std::string, std::unique_ptr<TIdMessageEncoderInfo>>> e;
        e.emplace_back("UUE", std::make_unique<TIdMessageEncoderInfoUUE>());
        e.emplace_back("XXE", std::make_unique<TIdMessageEncoderInfoXXE>());
        e.emplace_back("MIME", std::make_unique<TIdMessageEncoderInfoMIME>());
        e.emplace_back("QP", std::make_unique<TIdMessageEncoderInfoQuotedPrintable>());
        return e;
    }();
    return entries;
}

void TIdMessageEncoderList::RegisterPartEncoder(const std::string& AName, std::unique_ptr<TIdMessageEncoderInfo> AInfo)
{
    // Duplicates are accepted, but lookup returns the first match, so registering "mime" again
    // never replaces the built-in "MIME".
    Entries().emplace_back(AName, std::move(AInfo));
}

TIdMessageEncoderInfo* TIdMessageEncoderList::FindPartEncoder(const std::string& AName)
{
    for (auto& [name, info] : Entries())
        if (SameText(name, AName)) return info.get();
    throw EIdException("Message encoder not found: " + AName);
}

std::vector<std::string> TIdMessageEncoderList::Names()
{
    std::vector<std::string> names;
    for (const auto& entry : Entries()) names.push_back(entry.first);
    return names;
}
