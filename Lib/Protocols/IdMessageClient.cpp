/*
 * Writes a TIdMessage to the connection. WriteMessage sends either the raw headers and body
 * (NoEncode), or generated headers from WriteHeaders followed by WriteBody. WriteBody chooses one
 * of three layouts: the whole body in one transfer encoding, the plain layout, or MIME. The MIME
 * layout relies on the state BuildHeaders left behind: Encoding, SinglePartMime and the first
 * boundary on the message's Boundaries stack. That stack is pushed for each multipart part, popped
 * when a part's ParentPart leaves a level, and emptied at the end. Part data goes through message
 * encoders into TIdTCPStream objects on this client.
 */
#include "IdMessageClient.h"

#include <memory>

#include "IdCoder.h"
#include "IdGlobal.h"
#include "IdGlobalProtocols.h"
#include "IdHeaderCoder.h"
#include "IdMessage.h"
#include "IdMessageParts.h"
#include "IdTCPStream.h"

namespace {

// Status texts passed to ReportStatus as each part or body begins encoding.
const char* const kEncodingText = "Encoding text";
const char* const kEncodingAttachment = "Encoding attachment";
// Written before the first boundary when the body is blank or has become a text part, so the MIME
// body still has a preamble.
const char* const kPreambleLine = "This is a multi-part message in MIME format";
// Parameter lines of an attachment's header start with eight spaces.
const char* const kParameterIndent = "        ";

// The lines converted into the charset, as the header words are.
TStringList InCharset(const TStringList& lines, const std::string& charset)
{
    TStringList converted;
    // The order and number of lines stay the same; only each line's text is converted.
    for (const std::string& line : lines.Lines()) converted.Add(EncodeForCharset(charset, line));
    return converted;
}

// Decides whether the body may become a text part: it only does so when no part is already a text
// part.
bool HasTextPart(const TIdMessageParts& parts)
{
    for (const auto& part : parts)
        if (part->PartKind() == mptText) return true;
    return false;
}

// The text as it stands inside a quoted parameter value: quotes and
// backslashes each get a backslash in front, so they are read back as
// themselves.
std::string QuotedPairs(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // For example, `say "a\b"` becomes `say \"a\\b\"`.
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Letter case is ignored, so "Base64" and "BASE64" both match.
bool IsBase64(const std::string& transfer) { return SameText(transfer, "base64"); }
bool IsQuotedPrintable(const std::string& transfer) { return SameText(transfer, "quoted-printable"); }

// Reads a stream line by line: a line ends at CR LF, a lone CR or a lone LF;
// the end of the data ends the last line. Only one line is held at a time.
class TLineReader {
public:
    explicit TLineReader(TIdStream& AStream) : fStream(AStream) {}

    // Returns false only when the data is used up before any byte of a new line. "a\r\nb" yields
    // "a", then "b", then false. "a\n" yields "a" and then false, so a final terminator adds no
    // empty line.
    bool Next(std::string& ALine)
    {
        ALine.clear();
        bool any = false;
        for (;;) {
            if (fPos == fCount && !Fill()) return any;
            any = true;
            const char c = fChunk[fPos++];
            if (c == '\n') return true;
            // A CR at the end of a chunk needs a refill to see whether an LF follows. Without it,
            // a CR LF split across two reads would give an extra empty line.
            if (c == '\r') {
                if (fPos == fCount) Fill();
                if (fPos < fCount && fChunk[fPos] == '\n') ++fPos;
                return true;
            }
            ALine += c;
        }
    }

private:
    bool Fill()
    {
        fPos = 0;
        fCount = fStream.Read(fChunk, sizeof fChunk);
        // A negative read result is treated as the end of the data.
        if (fCount < 0) fCount = 0;
        return fCount > 0;
    }

    TIdStream& fStream;
    // The chunk buffer is a member, so each reader holds 64 KiB of storage.
    char fChunk[65536];
    int64_t fPos = 0;
    int64_t fCount = 0;
};

}  // namespace

TIdIOHandler& TIdMessageClient::Handler() const
{
    EnsureConnected();
    return *IOHandler();
}

// ---- Message ------------------------------------------------------------------

void TIdMessageClient::WriteMessage(TIdMessage& AMsg, bool AHeadersOnly)
{
    // No BuildHeaders call here, so LastGeneratedHeaders and the boundaries stay as they were. The
    // empty line separates the raw headers from the body even when only the headers are asked for.
    if (AMsg.NoEncode) {
        TIdWorkScope work(*this, wmWrite);
        TIdIOHandler& h = Handler();
        h.WriteLines(AMsg.RawHeaders());
        h.WriteLine();
        if (!AHeadersOnly) WriteBodyLines(AMsg.Body());
        return;
    }
    // WriteHeaders does not write the empty line after the headers; WriteBody writes it. With
    // AHeadersOnly, the header block therefore ends without it.
    WriteHeaders(AMsg);
    if (!AHeadersOnly) WriteBody(AMsg);
}

void TIdMessageClient::WriteHeaders(TIdMessage& AMsg)
{
    // This must run first: WriteBody reads the Encoding, SinglePartMime and boundary that it
    // settles.
    AMsg.BuildHeaders();
    Handler().WriteLines(AMsg.LastGeneratedHeaders());
}

void TIdMessageClient::WriteBodyLines(const TStringList& ALines) { Handler().WriteDataLines(ALines, false); }

// ---- Body ---------------------------------------------------------------------

void TIdMessageClient::WriteBody(TIdMessage& AMsg)
{
    // These are the defaults; ChooseHeaderCharset may replace both through OnInitializeISO. The
    // letter is used only for attachment file names, and the charset for text conversion.
    char letter = 'B';
    std::string charset;
    ChooseHeaderCharset(AMsg, letter, charset);
    TIdWorkScope work(*this, wmWrite);
    TIdIOHandler& h = Handler();
    TIdMessageParts& parts = AMsg.Parts();

    // The whole body in one transfer encoding.
    if (!AMsg.SinglePartMime &&
        (IsBase64(AMsg.ContentTransferEncoding) || IsQuotedPrintable(AMsg.ContentTransferEncoding))) {
        // Raised before anything is written, so no partial body leaves. For example,
        // ContentTransferEncoding "base64" with one attachment raises here.
        if (parts.Count() > 0)
            throw EIdException(
                "Message parts cannot be used in a message which has a ContentTransferEncoding value.");
        h.WriteLine();
        ReportStatus(hsStatusText, kEncodingText);
        if (IsBase64(AMsg.ContentTransferEncoding))
            WriteEncodedLines(AMsg.Body(), &NewMessageEncoder<TIdMessageEncoderMIME>);
        else
            WriteEncodedLines(AMsg.Body(), &NewMessageEncoder<TIdMessageEncoderQuotedPrintable>);
        return;
    }

    // Plain layout: the body lines, then uuencoded or xxencoded parts.
    if (AMsg.Encoding() == mePlainText) {
        h.WriteLine();
        ReportStatus(hsStatusText, kEncodingText);
        // Three body forms: quoted-printable after charset conversion, per-line conversion when a
        // coder exists for the charset, or plain dot-stuffed lines.
        if (AMsg.PlainBodyIsQuotedPrintable()) {
            // 8-bit text or a line too long for the Internet message format:
            // BuildHeaders declared it as quoted-printable in the header charset.
            WriteEncodedLines(InCharset(AMsg.Body(), charset),
                              &NewMessageEncoder<TIdMessageEncoderQuotedPrintable>);
        } else if (const TIdHeaderCoder* coder = FindHeaderCoder(charset)) {
            for (const std::string& line : AMsg.Body().Lines())
                h.WriteDataLine(coder->EncodeCharsetText(charset, line));
        } else {
            WriteBodyLines(AMsg.Body());
        }
        h.WriteLine();
        // Text parts sit between marker lines. Attachments get UUE or XXE blocks, and both of
        // those encoders raise EIdMessageEncoderNotSupported, so an attachment stops the write at
        // that point.
        for (const auto& item : parts) {
            TIdMessagePart& part = *item;
            if (auto* text = dynamic_cast<TIdText*>(&part)) {
                h.WriteLine();
                h.WriteLine("------- Start of text attachment -------");
                ReportStatus(hsStatusText, kEncodingText);
                WriteTextPart(*text, charset);
                h.WriteLine("------- End of text attachment -------");
            } else if (auto* attachment = dynamic_cast<TIdAttachment*>(&part)) {
                ReportStatus(hsStatusText, kEncodingAttachment);
                if (attachment->ContentTransfer.empty()) {
                    const std::string& name = AMsg.AttachmentEncoding();
                    // For example, AttachmentEncoding "MIME" gives "UUE", while "XXE" stays "XXE".
                    attachment->ContentTransfer = name == "UUE" || name == "XXE" ? name : "UUE";
                }
                if (SameText(attachment->ContentTransfer, "UUE")) {
                    TIdTCPStream stream(*this);
                    WriteEncodedAttachment(&stream, *attachment, &NewMessageEncoder<TIdMessageEncoderUUE>);
                } else if (SameText(attachment->ContentTransfer, "XXE")) {
                    TIdTCPStream stream(*this);
                    WriteEncodedAttachment(&stream, *attachment, &NewMessageEncoder<TIdMessageEncoderXXE>);
                }
            }
            h.WriteLine();
        }
        return;
    }

    // MIME layout.
    TIdMIMEBoundary& boundaries = AMsg.Boundaries();
    std::string boundary;
    bool converted = false;
    // A single-part MIME message writes no empty line, no preamble and no boundary lines, because
    // its part headers follow the message headers directly.
    if (!AMsg.SinglePartMime) {
        h.WriteLine();
        if (AMsg.BodyIsBlank()) {
            // A blank body with no parts writes nothing before the empty line.
            if (parts.Count() > 0) h.WriteLine(kPreambleLine);
        } else if (AMsg.ConvertPreamble && parts.Count() > 0 && !HasTextPart(parts)) {
            // The body becomes the first part. 8-bit text or a line too long
            // for the Internet message format goes as quoted-printable in the
            // header charset, with that charset named.
            TIdText* text = parts.Add<TIdText>(&AMsg.Body());
            // The new part is appended, so it sits last in Parts, and it stays there after the
            // write.
            text->ContentType = "text/plain";
            if (AMsg.BodyNeedsTransferEncoding()) {
                text->SetBodyLines(InCharset(AMsg.Body(), charset));
                text->ContentTransfer = "quoted-printable";
                text->CharSet = charset;
            } else {
                text->ContentTransfer = "7bit";
            }
            h.WriteLine(kPreambleLine);
            converted = true;
        } else {
            // The body goes out as the preamble before the first boundary. This happens when a
            // text part already exists, when ConvertPreamble is false, or when there are no parts.
            WriteBodyLines(AMsg.Body());
        }
        h.WriteLine();
        boundary = boundaries.CurrentBoundary();
        // When BuildHeaders opened no boundary, a new one is pushed at the top level (parent -1).
        if (boundary.empty()) {
            boundary = TIdMIMEBoundaryStrings::NewBoundaryString();
            boundaries.PushBoundary(boundary, -1);
        }
    }

    const int count = parts.Count();
    int last = count - 1;
    // The converted part is last in Parts but must come first. For example, with two attachments
    // count is 3: parts[2] is written here, and the loop then covers i = 0..1.
    if (converted) {
        h.WriteLine("--" + boundary);
        ReportStatus(hsStatusText, kEncodingText);
        WriteTextPart(static_cast<TIdText&>(parts[count - 1]), charset);
        h.WriteLine();
        last = count - 2;
    }

    for (int i = 0; i <= last; ++i) {
        TIdMessagePart& part = parts[i];
        const std::string type = part.ContentType;
        // A multipart part writes only a nested Content-Type header under the current boundary. It
        // pushes a new boundary with index i as its parent, and the later parts whose ParentPart
        // is i go inside it.
        if (StartsText("multipart/", type)) {
            h.WriteLine("--" + boundary);
            boundary = TIdMIMEBoundaryStrings::NewBoundaryString();
            boundaries.PushBoundary(boundary, i);
            h.WriteLine("Content-Type: " + type + ";");
            h.WriteLine(std::string(kParameterIndent) + "boundary=\"" + boundary + "\"");
            h.WriteLine();
            continue;
        }
        if (!AMsg.SinglePartMime) {
            // Close the inner levels this part is not in.
            while (part.ParentPart != boundaries.CurrentParentPart()) {
                h.WriteLine("--" + boundary + "--");
                h.WriteLine();
                boundaries.PopBoundary();
                boundary = boundaries.CurrentBoundary();
            }
            h.WriteLine("--" + boundary);
        }
        if (auto* text = dynamic_cast<TIdText*>(&part)) {
            ReportStatus(hsStatusText, kEncodingText);
            WriteTextPart(*text, charset);
            h.WriteLine();
        } else if (auto* attachment = dynamic_cast<TIdAttachment*>(&part)) {
            WriteAttachmentPart(*attachment, letter, charset);
            h.WriteLine();
        }
    }

    if (count > 0) {
        // Still-open boundaries are closed innermost first. In single-part mode they are popped
        // without writing, so the stack ends empty either way.
        for (int n = boundaries.BoundaryCount(); n > 0; --n) {
            if (!AMsg.SinglePartMime) {
                h.WriteLine("--" + boundaries.CurrentBoundary() + "--");
                h.WriteLine();
            }
            boundaries.PopBoundary();
        }
    }
}

// ---- Parts --------------------------------------------------------------------

void TIdMessageClient::WriteTextPart(TIdText& APart, const std::string& AHeaderCharSet)
{
    TIdIOHandler& h = Handler();
    // The defaults are written back into the part, so after the call the part shows what was sent.
    if (APart.ContentType.empty()) APart.ContentType = "text/plain";
    if (APart.ContentTransfer.empty()) APart.ContentTransfer = "quoted-printable";
    // Any charset parameter already in ContentType is removed before CharSet is appended, so the
    // header carries a single charset.
    if (!APart.CharSet.empty())
        h.WriteLine("Content-Type: " + RemoveHeaderParameter(APart.ContentType, "charset") + " ; charset=\"" +
                    APart.CharSet + "\"");
    else
        h.WriteLine("Content-Type: " + APart.ContentType);
    // A transfer such as "7bit" is changed to "8bit" when the text holds eight-bit bytes, so the
    // declared encoding matches the data.
    if (!IsQuotedPrintable(APart.ContentTransfer) && !IsBase64(APart.ContentTransfer) && APart.HasEightBitText())
        APart.ContentTransfer = "8bit";
    h.WriteLine("Content-Transfer-Encoding: " + APart.ContentTransfer);
    if (const std::string id = APart.ContentID(); !id.empty()) h.WriteLine("Content-ID: " + id);
    h.WriteLines(APart.ExtraHeaders());
    h.WriteLine();

    if (IsQuotedPrintable(APart.ContentTransfer)) {
        // An empty quoted-printable body sends only the header block and the empty line.
        if (APart.Body().Empty()) return;
        TStringList encoded;
        TIdEncoderQuotedPrintable encoder;
        encoder.EncodeTextToLines(APart.Body().Text(), encoded);
        if (const TIdHeaderCoder* coder = FindHeaderCoder(AHeaderCharSet)) {
            // Empty encoded lines are left as they are; the others are converted into the header
            // charset.
            for (int i = 0; i < encoded.Count(); ++i)
                if (!encoded[i].empty()) encoded[i] = coder->EncodeCharsetText(AHeaderCharSet, encoded[i]);
        }
        h.WriteDataLines(encoded, false);
    } else if (IsBase64(APart.ContentTransfer)) {
        WriteEncodedLines(APart.Body(), &NewMessageEncoder<TIdMessageEncoderMIME>);
    } else {
        WriteBodyLines(APart.Body());
    }
}

void TIdMessageClient::WriteAttachmentPart(TIdAttachment& APart, char AHeaderEncoding,
                                           const std::string& AHeaderCharSet)
{
    TIdIOHandler& h = Handler();
    ReportStatus(hsStatusText, kEncodingAttachment);
    // The defaults are stored in the part before the headers are built, so the content type
    // depends on the final transfer: base64 gives "application/octet-stream", anything else
    // "text/plain".
    if (APart.ContentTransfer.empty()) APart.ContentTransfer = "base64";
    if (APart.ContentDisposition().empty()) APart.SetContentDisposition("attachment");
    if (APart.ContentType.empty())
        APart.ContentType = IsBase64(APart.ContentTransfer) ? "application/octet-stream" : "text/plain";
    // The file name is header-word encoded with the chosen letter and charset, then escaped for
    // quoting. The same text serves as both name and filename.
    const std::string name = QuotedPairs(EncodeHeaderWords(TIdAttachment::FileNamePart(APart.AttachedFileName), "",
                                                           AHeaderEncoding, AHeaderCharSet));
    const std::string indent = kParameterIndent;
    const bool binHex = SameText(APart.ContentTransfer, "binhex40");
    // For binhex40, no Content-Transfer-Encoding or Content-Disposition line is written, and the
    // data step below raises once these headers have already gone out.
    if (binHex) {
        APart.ContentType = "application/mac-binhex40";
        h.WriteText("Content-Type: " + APart.ContentType + ";");
        if (!APart.CharSet.empty()) h.WriteText(" charset=\"" + APart.CharSet + "\";");
        // The name parameter goes on a line of its own.
        h.WriteLine("\r\n" + indent + "name=\"" + name + "\"");
    } else {
        if (!APart.CharSet.empty())
            h.WriteLine("Content-Type: " + RemoveHeaderParameter(APart.ContentType, "charset") + "; charset=\"" +
                        APart.CharSet + "\";");
        else
            h.WriteLine("Content-Type: " + APart.ContentType + ";");
        h.WriteLine(indent + "name=\"" + name + "\"");
        h.WriteLine("Content-Transfer-Encoding: " + APart.ContentTransfer);
        h.WriteLine("Content-Disposition: " + APart.ContentDisposition() + ";");
        h.WriteLine(indent + "filename=\"" + name + "\"");
    }
    if (const std::string id = APart.ContentID(); !id.empty()) h.WriteLine("Content-ID: " + id);
    h.WriteLines(APart.ExtraHeaders());
    h.WriteLine();

    TIdTCPStream stream(*this);
    // Any other transfer (7bit, 8bit, binary and the like) goes out as dot-stuffed lines.
    if (IsBase64(APart.ContentTransfer))
        WriteEncodedAttachment(&stream, APart, &NewMessageEncoder<TIdMessageEncoderMIME>);
    else if (IsQuotedPrintable(APart.ContentTransfer))
        WriteEncodedAttachment(&stream, APart, &NewMessageEncoder<TIdMessageEncoderQuotedPrintable>);
    else if (binHex)
        throw EIdMessageEncoderNotSupported("Message encoder not supported: binhex40");
    else
        WriteRawAttachmentLines(APart, stream);
}

void TIdMessageClient::WriteRawAttachmentLines(TIdAttachment& APart, TIdTCPStream& AStream)
{
    // The data stream is closed on both the normal and the failing path.
    TIdStream* data = APart.OpenDataStream();
    try {
        TLineReader reader(*data);
        std::string line;
        while (reader.Next(line)) {
            // A line starting with "." gets another dot, so ".x" goes out as "..x" and a lone "."
            // is never taken as the end of data. Line ends become CR LF, so "a\nb" is sent as
            // "a\r\nb\r\n".
            if (!line.empty() && line[0] == '.') line.insert(line.begin(), '.');
            line += "\r\n";
            AStream.WriteString(line);
        }
    } catch (...) {
        APart.CloseDataStream();
        throw;
    }
    APart.CloseDataStream();
}

// ---- Encoded output -------------------------------------------------------------

void TIdMessageClient::WriteEncodedLines(const TStringList& ALines, TIdMessageEncoderClass AEncoderClass)
{
    TIdTCPStream stream(*this);
    std::unique_ptr<TIdMessageEncoder> encoder = AEncoderClass();
    // The lines' text is wrapped in a memory stream so that every encoder works from a stream.
    TIdMemoryStream source(ALines.Text());
    encoder->EncodePart(source, stream);
}

void TIdMessageClient::WriteEncodedAttachment(TIdTCPStream* AStream, TIdAttachment& APart,
                                              TIdMessageEncoderClass AEncoderClass)
{
    std::unique_ptr<TIdTCPStream> own;
    // With no stream given, a new one on this client is made and kept alive until the call
    // returns.
    if (!AStream) {
        own = std::make_unique<TIdTCPStream>(*this);
        AStream = own.get();
    }
    std::unique_ptr<TIdMessageEncoder> encoder = AEncoderClass();
    // The encoder receives the attachment's file name.
    encoder->Filename = APart.AttachedFileName;
    TIdStream* data = APart.OpenDataStream();
    try {
        encoder->EncodePart(*data, *AStream);
    } catch (...) {
        APart.CloseDataStream();
        throw;
    }
    APart.CloseDataStream();
}
