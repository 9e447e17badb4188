/*
 * Holds the MIME parts of a message: text parts, attachments whose bytes live in a file, and the
 * collection that owns them. Header-backed properties read and write named fields in each part's
 * PartHeaders, and the Content-Type accessors split or rebuild its parameters through
 * HeaderParameterValue and BeforeSemicolon. Attachments move bytes through a bracketed protocol:
 * BeginDataStore/EndDataStore around writing, and OpenDataStream/CloseDataStream around reading.
 * Each bracket is closed even when the copy throws. A part reaches its message only through the
 * collection that Add linked it to.
 */
#include "IdMessageParts.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "IdGlobal.h"
#include "IdMessage.h"
#include "IdMessageEncoder.h"

namespace {

// The value up to (not including) its first ";".
std::string BeforeSemicolon(const std::string& value) { return value.substr(0, value.find(';')); }

// Case-insensitive search: both sides are upper-cased, so "charset=" is found in "text/plain;
// CHARSET=x". Returns std::string::npos when absent.
size_t FindText(const std::string& text, const std::string& what)
{
    return UpperCase(text).find(UpperCase(what));
}

}  // namespace

std::string HeaderParameterValue(const std::string& AName, const std::string& AHeaderValue)
{
    const std::string key = AName + "=";
    const size_t at = FindText(AHeaderValue, key);
    if (at == std::string::npos) return {};
    // With AHeaderValue "text/plain; charset=utf-8; x=1" and AName "charset", rest is "utf-8; x=1"
    // and the result is "utf-8".
    const std::string rest = AHeaderValue.substr(at + key.size());
    if (!rest.empty() && rest[0] == '"') {
        const size_t close = rest.find('"', 1);
        // An unclosed quote yields everything after the opening quote: "\"abc" gives "abc".
        return rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return rest.substr(0, rest.find(';'));
}

// ---- TIdMessagePart -----------------------------------------------------------

TIdMessagePart::TIdMessagePart()
    : fExtraHeaders(std::make_unique<TIdHeaderList>()), fPartHeaders(std::make_unique<TIdHeaderList>())
{
}

// A part that no collection holds has no message, so callers must handle nullptr.
TIdMessage* TIdMessagePart::OwningMessage() const { return fCollection ? fCollection->OwningMessage() : nullptr; }

void TIdMessagePart::CopyContent(const TIdMessagePart& ASource)
{
    // Assigning a header list onto itself is skipped on self-copy.
    if (&ASource == this) return;
    fPartHeaders->Assign(*ASource.fPartHeaders);
    fExtraHeaders->Assign(*ASource.fExtraHeaders);
}

std::string TIdMessagePart::HeaderContentType() const { return fPartHeaders->Value("Content-Type"); }

std::string TIdMessagePart::HeaderContentTransfer() const { return fPartHeaders->Value("Content-Transfer-Encoding"); }

void TIdMessagePart::SetHeaderContentType(const std::string& AValue) { fPartHeaders->PutValue("Content-Type", AValue); }

void TIdMessagePart::SetHeaderContentTransfer(const std::string& AValue)
{
    fPartHeaders->PutValue("Content-Transfer-Encoding", AValue);
}

std::string TIdMessagePart::ContentID() const { return fPartHeaders->Value("Content-ID"); }

std::string TIdMessagePart::ContentLocation() const { return fPartHeaders->Value("Content-Location"); }

std::string TIdMessagePart::ContentDescription() const { return fPartHeaders->Value("Content-Description"); }

void TIdMessagePart::SetContentID(const std::string& AValue) { fPartHeaders->PutValue("Content-ID", AValue); }

void TIdMessagePart::SetContentDescription(const std::string& AValue)
{
    fPartHeaders->PutValue("Content-Description", AValue);
}

void TIdMessagePart::SetContentLocation(const std::string& AValue)
{
    fPartHeaders->PutValue("Content-Location", AValue);
}

// ---- TIdText ------------------------------------------------------------------

TIdText::TIdText(const TStringList* ABody) : fBody(std::make_unique<TStringList>())
{
    if (ABody) fBody->Assign(*ABody);
}

void TIdText::CopyContent(const TIdMessagePart& ASource)
{
    TIdMessagePart::CopyContent(ASource);
    // The body is copied only from another text part; from an attachment, just the headers are
    // taken.
    if (const auto* text = dynamic_cast<const TIdText*>(&ASource); text && text != this) fBody->Assign(text->Body());
}

std::string TIdText::HeaderContentType() const { return BeforeSemicolon(TIdMessagePart::HeaderContentType()); }

void TIdText::SetHeaderContentType(const std::string& AValue)
{
    // The charset is read from the header as it stands before it is overwritten, so it carries
    // over. With no CHARSET parameter the new value ends in CHARSET="".
    const std::string charset = HeaderParameterValue("CHARSET", PartHeaders().Value("Content-Type"));
    TIdMessagePart::SetHeaderContentType(AValue + "; CHARSET=\"" + charset + "\"");
}

void TIdText::SetBodyLines(const TStringList& ALines) { fBody->Assign(ALines); }

void TIdText::SetHeaderCharSet(const std::string& ACharSet)
{
    // HeaderContentType drops the old parameters, so "text/plain; CHARSET=\"a\"" with "b" becomes
    // "text/plain; CHARSET=\"b\"".
    TIdMessagePart::SetHeaderContentType(HeaderContentType() + "; CHARSET=\"" + ACharSet + "\"");
}

bool TIdText::HasEightBitText() const
{
    for (const std::string& line : fBody->Lines())
        for (const char c : line)
            if (static_cast<uint8_t>(c) >= 128) return true;
    return false;
}

// ---- TIdAttachment --------------------------------------------------------------

std::string TIdAttachment::FileNamePart(const std::string& APath)
{
    // Only '/' counts as a separator: "dir/sub/a.txt" gives "a.txt".
    const size_t slash = APath.rfind('/');
    return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

void TIdAttachment::CopyContent(const TIdMessagePart& ASource)
{
    TIdMessagePart::CopyContent(ASource);
    if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&ASource))
        AttachedFileName = attachment->AttachedFileName;
}

