/*
 * Tests the part encoders and the registry that maps encoder names to encoder factories. A helper
 * encodes an in-memory string with the MIME encoder. Two test streams work as a pair: a source
 * produces 100 MiB on demand, and a sink decodes each base64 line and checks it against the same
 * byte formula, so the whole stream is verified without being stored and the encoder is shown to
 * work in bounded slices. Other tests fix the quoted-printable output from the current position,
 * the refusal of uuencode and xxencode, case-insensitive lookup in the registry, and that a newly
 * registered info is listed after the built-in ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "IdCoder.h"
#include "IdMessageEncoder.h"

namespace {

// Returns all the bytes the encoder wrote to the memory stream; startAt lets a test leave the
// source part-way through before encoding.
std::string EncodeMIMEPart(const std::string& data, int64_t startAt = 0)
{
    TIdMessageEncoderMIME enc;
    TIdMemoryStream src(data), dst;
    src.SetPosition(startAt);
    enc.EncodePart(src, dst);
    return dst.DataString();
}

// A read-only stream that makes up its bytes as they are read, remembering
// how far it has been read and the largest single read asked of it.
class TGeneratedSource : public TIdStream {
public:
    explicit TGeneratedSource(int64_t size) : fSize(size) {}
    // Each byte depends only on its index, so the sink can recompute the expected byte at any
    // offset without keeping the data; e.g. index 1 gives 131, and index 2 gives 262, which
    // truncates to 6.
    static uint8_t ByteAt(int64_t i) { return static_cast<uint8_t>((i * 131) ^ (i >> 9)); }

    int64_t Read(void* buffer, int64_t count) override
    {
        // The requested count is recorded even when fewer bytes remain, so LargestRead measures
        // what the encoder asks for, not what it receives.
        fLargestRead = std::max(fLargestRead, count);
        // Clamped at zero so that a read at or past the end returns 0 rather than a negative
        // count; e.g. with 10 bytes left, a request for 65536 yields 10.
        const int64_t n = std::max<int64_t>(0, std::min(count, fSize - fPos));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < n; ++k) out[k] = ByteAt(fPos + k);
        fPos += n;
        return n;
    }
    void Write(const void*, int64_t) override { throw EIdStreamError("read only"); }
    int64_t Size() const override { return fSize; }
    int64_t Position() const override { return fPos; }
    // Out-of-range positions are clamped to 0..fSize, so a seek past the end makes the next read
    // return 0.
    void SetPosition(int64_t p) override { fPos = std::clamp<int64_t>(p, 0, fSize); }

    int64_t LargestRead() const { return fLargestRead; }

private:
    int64_t fSize;
    int64_t fPos = 0;
    int64_t fLargestRead = 0;
};

// Takes the base64 lines as they are written, checks each one against the
// source's bytes and keeps nothing but the line being assembled.
class TCheckingSink : public TIdStream {
public:
    explicit TCheckingSink(const TGeneratedSource& source) : fSource(source) {}

    int64_t Read(void*, int64_t) override { return 0; }
    void Write(const void* buffer, int64_t count) override
    {
        // How far the source was read ahead of what has been written.
        fMaxAhead = std::max(fMaxAhead, fSource.Position() - fDecoded);
        // A write may carry part of a line or several lines; each complete CRLF-terminated line is
        // checked and dropped, and any tail waits for the next write.
        fLine.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        size_t eol;
        while ((eol = fLine.find("\r\n")) != std::string::npos) {
            CheckLine(fLine.substr(0, eol));
            fLine.erase(0, eol + 2);
        }
    }
    // Size and position count only lines that have already been checked, each with its two CRLF
    // bytes.
    int64_t Size() const override { return fWritten; }
    int64_t Position() const override { return fWritten; }
    void SetPosition(int64_t) override {}

    int64_t Lines = 0;
    int64_t ShortLines = 0;
    int64_t BadBytes = 0;
    int64_t Decoded() const { return fDecoded; }
    int64_t MaxAhead() const { return fMaxAhead; }
    // True if the output ended without a final CRLF, which leaves a line unchecked.
    bool Incomplete() const { return !fLine.empty(); }

private:
    void CheckLine(const std::string& line)
    {
        ++Lines;
        // A full base64 line of 76 characters carries 57 bytes; any other length counts as short.
        if (line.size() != 76) ++ShortLines;
        const std::string bytes = fDecoder.DecodeString(line);
        // Bytes are compared at their absolute offset, which stays correct only if lines arrive in
        // source order with nothing skipped.
        for (size_t k = 0; k < bytes.size(); ++k)
            if (static_cast<uint8_t>(bytes[k]) != TGeneratedSource::ByteAt(fDecoded + static_cast<int64_t>(k)))
                ++BadBytes;
        fDecoded += static_cast<int64_t>(bytes.size());
        fWritten += static_cast<int64_t>(line.size()) + 2;
    }

    // Held by reference because the sink reads the source's live position on every write; the
    // source must outlive the sink.
    const TGeneratedSource& fSource;
    TIdDecoderMIME fDecoder;
    std::string fLine;
    int64_t fDecoded = 0;
    int64_t fWritten = 0;
    int64_t fMaxAhead = 0;
};

}  // namespace

TEST(MessageEncoderMIME, WritesLinesOf76CharactersFromTheStartOfTheSource)
{
    // Empty input writes nothing, not even a line break.
    EXPECT_EQ("", EncodeMIMEPart(""));
    // 57 bytes of 0xFF fill exactly one 76-character line of '/'; a 58th byte spills into a second
    // line, padded to four characters.
    const std::string line57 = EncodeMIMEPart(std::string(57, '\xFF'));
    EXPECT_EQ(std::string(76, '/') + "\r\n", line57);
    EXPECT_EQ(std::string(76, '/') + "\r\n" + "/w==\r\n", EncodeMIMEPart(std::string(58, '\xFF')));
    // The part encoder rewinds the source: a position left by someone else does not matter.
    EXPECT_EQ(EncodeMIMEPart("..." + std::string(200, '.')), EncodeMIMEPart("..." + std::string(200, '.'), 100));
    const std::string dots = EncodeMIMEPart(std::string(300, '.'));
    for (size_t pos = 0; pos < dots.size(); pos = dots.find("\r\n", pos) + 2) EXPECT_NE('.', dots[pos]);
}

TEST(MessageEncoderMIME, StreamsALargeSourceWithoutHoldingIt)
{
    // 100 MB made up as it is read: the encoder must read it slice by slice,
    // writing each line before it reads much further.
    const int64_t size = 100LL * 1024 * 1024;
    TGeneratedSource source(size);
    TCheckingSink sink(source);
    TIdMessageEncoderMIME enc;
    enc.EncodePart(source, sink);

    EXPECT_EQ(size, source.Position());
    EXPECT_EQ(size, sink.Decoded());
    EXPECT_EQ(0, sink.BadBytes);
    EXPECT_FALSE(sink.Incomplete());
    // (104857600 + 56) / 57 = 1839608: that is 1839607 full lines plus one last line holding the
    // single leftover byte.
    EXPECT_EQ((size + 56) / 57, sink.Lines);
    EXPECT_EQ(1, sink.ShortLines);  // 100 MiB is not a multiple of 57
    // These two bounds cap memory: no read asks for more than 64 KiB, and the source never gets
    // more than 64 KiB ahead of the lines already checked.
    EXPECT_LE(source.LargestRead(), 65536);
    EXPECT_LE(sink.MaxAhead(), 65536);
}

TEST(MessageEncoderQuotedPrintable, EncodesFromTheCurrentPositionToTheEnd)
{
    TIdMessageEncoderQuotedPrintable enc;
    TIdMemoryStream src(std::string("not this|a=b\r\n.end ")), dst;
    // Position 9 skips the "not this|" prefix. Only "a=b\r\n.end " is encoded: '=' becomes =3D, a
    // '.' at the start of a line becomes =2E, and the trailing space becomes =20, followed by a
    // closing CRLF.
    src.SetPosition(9);
    enc.EncodePart(src, dst);
    EXPECT_EQ("a=3Db\r\n=2Eend=20\r\n", dst.DataString());

    TIdMemoryStream empty, none;
    // An empty source produces empty output.
    enc.EncodePart(empty, none);
    EXPECT_EQ("", none.DataString());
}

TEST(MessageEncoders, PermissionCodeStartsAt660AndUuencodeIsRefused)
{
    TIdMessageEncoderUUE uue;
    TIdMessageEncoderXXE xxe;
    // A new UUE encoder has permission code 660 and an empty file name.
    EXPECT_EQ(660, uue.PermissionCode);
    EXPECT_EQ("", uue.Filename);
    TIdMemoryStream src(std::string("data")), dst;
    EXPECT_THROW(uue.EncodePart(src, dst), EIdMessageEncoderNotSupported);
    EXPECT_THROW(xxe.EncodePart(src, dst), EIdMessageEncoderNotSupported);
    // Both refusals happen before anything is written, so dst stays empty.
    EXPECT_EQ(0, dst.Size());
}

TEST(PartEncoderRegistry, HoldsTheFourNamesAndFindsThemWhateverTheCase)
{
    const std::vector<std::string> names = TIdMessageEncoderList::Names();
    ASSERT_GE(names.size(), 4u);
    // The built-in names come first and in this order; later registrations follow them.
    EXPECT_EQ((std::vector<std::string>{"UUE", "XXE", "MIME", "QP"}), std::vector<std::string>(names.begin(), names.begin() + 4));

    TIdMessageEncoderInfo* mime = TIdMessageEncoderList::FindPartEncoder("MIME");
    // Lookup ignores case and returns the same info object each time.
    EXPECT_EQ(mime, TIdMessageEncoderList::FindPartEncoder("mime"));
    EXPECT_EQ(mime, TIdMessageEncoderList::FindPartEncoder("Mime"));
    ASSERT_NE(nullptr, mime->MessageEncoderClass);
    // MessageEncoderClass is a factory; the object it creates is checked for the concrete encoder
    // type.
    EXPECT_NE(nullptr, dynamic_cast<TIdMessageEncoderMIME*>(mime->MessageEncoderClass().get()));
    auto qp = TIdMessageEncoderList::FindPartEncoder("qp")->MessageEncoderClass();
    EXPECT_NE(nullptr, dynamic_cast<TIdMessageEncoderQuotedPrintable*>(qp.get()));
    auto uue = TIdMessageEncoderList::FindPartEncoder("uue")->MessageEncoderClass();
    EXPECT_NE(nullptr, dynamic_cast<TIdMessageEncoderUUE*>(uue.get()));
    auto xxe = TIdMessageEncoderList::FindPartEncoder("XXE")->MessageEncoderClass();
    EXPECT_NE(nullptr, dynamic_cast<TIdMessageEncoderXXE*>(xxe.get()));

    try {
        // An unknown name throws, with the name in the message, rather than returning null.
        TIdMessageEncoderList::FindPartEncoder("base64");
        FAIL() << "base64 is not a registered name";
    } catch (const EIdException& e) {
        EXPECT_STREQ("Message encoder not found: base64", e.what());
    }
}

TEST(PartEncoderRegistry, RegisteredInfosAreFoundAfterTheBuiltInOnes)
{
    auto info = std::make_unique<TIdMessageEncoderInfo>();
    // Keeps the address so the test can compare identity after ownership has moved into the
    // registry.
    TIdMessageEncoderInfo* raw = info.get();
    TIdMessageEncoderList::RegisterPartEncoder("Test-Encoder", std::move(info));
    EXPECT_EQ(raw, TIdMessageEncoderList::FindPartEncoder("TEST-ENCODER"));
    // A default-constructed info has no factory.
    EXPECT_EQ(nullptr, raw->MessageEncoderClass);
    // The new name is appended after the built-in ones and keeps the case it was registered with.
    EXPECT_EQ("Test-Encoder", TIdMessageEncoderList::Names().back());
}
