/*
 * Encoders turn stream bytes into text and decoders turn text back into bytes, with an in-memory
 * stream in between when a string result is wanted. The encoder base clamps the requested byte
 * count against what the source has left, and each encoder writes its text through
 * EncodeStreamInto. The three-to-four encoder reads whole three-byte groups in chunks and maps
 * each group through its 64-character table. Quoted-printable takes bytes one at a time through a
 * chunked look-ahead reader and flushes finished lines in batches. The base64 decoder builds a
 * reverse table in its constructor and gathers six bits per alphabet character.
 */
#include "IdCoder.h"

#include <algorithm>
#include <cstring>

#include "IdException.h"

// ---- TIdEncoder -------------------------------------------------------------

int64_t TIdEncoder::BytesToTake(const TIdStream& ASource, int64_t ABytes)
{
    // Clamped at zero so that a position past the end gives zero bytes rather than a negative
    // count.
    const int64_t remaining = std::max<int64_t>(0, ASource.Size() - ASource.Position());
    // With size 10 and position 4, ABytes -1 gives 6, ABytes 3 gives 3 and ABytes 100 gives 6.
    return ABytes < 0 ? remaining : std::min(ABytes, remaining);
}

std::string TIdEncoder::EncodeFromStream(TIdStream& ASource, int64_t ABytes)
{
    TIdMemoryStream out;
    EncodeStreamInto(ASource, out, ABytes);
    return out.DataString();
}

std::string TIdEncoder::EncodeText(const std::string& AText)
{
    if (AText.empty()) return {};
    TIdMemoryStream source(AText);
    return EncodeFromStream(source, -1);
}

// ---- TIdEncoder3to4 ---------------------------------------------------------

void TIdEncoder3to4::SetCodingTable(const std::string& table)
{
    // EncodeBlock indexes the table with six-bit values 0..63, so any other length would read
    // outside it or leave entries unused.
    if (table.size() != 64) throw EIdException("A coding table holds 64 characters.");
    fCodingTable = table;
}

