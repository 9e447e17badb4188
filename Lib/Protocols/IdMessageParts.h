#pragma once
// The parts of a message: text parts and attachments (here always attachments
// whose bytes stay in a file on disk), held in order by a collection that
// the message owns. Each part keeps its MIME header fields by name in its
// PartHeaders.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "IdException.h"
#include "IdHeaderList.h"
#include "IdStream.h"
#include "IdStringList.h"

class TIdMessage;
class TIdMessageParts;
class TIdMessageEncoderInfo;

ID_DECLARE_EXCEPTION(EIdCanNotCreateMessagePart, EIdException,
                     "TIdMessagePart can not be created.  Use descendant classes. ");
ID_DECLARE_EXCEPTION(EIdMessageCannotLoad, EIdException, "Cannot load message.");

enum TIdMessagePartType { mptText = 0, mptAttachment = 1 };

// The value of the parameter `AName` in a header value: the text after the
// first "AName=" (letter case ignored); when it starts with a double quote,
// what stands up to the next double quote, otherwise up to the next ";" or
// the end. Empty when the name does not occur.
std::string HeaderParameterValue(const std::string& AName, const std::string& AHeaderValue);

// The base of the part kinds; it cannot be made on its own.
class TIdMessagePart {
public:
    virtual ~TIdMessagePart() = default;
    TIdMessagePart(const TIdMessagePart&) = delete;
    TIdMessagePart& operator=(const TIdMessagePart&) = delete;

    // The part's content type, transfer encoding name ("base64",
    // "quoted-printable", "7bit"...) and character set as the writer uses them.
    std::string ContentType;
    std::string ContentTransfer;
    std::string CharSet;
    // Index of the enclosing part, -1 for none.
    int ParentPart = -1;

    // Lines written after the part's own header lines.
    TIdHeaderList& ExtraHeaders() const { return *fExtraHeaders; }
    // The part's MIME header fields, kept by name.
    TIdHeaderList& PartHeaders() const { return *fPartHeaders; }

    // Copies the lines of PartHeaders and ExtraHeaders (and what the part
    // kind adds); ContentType, ContentTransfer and CharSet are not copied.
    virtual void CopyContent(const TIdMessagePart& ASource);

    // The "Content-Type" / "Content-Transfer-Encoding" values of PartHeaders.
    virtual std::string HeaderContentType() const;
    virtual std::string HeaderContentTransfer() const;
    virtual void SetHeaderContentType(const std::string& AValue);
    virtual void SetHeaderContentTransfer(const std::string& AValue);

    // "Content-ID", "Content-Location" and "Content-Description" of
    // PartHeaders; an empty value removes the header.
    virtual std::string ContentID() const;
    virtual std::string ContentLocation() const;
    virtual std::string ContentDescription() const;
    virtual void SetContentID(const std::string& AValue);
    virtual void SetContentDescription(const std::string& AValue);
    virtual void SetContentLocation(const std::string& AValue);

    virtual TIdMessagePartType PartKind() const { return mptAttachment; }

    // The collection that holds the part, or nullptr for a part on its own.
    TIdMessageParts* Collection() const { return fCollection; }
    // The message that owns that collection, or nullptr.
    TIdMessage* OwningMessage() const;

protected:
    TIdMessagePart();

private:
    friend class TIdMessageParts;
    TIdMessageParts* fCollection = nullptr;
    std::unique_ptr<TIdHeaderList> fExtraHeaders;
    std::unique_ptr<TIdHeaderList> fPartHeaders;
};

class TIdText : public TIdMessagePart {
public:
    // With `ABody`, the part starts with a copy of those lines.
    explicit TIdText(const TStringList* ABody = nullptr);

    TStringList& Body() const { return *fBody; }

    void CopyContent(const TIdMessagePart& ASource) override;
    // The "Content-Type" value up to its first ";".
    std::string HeaderContentType() const override;
    // Sets "Content-Type" to the value followed by the CHARSET parameter of
    // the header it replaces: AValue + "; CHARSET=\"" + old charset + "\"".
    void SetHeaderContentType(const std::string& AValue) override;
    TIdMessagePartType PartKind() const override { return mptText; }

    // Replaces Body by a copy of the lines.
    virtual void SetBodyLines(const TStringList& ALines);
    // Sets "Content-Type" to HeaderContentType + "; CHARSET=\"" + charset + "\"".
    virtual void SetHeaderCharSet(const std::string& ACharSet);

    // True when any body character has a code of 128 or more.
    bool HasEightBitText() const;

private:
    std::unique_ptr<TStringList> fBody;
};

class TIdAttachment : public TIdMessagePart {
public:
    // The file name shown for the attachment.
    std::string AttachedFileName;

    void CopyContent(const TIdMessagePart& ASource) override;
    // The "Content-Type" value up to its first ";".
    std::string HeaderContentType() const override;
    TIdMessagePartType PartKind() const override { return mptAttachment; }

    // The "Content-Disposition" value up to its first ";" (empty without one).
    virtual std::string ContentDisposition() const;
    // The NAME parameter of the part's "Content-Type" header.
    virtual std::string ContentTypeName() const;
    // Sets "Content-Disposition"; an empty value removes it.
    virtual void SetContentDisposition(const std::string& AValue);

