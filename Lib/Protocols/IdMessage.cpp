/*
 * Holds a mail or news message's header fields, address lists, body lines and parts, and turns
 * them into header lines. ResetAll clears all of them. BuildHeaders settles the encoding layout,
 * adjusts the parts' transfer encodings and restarts the boundary stack with the message's
 * boundary. It then fills fLastGeneratedHeaders from a copy of the raw headers. Each field is
 * written with PutValue, so a header already present keeps its place and an empty field removes
 * it.
 */
#include "IdMessage.h"

#include <initializer_list>

#include "IdGlobalProtocols.h"
#include "IdHeaderCoder.h"
#include "IdMessageEncoder.h"

namespace {

bool IsOneOf(const std::string& value, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (SameText(value, name)) return true;
    return false;
}

// The entries joined with ","; an entry holding a blank or control
// character, a comma or a double quote goes in double quotes, its own
// double quotes doubled.
std::string JoinNewsGroups(const TStringList& groups)
{
    std::string result;
    for (int i = 0; i < groups.Count(); ++i) {
        const std::string& entry = groups[i];
        bool quote = false;
        for (const char c : entry)
            if (static_cast<uint8_t>(c) <= 32 || c == ',' || c == '"') quote = true;
        if (i > 0) result += ',';
        if (!quote) {
            result += entry;
            continue;
        }
        // For example, comp.lang and my "x" group join as comp.lang,"my ""x"" group".
        result += '"';
        for (const char c : entry) {
            if (c == '"') result += '"';
            result += c;
        }
        result += '"';
    }
    return result;
}

}  // namespace

TIdMessage::TIdMessage()
    : fBody(std::make_unique<TStringList>()),
      fRecipients(std::make_unique<TIdEMailAddressList>(this)),
      fBccList(std::make_unique<TIdEMailAddressList>(this)),
      fCCList(std::make_unique<TIdEMailAddressList>(this)),
      fParts(std::make_unique<TIdMessageParts>(this)),
      fNewsGroups(std::make_unique<TStringList>()),
      fRawHeaders(std::make_unique<TIdHeaderList>()),
      fFromList(std::make_unique<TIdEMailAddressList>(this)),
      fReplyTo(std::make_unique<TIdEMailAddressList>(this)),
      fSender(std::make_unique<TIdEMailAddressItem>()),
      fReceiptRecipient(std::make_unique<TIdEMailAddressItem>()),
      fExtraHeaders(std::make_unique<TIdHeaderList>()),
      fBoundaries(std::make_unique<TIdMIMEBoundary>()),
      fLastGeneratedHeaders(std::make_unique<TIdHeaderList>())
{
    NoDecode = false;
    ResetAll();
    fEncoding = meDefault;
}

TIdMessage::~TIdMessage() = default;

TIdEMailAddressItem& TIdMessage::From()
{
    // Reading From adds an empty first address when the list has none, so the reference is valid
    // but the list is no longer empty.
    if (fFromList->Count() == 0) fFromList->AppendItem();
    return *fFromList->ItemAt(0);
}

void TIdMessage::SetUseNowForDate(bool AValue)
{
    if (AValue == UseNowForDate()) return;
    // Turning it on stores 0 in Date; turning it off fixes Date at the current time.
    Date = AValue ? 0 : Now();
}

void TIdMessage::SetEncoding(TIdMessageEncoding AValue)
{
    fEncoding = AValue;
    // Only meMIME selects MIME attachments; every other value, meDefault included, selects UUE.
    SetAttachmentEncoding(AValue == meMIME ? "MIME" : "UUE");
}

void TIdMessage::SetAttachmentTempDirectory(const std::string& AValue)
{
    std::string folder = AValue;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    fAttachmentTempDirectory = folder;
}

void TIdMessage::NotifyCharsetChoice(char& VHeaderEncoding, std::string& VCharSet)
{
    if (OnInitializeISO) OnInitializeISO(this, VHeaderEncoding, VCharSet);
}

void TIdMessage::ResetAll()
{
    ResetHeaderFields();
    ResetBody();
}

