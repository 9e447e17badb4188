#pragma once
// The mail message held in memory: header fields, body lines and a
// collection of parts (text parts and file attachments). Header generation
// (BuildHeaders) turns the fields into the header lines that the message
// writer sends, settles the body layout and opens the first MIME boundary.
#include <functional>
#include <memory>
#include <string>

#include "IdComponent.h"
#include "IdEMailAddress.h"
#include "IdGlobal.h"
#include "IdHeaderList.h"
#include "IdMIMEBoundary.h"
#include "IdMessageParts.h"
#include "IdStringList.h"

enum TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// Layout of the body: meDefault lets header generation choose (MIME when
// the message has parts, plain text otherwise).
enum TIdMessageEncoding { meDefault, meMIME, mePlainText };

class TIdMessage;

// Fired when the header charset is chosen; may change the encoding letter
// ("Q", "B" or "8") and the charset name.
using TIdInitializeIsoEvent = std::function<void(TIdMessage* ASender, char& VHeaderEncoding, std::string& VCharSet)>;

class TIdMessage : public TIdBaseComponent {
public:
    TIdMessage();
    ~TIdMessage() override;

    // ---- Addresses ----------------------------------------------------------
    // "To", copy, blind-copy, "from" and reply-to addresses. Setting a list
    // copies the other list's items.
    TIdEMailAddressList& Recipients() const { return *fRecipients; }
    TIdEMailAddressList& CCList() const { return *fCCList; }
    TIdEMailAddressList& BccList() const { return *fBccList; }
    TIdEMailAddressList& FromList() const { return *fFromList; }
    TIdEMailAddressList& ReplyTo() const { return *fReplyTo; }
    void SetRecipients(const TIdEMailAddressList& AValue) { fRecipients->CopyContent(AValue); }
    void SetCCList(const TIdEMailAddressList& AValue) { fCCList->CopyContent(AValue); }
    void SetBccList(const TIdEMailAddressList& AValue) { fBccList->CopyContent(AValue); }
    void SetFromList(const TIdEMailAddressList& AValue) { fFromList->CopyContent(AValue); }
    void SetReplyTo(const TIdEMailAddressList& AValue) { fReplyTo->CopyContent(AValue); }

    // The first item of FromList; when the list is empty, an empty item is
    // appended first.
    TIdEMailAddressItem& From();
    // Copies the address into From().
    void SetFrom(const TIdEMailAddressItem& AValue) { From().CopyContent(AValue); }

    // Stand-alone items: the sender and the address for delivery notices.
    TIdEMailAddressItem& Sender() const { return *fSender; }
    TIdEMailAddressItem& ReceiptRecipient() const { return *fReceiptRecipient; }
    void SetSender(const TIdEMailAddressItem& AValue) { fSender->CopyContent(AValue); }
    void SetReceiptRecipient(const TIdEMailAddressItem& AValue) { fReceiptRecipient->CopyContent(AValue); }

    // ---- Header texts -------------------------------------------------------
    std::string Subject;
    std::string Organization;
    std::string References;
    // Kept in angle brackets (EnsureAngleBrackets) when not empty.
    std::string InReplyTo() const { return EnsureAngleBrackets(fInReplyTo); }
    void SetInReplyTo(const std::string& AValue) { fInReplyTo = EnsureAngleBrackets(AValue); }
    // The message identifier, kept in angle brackets.
    const std::string& MessageId() const { return fMessageId; }
    void SetMessageId(const std::string& AValue) { fMessageId = EnsureAngleBrackets(AValue); }

    // Message-level MIME settings; left empty, header generation and the
    // writer choose.
    std::string ContentType;
    std::string CharSet;
    std::string ContentTransferEncoding;
    std::string ContentDisposition;

    // The date to write; 0 means the time of writing.
    TDateTime Date = 0;
    // True exactly when Date is 0. Setting true clears Date; setting false
    // stores the current local date and time.
    bool UseNowForDate() const { return Date == 0; }
    void SetUseNowForDate(bool AValue);

    TIdMessagePriority Priority = mpNormal;

    // Setting the layout also sets AttachmentEncoding: "MIME" for meMIME,
    // "UUE" for the others.
    TIdMessageEncoding Encoding() const { return fEncoding; }
    void SetEncoding(TIdMessageEncoding AValue);
    // Name of the part encoder for attachments, held by Parts. Setting it
    // looks the name up in the part-encoder registry, which raises for an
    // unknown name (the old name then stays).
    const std::string& AttachmentEncoding() const { return fParts->AttachmentEncoding(); }
    void SetAttachmentEncoding(const std::string& AValue) { fParts->SetAttachmentEncoding(AValue); }