    // A readable stream over the attachment's bytes, from the start; it stays
    // owned by the attachment and lives until CloseDataStream.
    virtual TIdStream* OpenDataStream() = 0;
    virtual void CloseDataStream() = 0;
    // A fresh storage for the attachment's bytes, open for writing until
    // EndDataStore.
    virtual TIdStream* BeginDataStore() = 0;
    virtual void EndDataStore() = 0;

    // Opens the file for reading and stores its bytes (LoadDataFrom).
    virtual void LoadDataFromFile(const std::string& AFileName);
    // BeginDataStore, copies every byte of the stream from its position,
    // EndDataStore (also when copying fails).
    virtual void LoadDataFrom(TIdStream& AStream);
    // Creates the file and writes the attachment's bytes into it.
    virtual void SaveDataToFile(const std::string& AFileName);
    // Copies the attachment's bytes onto the stream (the data stream is
    // closed again also when copying fails).
    virtual void SaveDataTo(TIdStream& AStream);

    // What follows the last "/" of a path (the whole path without one).
    static std::string FileNamePart(const std::string& APath);

protected:
    TIdAttachment() = default;
};

// An attachment whose bytes stay in the file at StoredPath.
class TIdAttachmentFile : public TIdAttachment {
public:
    // AttachedFileName becomes the file-name part of the path; nothing is
    // read yet, and no content type is derived from the name.
    explicit TIdAttachmentFile(const std::string& AFileName = std::string());
    // Deletes the file at StoredPath when FileIsTempFile is set.
    ~TIdAttachmentFile() override;

    // Full path of the file that holds the bytes.
    std::string StoredPath;
    // Set for a file that the attachment made itself (BeginDataStore); such
    // a file is deleted with the attachment.
    bool FileIsTempFile = false;
    // Set by EndDataStore when the stored file has gone (removed by a virus
    // scanner, for instance).
    bool AttachmentBlocked() const { return fAttachmentBlocked; }

    // Opens StoredPath for reading. Raises EIdStreamError when it cannot.
    TIdStream* OpenDataStream() override;
    void CloseDataStream() override;
    // Makes a new temporary file "*.tmp" in the owning message's
    // AttachmentTempDirectory (the system's temporary folder when that is
    // empty or there is no message) and keeps it open for writing.
    TIdStream* BeginDataStore() override;
    // Closes the storage; raises EIdMessageCannotLoad "Attachment <path> is
    // blocked." when the file has gone and there is no owning message or it
    // asks for ExceptionOnBlockedAttachments.
    void EndDataStore() override;
    // Copies the stored file; raises EIdException "Error saving attachment."
    // when that fails.
    void SaveDataToFile(const std::string& AFileName) override;

private:
    // Deletes the file at StoredPath if it is a temporary one.
    void DropTempFile();

    std::unique_ptr<TIdStream> fDataStream;
    bool fAttachmentBlocked = false;
};

// The owned, ordered collection of a message's parts. It also holds the
// name of the encoder for attachments together with its registry entry.
class TIdMessageParts {
public:
    explicit TIdMessageParts(TIdMessage* AOwner = nullptr);
    TIdMessageParts(const TIdMessageParts&) = delete;
    TIdMessageParts& operator=(const TIdMessageParts&) = delete;

    // Makes a part of kind T from the arguments and appends it.
    template <class T, class... Args>
    T* Add(Args&&... args)
    {
        static_assert(std::is_base_of_v<TIdMessagePart, T>, "a message part kind");
        auto part = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = part.get();
        raw->fCollection = this;
        fItems.push_back(std::move(part));
        return raw;
    }

    int Count() const { return static_cast<int>(fItems.size()); }
    // The part at `index`; raises EIdException "List index out of bounds
    // (<index>)" outside the collection.
    TIdMessagePart* Items(int index) const;
    TIdMessagePart& operator[](int index) const { return *Items(index); }
    // Removes and frees the part at `index`.
    void Delete(int index);
    // Removes and frees every part.
    void Clear() { fItems.clear(); }

    TIdMessage* OwningMessage() const { return fOwner; }

    // The attachment-encoder name ("MIME" at first). Setting it looks the
    // name up in the part-encoder registry; a name the registry does not
    // hold fails there and the old name stays.
    const std::string& AttachmentEncoding() const { return fAttachmentEncoding; }
    void SetAttachmentEncoding(const std::string& AName);
    // The registry entry for AttachmentEncoding.
    TIdMessageEncoderInfo* MessageEncoderInfo() const { return fMessageEncoderInfo; }

    // Recomputes the three totals below.
    void CountParts();
    int TextPartTotal() const { return fTextPartTotal; }
    int AttachmentTotal() const { return fAttachmentTotal; }
    // Parts with a content id.
    int RelatedPartTotal() const { return fRelatedPartTotal; }

    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }

private:
    TIdMessage* fOwner;
    std::vector<std::unique_ptr<TIdMessagePart>> fItems;
    std::string fAttachmentEncoding;
    TIdMessageEncoderInfo* fMessageEncoderInfo = nullptr;
    int fTextPartTotal = 0;
    int fAttachmentTotal = 0;
    int fRelatedPartTotal = 0;
};
