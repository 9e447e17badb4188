#pragma once
// A client that writes mail messages through its I/O handler: the base of
// the SMTP client. This is the message writer: the header lines, the empty
// line, and the body, as plain lines or as a MIME body whose parts are the
// message's text parts and attachments. Every line leaves as eight-bit text
// followed by CR LF; body lines are dot-stuffed. The writer never writes the
// terminating "." line of the DATA phase.
#include <string>

#include "IdExplicitTLSClient.h"
#include "IdMessageEncoder.h"

class TIdAttachment;
class TIdMessage;
class TIdTCPStream;
class TIdText;
class TStringList;

class TIdMessageClient : public TIdExplicitTLSClient {
public:
    TIdMessageClient() = default;

    // Writes the message (only its header block when `AHeadersOnly`). A
    // NoEncode message goes out as its RawHeaders, an empty line and its
    // body lines, with nothing generated.
    virtual void WriteMessage(TIdMessage& AMsg, bool AHeadersOnly = false);
    // Generates the header lines (BuildHeaders) and writes them in one
    // buffered write, without the empty line after them.
    virtual void WriteHeaders(TIdMessage& AMsg);
    // The empty line after the headers (except for a single-part MIME
    // message) and the body. Leaves its defaults in the parts (transfer
    // encoding, disposition, content type) and, when the body became a text
    // part, that part in Parts.
    virtual void WriteBody(TIdMessage& AMsg);

    // A text part: its header lines, an empty line and its body.
    // `AHeaderCharSet` is the charset of the message's header words; a
    // charset coder for it converts quoted-printable output lines.
    void WriteTextPart(TIdText& APart, const std::string& AHeaderCharSet);
    // The lines' text (every line followed by CR LF) through a new encoder
    // of the class into the connection.
    void WriteEncodedLines(const TStringList& ALines, TIdMessageEncoderClass AEncoderClass);
    // The attachment's bytes through a new encoder of the class into the
    // stream (a new stream on this client when none is given). The data
    // stream is closed again also when encoding fails.
    void WriteEncodedAttachment(TIdTCPStream* AStream, TIdAttachment& APart, TIdMessageEncoderClass AEncoderClass);
    // The lines dot-stuffed, without a terminating "." line.
    void WriteBodyLines(const TStringList& ALines);

protected:
    // The attachment part of a MIME body: its header lines with the defaults
    // written back into the part, an empty line and its data.
    void WriteAttachmentPart(TIdAttachment& APart, char AHeaderEncoding, const std::string& AHeaderCharSet);
    // The attachment's data as lines (7bit, 8bit, binary and the like):
    // each line dot-stuffed and followed by CR LF.
    void WriteRawAttachmentLines(TIdAttachment& APart, TIdTCPStream& AStream);
    // The I/O handler; EIdNotConnected without one.
    TIdIOHandler& Handler() const;
};