    // ---- Lists --------------------------------------------------------------
    // The body lines; setting copies them.
    TStringList& Body() const { return *fBody; }
    void SetBody(const TStringList& AValue) { fBody->Assign(AValue); }
    TStringList& NewsGroups() const { return *fNewsGroups; }
    void SetNewsGroups(const TStringList& AValue) { fNewsGroups->Assign(AValue); }
    // Header lines added after the generated ones.
    TIdHeaderList& ExtraHeaders() const { return *fExtraHeaders; }
    // Header lines taken as they are; BuildHeaders starts from a copy.
    TIdHeaderList& RawHeaders() const { return *fRawHeaders; }
    // Filled by BuildHeaders.
    const TIdHeaderList& LastGeneratedHeaders() const { return *fLastGeneratedHeaders; }

    TIdMessageParts& Parts() const { return *fParts; }
    // The boundaries open while the message is written.
    TIdMIMEBoundary& Boundaries() const { return *fBoundaries; }

    // ---- Flags --------------------------------------------------------------
    // Write RawHeaders and Body unchanged.
    bool NoEncode = false;
    bool NoDecode = false;
    // Let the writer turn the body of a MIME message without text parts
    // into a text part.
    bool ConvertPreamble = true;
    // See TIdAttachmentFile::EndDataStore.
    bool ExceptionOnBlockedAttachments = false;
    // Set by BuildHeaders when the message is written as one MIME part.
    bool SinglePartMime = false;
    // Write BccList into a "Bcc" header.
    bool BccInHeader = false;

    // Folder for temporary attachment files, kept without a trailing "/".
    const std::string& AttachmentTempDirectory() const { return fAttachmentTempDirectory; }
    void SetAttachmentTempDirectory(const std::string& AValue);

    TIdInitializeIsoEvent OnInitializeISO;

    // ---- Operations ---------------------------------------------------------
    // Calls OnInitializeISO, when assigned, which may change both values
    // (ChooseHeaderCharset of IdHeaderCoder.h calls it).
    virtual void NotifyCharsetChoice(char& VHeaderEncoding, std::string& VCharSet);
    // ResetHeaderFields, then ResetBody.
    virtual void ResetAll();
    // Empties the address lists, header texts, header lists, boundaries and
    // MIME settings and restores the default flags. NoEncode,
    // ExceptionOnBlockedAttachments, AttachmentTempDirectory and
    // AttachmentEncoding are kept.
    void ResetHeaderFields();
    // Frees every part and empties Body.
    void ResetBody();

    // Fills LastGeneratedHeaders and settles the layout: resolves Encoding,
    // normalises the parts' transfer encodings, gives an empty ContentType
    // its default, opens the first MIME boundary and sets SinglePartMime.
    void BuildHeaders();
    // True when the body's text form holds only spaces, TABs, CRs and LFs.
    bool BodyIsBlank() const;
    // True when a body line holds a byte of 128 or more or is longer than the
    // 998 bytes a line of the Internet message format may hold: such a body
    // cannot go out as plain lines without its charset being named.
    bool BodyNeedsTransferEncoding() const;
    // The plain layout sends the body as quoted-printable "text/plain" in the
    // header charset: the layout is plain text (as BuildHeaders settles it),
    // there are no parts, no transfer encoding or content type is set, and
    // the body needs a transfer encoding. Otherwise the body lines go out as
    // they are.
    bool PlainBodyIsQuotedPrintable() const;

    // "" stays ""; otherwise "<" is put in front and ">" at the end where
    // they are missing.
    static std::string EnsureAngleBrackets(const std::string& AText);

private:
    std::unique_ptr<TStringList> fBody;
    std::unique_ptr<TIdEMailAddressList> fRecipients;
    std::unique_ptr<TIdEMailAddressList> fBccList;
    std::unique_ptr<TIdEMailAddressList> fCCList;
    std::unique_ptr<TIdMessageParts> fParts;
    std::unique_ptr<TStringList> fNewsGroups;
    std::unique_ptr<TIdHeaderList> fRawHeaders;
    std::unique_ptr<TIdEMailAddressList> fFromList;
    std::unique_ptr<TIdEMailAddressList> fReplyTo;
    std::unique_ptr<TIdEMailAddressItem> fSender;
    std::unique_ptr<TIdEMailAddressItem> fReceiptRecipient;
    std::unique_ptr<TIdHeaderList> fExtraHeaders;
    std::unique_ptr<TIdMIMEBoundary> fBoundaries;
    std::unique_ptr<TIdHeaderList> fLastGeneratedHeaders;

    std::string fInReplyTo;
    std::string fMessageId;
    std::string fAttachmentTempDirectory;
    TIdMessageEncoding fEncoding = meDefault;
};
