#pragma once
// Message-part encoders stream a whole part body from a source stream into a
// destination (the connection) in the line form MIME expects, and the
// process-wide registry that finds an encoder's info by name.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IdComponent.h"
#include "IdException.h"
#include "IdStream.h"

class TIdMessage;

class TIdMessageEncoder : public TIdComponent {
public:
    TIdMessageEncoder() = default;

    // Writes the encoded text of the source to the destination.
    virtual void EncodePart(TIdStream& ASource, TIdStream& ADest) = 0;

    std::string Filename;
    int PermissionCode = 660;
};

// A part-encoder class: makes a fresh encoder of that class.
using TIdMessageEncoderClass = std::unique_ptr<TIdMessageEncoder> (*)();

template <class T>
std::unique_ptr<TIdMessageEncoder> NewMessageEncoder()
{
    return std::make_unique<T>();
}

// Base64 in lines of 76 characters: the source is read from its start in
// slices of 57 bytes, each slice written as one line ending in CR LF, so the
// source is never held in memory as a whole. An empty source writes nothing.
class TIdMessageEncoderMIME : public TIdMessageEncoder {
public:
    static constexpr int64_t SliceSize = 57;
    void EncodePart(TIdStream& ASource, TIdStream& ADest) override;
};

// Quoted-printable of everything from the source's current position to its
// end, encoded into one text and then written; its lines end in CR LF.
class TIdMessageEncoderQuotedPrintable : public TIdMessageEncoder {
public:
    void EncodePart(TIdStream& ASource, TIdStream& ADest) override;
};

// Raised by the encoders that this program carries only as names.
ID_DECLARE_EXCEPTION(EIdMessageEncoderNotSupported, EIdException, "Message encoder not supported.");

// uuencode / xxencode blocks for plain-layout attachments. This program never
// sends them: EncodePart refuses with EIdMessageEncoderNotSupported and
// writes nothing.
class TIdMessageEncoderUUEBase : public TIdMessageEncoder {
public:
    void EncodePart(TIdStream& ASource, TIdStream& ADest) override;

protected:
    virtual const char* EncodingName() const = 0;
};

class TIdMessageEncoderUUE : public TIdMessageEncoderUUEBase {
protected:
    const char* EncodingName() const override { return "uuencode"; }
};

class TIdMessageEncoderXXE : public TIdMessageEncoderUUEBase {
protected:
    const char* EncodingName() const override { return "xxencode"; }
};

// ---- Encoder infos ------------------------------------------------------------

class TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfo() = default;
    explicit TIdMessageEncoderInfo(TIdMessageEncoderClass encoderClass) : MessageEncoderClass(encoderClass) {}
    virtual ~TIdMessageEncoderInfo() = default;
    TIdMessageEncoderInfo(const TIdMessageEncoderInfo&) = delete;
    TIdMessageEncoderInfo& operator=(const TIdMessageEncoderInfo&) = delete;

    // Sets message-level headers that this encoding needs; nothing here.
    virtual void PrepareMessageHeaders(TIdMessage& AMsg);

    // The encoder class this info stands for; none for the base.
    const TIdMessageEncoderClass MessageEncoderClass = nullptr;
};

class TIdMessageEncoderInfoMIME : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoMIME() : TIdMessageEncoderInfo(&NewMessageEncoder<TIdMessageEncoderMIME>) {}
    // Only when the message's ContentType is empty: "multipart/related;
    // type=\"multipart/alternative\"" when a part has a content id, else
    // "multipart/mixed" when there is an attachment, else
    // "multipart/alternative" when there is a text part.
    void PrepareMessageHeaders(TIdMessage& AMsg) override;
};

class TIdMessageEncoderInfoQuotedPrintable : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoQuotedPrintable()
        : TIdMessageEncoderInfo(&NewMessageEncoder<TIdMessageEncoderQuotedPrintable>)
    {
    }
};

class TIdMessageEncoderInfoUUE : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoUUE() : TIdMessageEncoderInfo(&NewMessageEncoder<TIdMessageEncoderUUE>) {}
};

class TIdMessageEncoderInfoXXE : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoXXE() : TIdMessageEncoderInfo(&NewMessageEncoder<TIdMessageEncoderXXE>) {}
};

// ---- Registry -----------------------------------------------------------------

// The process-wide list of (name, info) pairs. It is made on first use with
// "UUE", "XXE", "MIME" and "QP", in this order, and lives to the end of the
// process; it is only read after start-up.
class TIdMessageEncoderList {
public:
    // Appends the pair; the registry takes ownership of the info.
    static void RegisterPartEncoder(const std::string& AName, std::unique_ptr<TIdMessageEncoderInfo> AInfo);
    // The info registered under the name (letter case ignored). Raises
    // EIdException "Message encoder not found: " + name when there is none.
    static TIdMessageEncoderInfo* FindPartEncoder(const std::string& AName);
    // The registered names, in registration order.
    static std::vector<std::string> Names();

private:
    static std::vector<std::pair<std::string, std::unique_ptr<TIdMessageEncoderInfo>>>& Entries();
};