void TIdEncoder3to4::EncodeBlock(const uint8_t* data, size_t count, std::string& out) const
{
    const char* t = fCodingTable.data();
    size_t i = 0;
    // Each group's 24 bits become four six-bit indexes: "Man" (0x4D 0x61 0x6E) gives 19, 22, 5 and
    // 46.
    for (; i + 3 <= count; i += 3) {
        const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        out += t[b0 >> 2];
        out += t[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += t[((b1 & 0x0F) << 2) | (b2 >> 6)];
        out += t[b2 & 0x3F];
    }
    const size_t rest = count - i;
    if (rest == 0) return;
    const uint8_t b0 = data[i];
    // A lone leftover byte is paired with a zero, giving two characters and two fill characters;
    // two leftover bytes give three characters and one fill character.
    const uint8_t b1 = rest == 2 ? data[i + 1] : 0;
    out += t[b0 >> 2];
    out += t[((b0 & 0x03) << 4) | (b1 >> 4)];
    out += rest == 2 ? t[(b1 & 0x0F) << 2] : FillChar;
    out += FillChar;
}

void TIdEncoder3to4::EncodeStreamInto(TIdStream& ASource, TIdStream& ADest, int64_t ABytes)
{
    int64_t left = BytesToTake(ASource, ABytes);
    // Whole groups per read, so padding can only come at the very end.
    constexpr int64_t kChunk = 3 * 4096;
    std::string out;
    while (left > 0) {
        // kChunk is a multiple of three, so only the last read, which covers the final `left`
        // bytes, can end in a partial group.
        const int64_t want = std::min(left, kChunk);
        const TIdBytes in = ASource.ReadBytes(want);
        // An empty read ends the loop, so a source that yields nothing cannot keep it spinning.
        if (in.empty()) break;
        out.clear();
        EncodeBlock(in.data(), in.size(), out);
        ADest.WriteString(out);
        left -= static_cast<int64_t>(in.size());
        if (static_cast<int64_t>(in.size()) < want) break;  // the source ended early
    }
}

// ---- TIdEncoderMIME ---------------------------------------------------------

const char* const TIdEncoderMIME::Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TIdEncoderMIME::TIdEncoderMIME()
{
    SetCodingTable(Base64Alphabet);
    FillChar = '=';
}

// ---- TIdEncoderQuotedPrintable ----------------------------------------------

namespace {

// Reads a fixed number of bytes from a stream in large chunks and hands them
// out one at a time, with one byte of look-ahead.
class TChunkReader {
public:
    // fLeft caps the total bytes read from the source; nothing is read until the first Peek.
    TChunkReader(TIdStream& source, int64_t limit) : fSource(source), fLeft(limit) {}

    int Peek()
    {
        // The buffer is refilled only once it is used up; -1 marks the end.
        if (fPos == fBuf.size() && !Fill()) return -1;
        return fBuf[fPos];
    }
    int Next()
    {
        const int c = Peek();
        if (c >= 0) ++fPos;
        return c;
    }
    bool AtEnd() { return Peek() < 0; }

private:
    bool Fill()
    {
        if (fLeft <= 0) return false;
        fBuf = fSource.ReadBytes(std::min<int64_t>(fLeft, 65536));
        fPos = 0;
        // fLeft is zeroed on an empty read so that later calls stop without reading again.
        if (fBuf.empty()) {
            fLeft = 0;
            return false;
        }
        fLeft -= static_cast<int64_t>(fBuf.size());
        return true;
    }

    TIdStream& fSource;
    int64_t fLeft;
    TIdBytes fBuf;
    size_t fPos = 0;
};

void AppendEscape(std::string& line, int ch)
{
    static const char kHex[] = "0123456789ABCDEF";
    line += '=';
    // For example, '=' (61) gives "=3D".
    line += kHex[(ch >> 4) & 0x0F];
    line += kHex[ch & 0x0F];
}

}  // namespace

void TIdEncoderQuotedPrintable::EncodeStreamInto(TIdStream& ASource, TIdStream& ADest, int64_t)
{
    const int64_t size = ASource.Size();
    // The limit comes from the size captured above, so bytes appended to the source during the
    // call are not read.
    TChunkReader in(ASource, size - ASource.Position());
    constexpr size_t kMaxBufferedLine = 70;
    std::string line;
    std::string out;
    // Each pass writes one hard line, so "a" and "a\n" both give "a\r\n", "\n\n" gives two empty
    // lines and an empty source gives nothing.
    while (!in.AtEnd()) {
        line.clear();
        for (;;) {
            const int ch = in.Next();
            if (ch < 0 || ch == '\n') break;
            if (ch == '\r') {
                // CR LF is taken as one line end, and a lone CR also ends the line.
                if (in.Peek() == '\n') in.Next();
                break;
            }
            if (ch >= 33 && ch <= 126 && ch != '=') {
                // An empty line also follows a soft break, so a dot that starts a continuation
                // line is escaped too, as "=2E".
                if (ch == '.' && line.empty())
                    AppendEscape(line, ch);
                else
                    line += static_cast<char>(ch);
            } else if (ch == ' ' || ch == '\t') {
                const int next = in.Peek();
                // A blank before the end or a line end is escaped so it is not lost as trailing
                // white space: "a " at the end gives "a=20".
                if (next < 0 || next == '\r' || next == '\n')
                    AppendEscape(line, ch);
                else
                    line += static_cast<char>(ch);
            } else {
                AppendEscape(line, ch);
            }
            if (line.size() >= kMaxBufferedLine) {  // soft line break
                out += line;
                out += "=\r\n";
                line.clear();
            }
        }
        out += line;  // hard line break, also after an empty buffer
        out += "\r\n";
        // Output goes out in batches of at least 64 KiB, so memory stays bounded on large sources.
        if (out.size() >= 65536) {
            ADest.WriteString(out);
            out.clear();
        }
    }
    ADest.WriteString(out);
}

void TIdEncoderQuotedPrintable::EncodeTextToLines(const std::string& AText, TStringList& ALines)
{
    ALines.Clear();
    ALines.SetText(EncodeText(AText));
}

// ---- Decoders ---------------------------------------------------------------

TIdBytes TIdDecoder::DecodeBytes(const std::string& AIn)
{
    TIdMemoryStream out;
    DecodeToStream(AIn, out);
    return out.Data();
}

std::string TIdDecoder::DecodeString(const std::string& AIn)
{
    TIdMemoryStream out;
    DecodeToStream(AIn, out);
    return out.DataString();
}

TIdDecoderMIME::TIdDecoderMIME()
{
    // Every byte starts as -1 (not in the alphabet); the v < 0 test below relies on this.
    std::memset(fDecodeTable, -1, sizeof fDecodeTable);
    const char* alphabet = TIdEncoderMIME::Base64Alphabet;
    for (int i = 0; i < 64; ++i) fDecodeTable[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
}

void TIdDecoderMIME::DecodeToStream(const std::string& AIn, TIdStream& ADest)
{
    std::string out;
    out.reserve(AIn.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : AIn) {
        // Anything after the first fill character is ignored, padding and data alike.
        if (c == FillChar) break;
        const int8_t v = fDecodeTable[static_cast<uint8_t>(c)];
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, whose top 8 are one byte; three hold 18 bits, giving two bytes:
    // "TWE" gives bits 79236, so 79236 >> 10 = 77 ('M') and (79236 >> 2) & 0xFF = 97 ('a').
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    ADest.WriteString(out);
}