std::string TIdAttachment::HeaderContentType() const { return BeforeSemicolon(TIdMessagePart::HeaderContentType()); }

std::string TIdAttachment::ContentDisposition() const
{
    return BeforeSemicolon(PartHeaders().Value("Content-Disposition"));
}

std::string TIdAttachment::ContentTypeName() const
{
    return HeaderParameterValue("NAME", PartHeaders().Value("Content-Type"));
}

void TIdAttachment::SetContentDisposition(const std::string& AValue)
{
    PartHeaders().PutValue("Content-Disposition", AValue);
}

void TIdAttachment::LoadDataFromFile(const std::string& AFileName)
{
    TIdFileStream source(AFileName, TIdFileMode::fmOpenRead);
    LoadDataFrom(source);
}

void TIdAttachment::LoadDataFrom(TIdStream& AStream)
{
    TIdStream* storage = BeginDataStore();
    try {
        storage->CopyFrom(AStream);
    } catch (...) {
        // The store is closed before the exception goes on, so the file stream is not left open.
        EndDataStore();
        throw;
    }
    EndDataStore();
}

void TIdAttachment::SaveDataToFile(const std::string& AFileName)
{
    TIdFileStream dest(AFileName, TIdFileMode::fmCreate);
    SaveDataTo(dest);
}

void TIdAttachment::SaveDataTo(TIdStream& AStream)
{
    TIdStream* data = OpenDataStream();
    try {
        AStream.CopyFrom(*data);
    } catch (...) {
        CloseDataStream();
        throw;
    }
    CloseDataStream();
}

// ---- TIdAttachmentFile ------------------------------------------------------------

TIdAttachmentFile::TIdAttachmentFile(const std::string& AFileName) : StoredPath(AFileName)
{
    AttachedFileName = FileNamePart(AFileName);
}

TIdAttachmentFile::~TIdAttachmentFile()
{
    // The stream is closed before the file is removed.
    fDataStream.reset();
    DropTempFile();
}

