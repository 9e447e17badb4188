#pragma once
// Content transfer coders: base64 and quoted-printable encoders that turn
// bytes into seven-bit text, and the base64 decoder. Text is eight-bit: one
// character per byte, never converted.
#include <cstdint>
#include <string>

#include "IdComponent.h"
#include "IdGlobal.h"
#include "IdStream.h"
#include "IdStringList.h"

class TIdEncoder : public TIdBaseComponent {
public:
    // Writes the encoded text of bytes taken from the source's current
    // position onto the destination. A negative count means all bytes to the
    // end of the source, otherwise the smaller of the count and the bytes
    // remaining. The source is left after the bytes consumed.
    virtual void EncodeStreamInto(TIdStream& ASource, TIdStream& ADest, int64_t ABytes = -1) = 0;

    // The encoded text built in memory.
    std::string EncodeFromStream(TIdStream& ASource, int64_t ABytes = -1);
    // Encodes all of the text; an empty text gives an empty result.
    std::string EncodeText(const std::string& AText);

protected:
    // The number of bytes to take from the source for a requested count.
    static int64_t BytesToTake(const TIdStream& ASource, int64_t ABytes);
};

// Turns each group of three bytes into four characters of a 64-character
// table; a short last group is padded with the fill character. Writes one
// unbroken run: the caller decides the line length.
class TIdEncoder3to4 : public TIdEncoder {
public:
    void EncodeStreamInto(TIdStream& ASource, TIdStream& ADest, int64_t ABytes = -1) override;

    const std::string& CodingTable() const { return fCodingTable; }
    char FillChar = '=';

protected:
    // `table` must hold 64 characters.
    void SetCodingTable(const std::string& table);
    // Appends the characters for `count` bytes at `data` to `out`.
    void EncodeBlock(const uint8_t* data, size_t count, std::string& out) const;

private:
    std::string fCodingTable;
};

// Base64 with "=" padding (RFC 4648 alphabet).
class TIdEncoderMIME : public TIdEncoder3to4 {
public:
    static const char* const Base64Alphabet;
    TIdEncoderMIME();
};

// Quoted-printable that breaks its own lines. Every input line (ended by
// CR LF, a lone CR or a lone LF) ends in a hard CR LF in the output; a line
// whose encoded form reaches 70 characters gets a soft break ("=" CR LF).
// Spaces and TABs are escaped only at the end of a line, "=" and every byte
// outside 33..126 always, and a "." at the start of an output line always.
class TIdEncoderQuotedPrintable : public TIdEncoder {
public:
    // The count is ignored: the encoder always runs to the end of the source
    // (the size as it was when the call began).
    void EncodeStreamInto(TIdStream& ASource, TIdStream& ADest, int64_t ABytes = -1) override;
    // Clears `ALines` and loads the encoded text into it, one entry per line.
    void EncodeTextToLines(const std::string& AText, TStringList& ALines);
};

class TIdDecoder : public TIdBaseComponent {
public:
    // Writes the bytes that `AIn` stands for onto the destination.
    virtual void DecodeToStream(const std::string& AIn, TIdStream& ADest) = 0;

    TIdBytes DecodeBytes(const std::string& AIn);
    std::string DecodeString(const std::string& AIn);
};

// Base64 back into bytes. Characters outside the alphabet (line breaks,
// blanks) are passed over; decoding stops at the first fill character. A
// final group of two or three characters gives one or two bytes; a single
// leftover character gives none.
class TIdDecoderMIME : public TIdDecoder {
public:
    TIdDecoderMIME();
    void DecodeToStream(const std::string& AIn, TIdStream& ADest) override;

    char FillChar = '=';

private:
    int8_t fDecodeTable[256];
};
