#include "IdMessage.h"

#include "IdMessageEncoder.h"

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
    if (fFromList->Count() == 0) fFromList->AppendItem();
    return *fFromList->ItemAt(0);
}

void TIdMessage::SetUseNowForDate(bool AValue)
{
    if (AValue == UseNowForDate()) return;
    Date = AValue ? 0 : Now();
}

void TIdMessage::SetEncoding(TIdMessageEncoding AValue)
{
    fEncoding = AValue;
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

std::string TIdMessage::EnsureAngleBrackets(const std::string& AText)
{
    if (AText.empty()) return AText;
    std::string result = AText;
    if (result.front() != '<') result.insert(result.begin(), '<');
    if (result.back() != '>') result += '>';
    return result;
}