void TIdMessage::ResetHeaderFields()
{
    fCCList->Clear();
    fBccList->Clear();
    fFromList->Clear();
    fReplyTo->Clear();
    fRecipients->Clear();
    Date = 0;
    fNewsGroups->Clear();
    Organization.clear();
    References.clear();
    Subject.clear();
    ContentType.clear();
    CharSet.clear();
    ContentTransferEncoding.clear();
    ContentDisposition.clear();
    Priority = mpNormal;
    fReceiptRecipient->SetText("");
    fSender->SetText("");
    fRawHeaders->Clear();
    fExtraHeaders->Clear();
    fLastGeneratedHeaders->Clear();
    fBoundaries->ClearBoundaries();
    fMessageId.clear();
    fInReplyTo.clear();
    fEncoding = meDefault;
    ConvertPreamble = true;
    BccInHeader = false;
    SinglePartMime = false;
}

void TIdMessage::ResetBody()
{
    fParts->Clear();
    fBody->Clear();
}

bool TIdMessage::BodyIsBlank() const
{
    // Every line is followed by CR LF in the text form, so only the lines'
    // own characters can be other than blank.
    for (const std::string& line : fBody->Lines())
        for (const char c : line)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

bool TIdMessage::BodyNeedsTransferEncoding() const
{
    constexpr size_t kMaxLineLength = 998;
    for (const std::string& line : fBody->Lines()) {
        // RFC 5322 limits a line to 998 characters, line ending excluded; a longer line or any
        // byte of 128 or more needs a transfer encoding.
        if (line.size() > kMaxLineLength) return true;
        for (const char c : line)
            if (static_cast<uint8_t>(c) >= 128) return true;
    }
    return false;
}

bool TIdMessage::PlainBodyIsQuotedPrintable() const
{
    // Applies only to a plain-text message without parts whose Content-Type and
    // Content-Transfer-Encoding are both unset.
    return fEncoding == mePlainText && fParts->Count() == 0 && ContentTransferEncoding.empty() &&
           ContentType.empty() && BodyNeedsTransferEncoding();
}

std::string TIdMessage::EnsureAngleBrackets(const std::string& AText)
{
    if (AText.empty()) return AText;
    std::string result = AText;
    // Each end is checked separately: "abc" and "<abc" both become "<abc>", and "" stays "".
    if (result.front() != '<') result.insert(result.begin(), '<');
    if (result.back() != '>') result += '>';
    return result;
}

void TIdMessage::BuildHeaders()
{
    TIdMessageParts& parts = *fParts;
    parts.CountParts();
    // meDefault is resolved here: any part means MIME and no part means plain text; SetEncoding
    // also picks the attachment encoding.
    if (fEncoding == meDefault) SetEncoding(parts.Count() > 0 ? meMIME : mePlainText);

    // Transfer encodings the layout cannot carry fall back to its general one;
    // empty ones are left to the writer.
    for (const auto& part : parts) {
        std::string& transfer = part->ContentTransfer;
        if (transfer.empty()) continue;
        if (fEncoding == meMIME) {
            // For example, a part asking for "UUE" gets "base64" in a MIME message, and a part
            // asking for "base64" gets "UUE" in a plain one.
            if (!IsOneOf(transfer, {"7bit", "8bit", "binary", "base64", "quoted-printable", "binhex40"}))
                transfer = "base64";
        } else if (!IsOneOf(transfer, {"UUE", "XXE"})) {
            transfer = "UUE";
        }
    }
    // A whole-body transfer encoding cannot go with parts.
    if (parts.Count() > 0 && !ContentTransferEncoding.empty() &&
        !IsOneOf(ContentTransferEncoding, {"7bit", "8bit", "binary"}))
        ContentTransferEncoding.clear();

    std::string boundary;
    if (fEncoding == meMIME) {
        // The stack restarts on every build with the message's own boundary at the bottom under
        // parent -1, and the Content-Type below uses the same string.
        fBoundaries->ClearBoundaries();
        boundary = TIdMIMEBoundaryStrings::NewBoundaryString();
        fBoundaries->PushBoundary(boundary, -1);
        if (ContentType.empty()) {
            // At most one text part and no attachments gives text/plain, two or more text parts
            // give alternatives, and any attachment gives multipart/mixed.
            if (parts.TextPartTotal() < 2)
                ContentType = parts.AttachmentTotal() == 0 ? "text/plain" : "multipart/mixed";
            else
                ContentType = parts.AttachmentTotal() == 0 ? "multipart/alternative" : "multipart/mixed";
        }
        if (TIdMessageEncoderInfo* info = parts.MessageEncoderInfo()) info->PrepareMessageHeaders(*this);
    }

    char letter = 'B';
    std::string charset;
    // The letter and charset come from the system language and then from the message's
    // OnInitializeISO handler, so 'B' is only the starting value.
    ChooseHeaderCharset(*this, letter, charset);

    TIdHeaderList& h = *fLastGeneratedHeaders;
    // Headers that are not set below keep their raw lines and their order.
    h.Assign(*fRawHeaders);
    // A MIME message with exactly one part and a blank body is written as that part alone, so the
    // part's own Content-* lines take the place of the message's.
    SinglePartMime = fEncoding == meMIME && parts.Count() == 1 && BodyIsBlank();

    h.PutValue("From", EncodeAddressList(*fFromList, letter, charset, true));
    h.PutValue("Subject", EncodeHeaderWords(Subject, "", letter, charset));
    h.PutValue("To", EncodeAddressList(*fRecipients, letter, charset, false));
    h.PutValue("Cc", EncodeAddressList(*fCCList, letter, charset, false));
    // With BccInHeader off, this deletes any Bcc taken over from the raw headers.
    h.PutValue("Bcc", BccInHeader ? EncodeAddressList(*fBccList, letter, charset, false) : std::string());
    h.PutValue("Newsgroups", JoinNewsGroups(*fNewsGroups));

    if (PlainBodyIsQuotedPrintable()) {
        // 8-bit text or an over-long line: the body is declared as what it
        // is, and the writer encodes it to match.
        h.PutValue("Content-Type", "text/plain; charset=\"" + charset + "\"");
        h.PutValue("MIME-Version", "1.0");
        h.PutValue("Content-Transfer-Encoding", "quoted-printable");
    } else if (fEncoding != meMIME) {
        h.PutValue("Content-Transfer-Encoding", ContentTransferEncoding);
        h.PutValue("Content-Type", ContentType);
    } else if (SinglePartMime) {
        // The part's own header lines follow the message headers directly.
        h.PutValue("MIME-Version", "1.0");
        h.PutValue("Content-Type", "");
        h.PutValue("Content-Transfer-Encoding", "");
        h.PutValue("Content-Disposition", "");
    } else {
        h.PutValue("Content-Type", ContentType);
        if (!CharSet.empty())
            h.PutValue("Content-Type", h.Value("Content-Type") + ";\r\n\tcharset=\"" + CharSet + "\"");
        if (parts.Count() > 0)
            h.PutValue("Content-Type", h.Value("Content-Type") + "; boundary=\"" + boundary + "\"");
        h.PutValue("MIME-Version", "1.0");
        h.PutValue("Content-Transfer-Encoding", ContentTransferEncoding);
    }

    h.PutValue("Sender", fSender->Text());
    h.PutValue("Reply-To", EncodeAddressList(*fReplyTo, letter, charset, false));
    h.PutValue("Organization", EncodeHeaderWords(Organization, "", letter, charset));
    h.PutValue("Disposition-Notification-To", EncodeAddressEntry(*fReceiptRecipient, letter, charset, false));
    h.PutValue("References", References);
    h.PutValue("Date", FormatMailDate(UseNowForDate() ? Now() : Date));

    if (Priority != mpNormal) {
        // X-Priority holds the Priority's ordinal plus one; a normal priority removes any
        // X-Priority taken from the raw headers.
        h.PutValue("X-Priority", std::to_string(static_cast<int>(Priority) + 1));
    } else if (const int i = h.IndexOfHeader("X-Priority"); i >= 0) {
        h.Delete(i);
    }

    // Extra headers are appended as lines, not merged, so a name already present can appear twice.
    if (!fExtraHeaders->Empty()) h.AddStrings(*fExtraHeaders);

    // In-Reply-To names the message this one answers; the message's own
    // Message-ID is never a candidate for it.
    if (const std::string inReplyTo = InReplyTo(); !inReplyTo.empty()) h.PutValue("In-Reply-To", inReplyTo);
}