void TIdAttachmentFile::DropTempFile()
{
    if (!FileIsTempFile || StoredPath.empty()) return;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in the destructor.
    std::filesystem::remove(StoredPath, ec);
}

TIdStream* TIdAttachmentFile::OpenDataStream()
{
    // Any stream still open from an earlier call is closed first, so each call reads from a fresh
    // stream at the start.
    fDataStream.reset();
    fDataStream = std::make_unique<TIdFileStream>(StoredPath, TIdFileMode::fmOpenRead);
    return fDataStream.get();
}

void TIdAttachmentFile::CloseDataStream() { fDataStream.reset(); }

TIdStream* TIdAttachmentFile::BeginDataStore()
{
    fDataStream.reset();
    // A temporary file from an earlier store would otherwise be left behind.
    DropTempFile();
    // Cleared before creation so that, if creating the new file throws, the already removed old
    // path is not treated as a temporary file again.
    FileIsTempFile = false;

    const TIdMessage* msg = OwningMessage();
    std::string folder = msg ? msg->AttachmentTempDirectory() : std::string();
    if (folder.empty()) folder = std::filesystem::temp_directory_path().string();
    std::string pattern = folder + "/levkar-attachment-XXXXXX.tmp";
    // mkstemps replaces the six X characters in place and keeps the 4-character ".tmp" suffix. The
    // file is created and opened; it is closed here and reopened below as a stream.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) throw EIdStreamError("Cannot create a temporary file in \"" + folder + "\".");
    ::close(fd);
    StoredPath = pattern;
    FileIsTempFile = true;
    fDataStream = std::make_unique<TIdFileStream>(StoredPath, TIdFileMode::fmOpenReadWrite);
    return fDataStream.get();
}

void TIdAttachmentFile::EndDataStore()
{
    fDataStream.reset();
    // A file that disappeared between writing and closing is taken as blocked. An existing file
    // clears the flag.
    if (FileExists(StoredPath)) {
        fAttachmentBlocked = false;
        return;
    }
    fAttachmentBlocked = true;
    const TIdMessage* msg = OwningMessage();
    // With an owning message that does not ask for exceptions, the attachment only stays marked as
    // blocked.
    if (!msg || msg->ExceptionOnBlockedAttachments)
        throw EIdMessageCannotLoad("Attachment " + StoredPath + " is blocked.");
}

void TIdAttachmentFile::SaveDataToFile(const std::string& AFileName)
{
    std::error_code ec;
    // The file is copied directly instead of through OpenDataStream, and any existing destination
    // is overwritten.
    std::filesystem::copy_file(StoredPath, AFileName, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw EIdException("Error saving attachment.");
}

// ---- TIdMessageParts --------------------------------------------------------------

TIdMessageParts::TIdMessageParts(TIdMessage* AOwner) : fOwner(AOwner) { SetAttachmentEncoding("MIME"); }

TIdMessagePart* TIdMessageParts::Items(int index) const
{
    // The range is checked as int before the conversion to size_t, so negative indexes are
    // rejected.
    if (index < 0 || index >= Count()) throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
    return fItems[static_cast<size_t>(index)].get();
}

void TIdMessageParts::Delete(int index)
{
    // Called only for its bounds check, which throws before the erase.
    Items(index);
    fItems.erase(fItems.begin() + index);
}

void TIdMessageParts::SetAttachmentEncoding(const std::string& AName)
{
    // The lookup runs before either field changes, so a lookup that throws leaves both name and
    // entry as they were.
    TIdMessageEncoderInfo* info = TIdMessageEncoderList::FindPartEncoder(AName);
    fAttachmentEncoding = AName;
    fMessageEncoderInfo = info;
}

void TIdMessageParts::CountParts()
{
    fTextPartTotal = fAttachmentTotal = fRelatedPartTotal = 0;
    for (const auto& part : fItems) {
        // Counted in addition to its kind, so a part can add to RelatedPartTotal and also to one
        // of the other two totals.
        if (!part->ContentID().empty()) ++fRelatedPartTotal;
        switch (part->PartKind()) {
        case mptText: ++fTextPartTotal; break;
        case mptAttachment: ++fAttachmentTotal; break;
        }
    }
}
