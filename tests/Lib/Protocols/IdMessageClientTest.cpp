// The message writer: the exact lines of the layouts this program sends,
// the general MIME writer (text parts, nested multiparts, raw and encoded
// attachments), reports, failures and the stream into the connection.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "IdIOHandlerStream.h"
#include "IdMIMEBoundary.h"
#include "IdMessage.h"
#include "IdMessageClient.h"
#include "IdMessageEncoder.h"
#include "IdTCPStream.h"
#include "TempFolder.h"

namespace {

using Lines = std::vector<std::string>;

// Boundaries of 34 characters with one "=_", handed out in this order.
const char* const kBoundaryA = "AbCdEfGhIjKlMnOp=_QrStUvWxYz012345";
// These differ from kBoundaryA only in the first character. The generator hands them out in the
// order A, B, C, so the outermost multipart gets A and the first nested one gets B.
const char* const kBoundaryB = "BbCdEfGhIjKlMnOp=_QrStUvWxYz012345";
const char* const kBoundaryC = "CbCdEfGhIjKlMnOp=_QrStUvWxYz012345";

// The message text split at CR LF; a final CR LF gives no empty entry, and
// any other line end is reported as an entry of its own.
Lines SplitCrLf(const std::string& text)
{
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // The marker turns a missing final CR LF into a visible mismatch.
            lines.push_back(text.substr(start) + "<no CR LF at the end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Joins groups of expected lines in order.
Lines Concat(std::initializer_list<Lines> pieces)
{
    Lines all;
    for (const Lines& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Writes through a client whose I/O handler's transport is a memory stream.
class WriterTest : public ::testing::Test {
protected:
    // TZ is forced to UTC so the Date header matches kDate's +0000, and the old value is saved for
    // TearDown. The boundary generator is replaced so boundaries are predictable, and the handler
    // is opened so writes reach out.
    void SetUp() override
    {
        if (const char* tz = getenv("TZ")) fOldTz = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        TIdMIMEBoundaryStrings::SetBoundaryGenerator([this] {
            static const char* const boundaries[] = {kBoundaryA, kBoundaryB, kBoundaryC};
            // fBoundaryIndex counts calls, and % 3 cycles through the three boundaries.
            return std::string(boundaries[fBoundaryIndex++ % 3]);
        });
        msg.Date = EncodeDateTime(2026, 3, 5, 14, 3, 7);
        handler.OpenConnection();
        client.SetIOHandler(&handler);
        // statuses and work record the client's events, so tests can check one status per encoded
        // part and one begin and end pair per write.
        client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
        client.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int64_t) {
            work.push_back(mode == wmWrite ? "begin write" : "begin read");
        };
        client.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) {
            work.push_back(mode == wmWrite ? "end write" : "end read");
        };
    }
    // Removes the test generator, then restores TZ or unsets it if it was unset before.
    void TearDown() override
    {
        TIdMIMEBoundaryStrings::SetBoundaryGenerator(nullptr);
        if (fOldTz) setenv("TZ", fOldTz->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // Writes the file into the temporary folder and adds it as a file attachment part. The path is
    // returned so a test can delete the file before writing.
    std::string Attach(const std::string& name, const std::string& data)
    {
        const std::string path = dir.File(name);
        TTempFolder::Write(path, data);
        msg.Parts().Add<TIdAttachmentFile>(path);
        return path;
    }

    Lines Written() const { return SplitCrLf(out.DataString()); }

    TTempFolder dir;
    TIdMessage msg;
    TIdMemoryStream out;
    // Nothing to read from; everything written lands in out.
    TIdIOHandlerStream handler{nullptr, &out};
    TIdMessageClient client;
    Lines statuses;
    Lines work;

private:
    int fBoundaryIndex = 0;
    // Empty when TZ was unset, so TearDown can unset it instead of setting an empty value.
    std::optional<std::string> fOldTz;
};

const Lines kDate = {"Date: Thu, 5 Mar 2026 14:03:07 +0000"};
// 57 and 58 bytes "x" in base64.
const std::string kBase64Of57 = "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4";
// Base64 lines hold 57 input bytes, 19 groups of 3, which make 76 characters. A 58-byte file's
// first line therefore equals the 57-byte encoding, and its last byte goes on a line of its own.
const std::string kBase64Of58 = kBase64Of57;

// The attachment header lines as the writer gives them to a file attachment.
Lines AttachmentHeader(const std::string& encodedName)
{
    // Parameters go on continuation lines indented by eight spaces, and name and filename carry
    // the same encoded name.
    return {"Content-Type: application/octet-stream;", "        name=\"" + encodedName + "\"",
            "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
            "        filename=\"" + encodedName + "\""};
}

}  // namespace

// ---- The layouts this program sends ------------------------------------------------

TEST_F(WriterTest, WithoutAttachmentsTheBodyGoesAsDotStuffedLines)
{
    msg.Recipients().SetAddressesText("Kiss Anna <anna@example.hu>, bela@example.hu");
    msg.Subject = "Havi jelentes";
    msg.Body().SetText("Szia!\r\n.\r\n..\r\n. x\r\n\r\nUdv");
    client.WriteMessage(msg);
    // With no attachments there are no MIME headers. A name with a space is quoted, and every body
    // line that starts with "." gets one more dot.
    EXPECT_EQ(Concat({{"Subject: Havi jelentes", "To: \"Kiss Anna\" <anna@example.hu>, bela@example.hu"},
                      kDate,
                      {"", "Szia!", "..", "...", ".. x", "", "Udv", ""}}),
              Written());
    EXPECT_EQ(mePlainText, msg.Encoding());
}

TEST_F(WriterTest, WithoutAttachmentsAnEightBitOrOverlongBodyIsQuotedPrintableWithItsCharset)
{
    msg.Recipients().SetAddressesText("anna@example.hu");
    // "Szép idő" in windows-1250, then a dot line, then a line over 998 bytes.
    msg.Body().SetText("Sz\xE9p id\xF5\r\n.\r\n" + std::string(1000, 'a'));
    // A line over 998 bytes also forces quoted-printable. The 1000 "a" split into 14 lines of 70
    // with a soft "=" break, which is 980 bytes, and a last line of 20. The lone "." becomes "=2E"
    // instead of being dot-stuffed.
    client.WriteMessage(msg);
    Lines expected = Concat({{"To: anna@example.hu", "Content-Type: text/plain; charset=\"windows-1250\"",
                              "MIME-Version: 1.0", "Content-Transfer-Encoding: quoted-printable"},
                             kDate,
                             {"", "Sz=E9p id=F5", "=2E"}});
    for (int i = 0; i < 14; ++i) expected.push_back(std::string(70, 'a') + "=");
    expected.push_back(std::string(20, 'a'));
    expected.push_back("");
    EXPECT_EQ(expected, Written());
}

TEST_F(WriterTest, AttachmentsWithABodyGiveTheBodyAsFirstPartAndBase64Parts)
{
    msg.Recipients().SetAddressesText("anna@example.hu");
    msg.Subject = "Szamla";
    msg.Body().SetText("Csatolva.\r\n.");
    Attach("szamla 2026.pdf", std::string(58, 'x'));
    // The non-ASCII name becomes a Q word in windows-1250, the default code page's charset.
    Attach("\xFCres.txt", "");  // "üres.txt", an empty file
    client.WriteMessage(msg);
    const std::string b = kBoundaryA;
    EXPECT_EQ(Concat({{"Subject: Szamla", "To: anna@example.hu",
                       "Content-Type: multipart/mixed; boundary=\"" + b + "\"", "MIME-Version: 1.0"},
                      kDate,
                      {"", "This is a multi-part message in MIME format", "", "--" + b, "Content-Type: text/plain",
                       "Content-Transfer-Encoding: 7bit", "", "Csatolva.", "..", "", "--" + b},
                      AttachmentHeader("szamla 2026.pdf"),
                      {"", kBase64Of58, "eA==", "", "--" + b},
                      AttachmentHeader("=?windows-1250?Q?=FCres.txt?="),
                      {"", "", "--" + b + "--", ""}}),
              Written());
    // The Content-Type line is 13 + 17 + 11 characters, plus the 34-character boundary and the
    // closing quote, which is 76. That is within 78, so it stays unfolded.
    EXPECT_EQ(76u, Written()[2].size());
    // One status for the body part and one per attachment. The whole message is a single begin and
    // end write.
    EXPECT_EQ((Lines{"Encoding text", "Encoding attachment", "Encoding attachment"}), statuses);
    EXPECT_EQ((Lines{"begin write", "end write"}), work);
    // The body stays behind as a text part after the attachments, and every
    // boundary is closed.
    ASSERT_EQ(3, msg.Parts().Count());
    EXPECT_EQ(mptText, msg.Parts()[2].PartKind());
    EXPECT_EQ(0, msg.Boundaries().BoundaryCount());
}

TEST_F(WriterTest, AnEightBitBodyPartIsQuotedPrintableWithItsCharset)
{
    msg.Body().SetText("\xC1rv\xEDzt\xFBr\xF5\r\n.");  // "Árvíztűrő" in windows-1250
    Attach("a.bin", "abc");
    client.WriteMessage(msg);
    const Lines written = Written();
    const std::string b = kBoundaryA;
    // Takes the lines from the first boundary up to the second, that is, the body part.
    const auto first = std::find(written.begin(), written.end(), "--" + b);
    ASSERT_NE(written.end(), first);
    const auto second = std::find(first + 1, written.end(), "--" + b);
    EXPECT_EQ((Lines{"--" + b, "Content-Type: text/plain ; charset=\"windows-1250\"",
                     "Content-Transfer-Encoding: quoted-printable", "", "=C1rv=EDzt=FBr=F5", "=2E", ""}),
              Lines(first, second));
}

TEST_F(WriterTest, TwoAttachmentsAndABlankBodyGiveNoTextPart)
{
    msg.Recipients().SetAddressesText("anna@example.hu");
    msg.Subject = "Szamla";
    // A body of only whitespace gives no text part, so only the two attachment parts remain.
    msg.Body().SetText("  \r\n\t\r\n");
    Attach("a.pdf", "%PDF-1.4 sample");
    Attach("b.bin", std::string(57, 'x'));
    client.WriteMessage(msg);
    const std::string b = kBoundaryA;
    EXPECT_EQ(Concat({{"Subject: Szamla", "To: anna@example.hu",
                       "Content-Type: multipart/mixed; boundary=\"" + b + "\"", "MIME-Version: 1.0"},
                      kDate,
                      {"", "This is a multi-part message in MIME format", "", "--" + b},
                      AttachmentHeader("a.pdf"),
                      {"", "JVBERi0xLjQgc2FtcGxl", "", "--" + b},
                      AttachmentHeader("b.bin"),
                      {"", kBase64Of57, "", "--" + b + "--", ""}}),
              Written());
    EXPECT_EQ(2, msg.Parts().Count());
}

TEST_F(WriterTest, OneAttachmentAndABlankBodyIsASinglePartWithoutBoundaries)
{
    msg.Recipients().SetAddressesText("anna@example.hu");
    msg.Subject = "Szamla";
    Attach("sz\xE1mla m\xE1rcius.pdf", "%PDF-1.4 sample");  // "számla március.pdf"
    client.WriteMessage(msg);
    // With one attachment and a blank body there is no multipart, and the attachment's headers
    // become the message's own.
    EXPECT_EQ(Concat({{"Subject: Szamla", "To: anna@example.hu", "MIME-Version: 1.0"},
                      kDate,
                      AttachmentHeader("=?windows-1250?Q?sz=E1mla_m=E1rcius.pdf?="),
                      {"", "JVBERi0xLjQgc2FtcGxl", ""}}),
              Written());
    EXPECT_EQ(0, msg.Boundaries().BoundaryCount());
    EXPECT_EQ((Lines{"Encoding attachment"}), statuses);
}

TEST_F(WriterTest, QuotesAndBackslashesOfAFileNameAreEscapedInItsParameters)
{
    // A file name may hold both; unescaped, a reader would end the name at
    // the first quote and drop the backslash.
    msg.Recipients().SetAddressesText("anna@example.hu");
    Attach("say \"hi\" \\ bye.txt", "abc");
    client.WriteMessage(msg);
    const Lines written = Written();
    const auto header = std::find(written.begin(), written.end(), "Content-Type: application/octet-stream;");
    ASSERT_NE(written.end(), header);
    // Quotes and backslashes get a backslash in front, in both name and filename.
    EXPECT_EQ(AttachmentHeader("say \\\"hi\\\" \\\\ bye.txt"), Lines(header, header + 5));
}

// ---- The general MIME writer ---------------------------------------------------------

TEST_F(WriterTest, NestedPartsRawAndQuotedPrintableAttachments)
{
    msg.Recipients().SetAddressesText("anna@example.hu");
    msg.Body().SetText("Prologue");  // there are text parts: the body is the preamble
    auto* alternative = msg.Parts().Add<TIdText>();
    alternative->ContentType = "multipart/alternative";
    TStringList plain;
    plain.SetText("Sz\xE9p");
    auto* text = msg.Parts().Add<TIdText>(&plain);
    // Parent index 0 nests this part under the multipart/alternative part, which gets the second
    // boundary.
    text->ParentPart = 0;
    text->CharSet = "ISO-8859-2";
    TStringList html;
    html.SetText(".<p>x</p>");
    auto* htmlPart = msg.Parts().Add<TIdText>(&html);
    htmlPart->ParentPart = 0;
    htmlPart->ContentType = "text/html";
    htmlPart->ContentTransfer = "7bit";
    // CR, LF and CR LF each end a line of a 7bit attachment, and a leading dot is doubled.
    Attach("notes.txt", ".dot\r\nx\ry\n\nlast");
    msg.Parts()[3].ContentTransfer = "7bit";
    Attach("q.txt", "a=b");
    // "=" is escaped as =3D. The Content-ID and extra headers follow the disposition line.
    msg.Parts()[4].ContentTransfer = "quoted-printable";
    msg.Parts()[4].SetContentID("<id1>");
    msg.Parts()[4].ExtraHeaders().Add("X-Note: yes");
    client.WriteMessage(msg);

    const std::string a = kBoundaryA, b = kBoundaryB;
    // The nested Content-Type is folded because with the 34-character boundary it would pass 78
    // characters, whereas the outer multipart/mixed line fits.
    EXPECT_EQ(Concat({{"To: anna@example.hu", "Content-Type: multipart/mixed; boundary=\"" + a + "\"",
                       "MIME-Version: 1.0"},
                      kDate,
                      {"", "Prologue", "",
                       "--" + a, "Content-Type: multipart/alternative;", "        boundary=\"" + b + "\"", "",
                       "--" + b, "Content-Type: text/plain ; charset=\"ISO-8859-2\"",
                       "Content-Transfer-Encoding: quoted-printable", "", "Sz=E9p", "",
                       "--" + b, "Content-Type: text/html", "Content-Transfer-Encoding: 7bit", "", "..<p>x</p>", "",
                       "--" + b + "--", "",
                       "--" + a, "Content-Type: text/plain;", "        name=\"notes.txt\"",
                       "Content-Transfer-Encoding: 7bit", "Content-Disposition: attachment;",
                       "        filename=\"notes.txt\"", "", "..dot", "x", "y", "", "last", "",
                       "--" + a, "Content-Type: text/plain;", "        name=\"q.txt\"",
                       "Content-Transfer-Encoding: quoted-printable", "Content-Disposition: attachment;",
                       "        filename=\"q.txt\"", "Content-ID: <id1>", "X-Note: yes", "", "a=3Db", "",
                       "--" + a + "--", ""}}),
              Written());
    // Two text parts and two attachments give four statuses, and the alternative container gives
    // none.
    EXPECT_EQ((Lines{"Encoding text", "Encoding text", "Encoding attachment", "Encoding attachment"}), statuses);
    EXPECT_EQ(0, msg.Boundaries().BoundaryCount());
    // The defaults stay in the parts.
    EXPECT_EQ("quoted-printable", msg.Parts()[1].ContentTransfer);
    EXPECT_EQ("text/plain", msg.Parts()[3].ContentType);
    EXPECT_EQ("attachment", static_cast<TIdAttachment&>(msg.Parts()[3]).ContentDisposition());
}

TEST_F(WriterTest, WholeBodyTransferEncoding)
{
    msg.ContentTransferEncoding = "base64";
    msg.Body().SetText("abc");
    client.WriteMessage(msg);
    // With a whole-body encoding there are no multipart headers. Only Content-Transfer-Encoding
    // and Date come before the encoded body.
    EXPECT_EQ(Concat({{"Content-Transfer-Encoding: base64"}, kDate, {"", "YWJjDQo="}}), Written());

    // Called on its own with parts, the body writer refuses before writing.
    out.Clear();
    Attach("a.bin", "abc");
    try {
        client.WriteBody(msg);
        FAIL() << "nothing raised";
    } catch (const EIdException& e) {
        EXPECT_STREQ("Message parts cannot be used in a message which has a ContentTransferEncoding value.",
                     e.what());
    }
    EXPECT_EQ("", out.DataString());
    // Each call brackets its work with one begin and one end, including the WriteBody call that
    // throws.
    EXPECT_EQ((Lines{"begin write", "end write", "begin write", "end write"}), work);
}

TEST_F(WriterTest, NoEncodeWritesTheRawHeadersAndBodyAsTheyAre)
{
    msg.NoEncode = true;
    msg.Subject = "not generated";
    msg.RawHeaders().Add("Subject: raw");
    msg.RawHeaders().Add("X-Raw: 1");
    msg.Body().SetText(".\r\nabc");
    client.WriteMessage(msg);
    // With NoEncode, Subject is not generated and the raw headers go out as they are, but body
    // lines starting with "." are still dot-stuffed.
    EXPECT_EQ((Lines{"Subject: raw", "X-Raw: 1", "", "..", "abc"}), Written());
    EXPECT_EQ((Lines{"begin write", "end write"}), work);

    out.Clear();
    // Headers only: the raw headers and the blank line that ends them.
    client.WriteMessage(msg, true);
    EXPECT_EQ((Lines{"Subject: raw", "X-Raw: 1", ""}), Written());
}

TEST_F(WriterTest, HeadersOnlyWritesTheGeneratedHeaders)
{
    msg.Subject = "Csak fejlec";
    msg.Body().SetText("not written");
    // Generated headers only: no blank line and no work events.
    client.WriteMessage(msg, true);
    EXPECT_EQ(Concat({{"Subject: Csak fejlec"}, kDate}), Written());
    EXPECT_TRUE(work.empty());
}

TEST_F(WriterTest, FailuresEndTheWorkAndKeepWhatWasWritten)
{
    msg.Body().SetText("Csatolva.");
    const std::string gone = Attach("gone.pdf", "abc");
    Attach("kept.pdf", "abc");
    std::filesystem::remove(gone);
    // The missing file fails only when its part is reached. The lines written before stay in out,
    // ending with the part's headers, and the work still ends.
    EXPECT_THROW(client.WriteMessage(msg), EIdStreamError);
    const Lines written = Written();
    ASSERT_GE(written.size(), 7u);
    EXPECT_EQ((Lines{"        filename=\"gone.pdf\"", ""}), Lines(written.end() - 2, written.end()));
    EXPECT_EQ((Lines{"begin write", "end write"}), work);

    // Encodings this program never selects fail clearly.
    TIdMessage binhex;
    const std::string path = dir.File("mac.bin");
    TTempFolder::Write(path, "abc");
    // binhex40 is not supported. The part's Content-Type lines are written before the throw.
    binhex.Parts().Add<TIdAttachmentFile>(path)->ContentTransfer = "binhex40";
    binhex.Parts().Add<TIdAttachmentFile>(path);
    out.Clear();
    EXPECT_THROW(client.WriteMessage(binhex), EIdMessageEncoderNotSupported);
    const Lines binhexLines = Written();
    const auto header = std::find(binhexLines.begin(), binhexLines.end(), "Content-Type: application/mac-binhex40;");
    ASSERT_NE(binhexLines.end(), header);
    EXPECT_EQ((Lines{"Content-Type: application/mac-binhex40;", "        name=\"mac.bin\"", ""}),
              Lines(header, binhexLines.end()));

    TIdMessage uue;
    // Plain-text encoding makes the attachment UUE, which is not supported, and the choice stays
    // recorded in the part.
    uue.SetEncoding(mePlainText);
    uue.Parts().Add<TIdAttachmentFile>(path);
    EXPECT_THROW(client.WriteMessage(uue), EIdMessageEncoderNotSupported);
    EXPECT_EQ("UUE", uue.Parts()[0].ContentTransfer);
}

// ---- The stream into the connection ------------------------------------------------------

TEST(TCPStream, WritesAndReadsThroughTheConnectionsHandler)
{
    TIdMemoryStream received(std::string("abcdef"));
    TIdMemoryStream sent;
    TIdIOHandlerStream handler(&received, &sent);
    TIdMessageClient client;
    TIdTCPStream stream(client);
    // Until the client has an I/O handler, writing throws EIdNotConnected.
    EXPECT_THROW(stream.WriteString("x"), EIdNotConnected);

    client.SetIOHandler(&handler);
    handler.OpenConnection();
    stream.WriteString("hello\r\n");
    EXPECT_EQ("hello\r\n", sent.DataString());
    char buffer[4];
    EXPECT_EQ(4, stream.Read(buffer, 4));
    EXPECT_EQ("abcd", std::string(buffer, 4));
    // Size and Position report 0, and SetPosition leaves Position at 0.
    EXPECT_EQ(0, stream.Size());
    EXPECT_EQ(0, stream.Position());
    stream.SetPosition(3);
    // Only "ef" is left, so asking for 4 bytes ends the read with EIdConnClosedGracefully.
    EXPECT_EQ(0, stream.Position());
    // Fewer bytes than asked for before the end: the connection ends gracefully.
    EXPECT_THROW(stream.Read(buffer, 4), EIdConnClosedGracefully);
}
