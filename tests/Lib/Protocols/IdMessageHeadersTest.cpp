// Header generation: which header lines a message gets, in which order,
// and how the body layout is settled.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "IdGlobalProtocols.h"
#include "IdHeaderCoder.h"
#include "IdMessage.h"
#include "IdMessageEncoder.h"
#include "TempFolder.h"

namespace {

using Names = std::vector<std::string>;

// The names of the header lines (continuation lines are skipped), as written.
Names HeaderNames(const TIdHeaderList& h)
{
    Names names;
    // Lines starting with a space or tab are continuations and are skipped; every other line
    // contributes the text before its first colon, so a repeated header appears twice.
    for (const std::string& line : h.Lines())
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') names.push_back(line.substr(0, line.find(':')));
    return names;
}

class BuildHeadersTest : public ::testing::Test {
protected:
    // Every test starts with one recipient and a subject, and the attachment file is written to
    // the temporary folder first.
    void SetUp() override
    {
        msg.Recipients().SetAddressesText("Kiss Anna <anna@example.hu>");
        msg.Subject = "Havi jelentes";
        TTempFolder::Write(attachment, "data");
        // Fixed header charset, whatever the locale of the test run.
        msg.OnInitializeISO = [](TIdMessage*, char& letter, std::string& charset) {
            letter = 'Q';
            charset = "ISO-8859-1";
        };
    }

    TTempFolder dir;
    // Initialised from dir, so dir must stay declared above this member.
    std::string attachment = dir.File("jelentes.pdf");
    TIdMessage msg;
};

}  // namespace

TEST_F(BuildHeadersTest, PlainMessageGetsSubjectToAndDate)
{
    msg.Body().Add("Szia!");
    msg.BuildHeaders();
    // With only a body, BuildHeaders settles on the plain layout, uuencode for attachments and no
    // boundary.
    EXPECT_EQ(mePlainText, msg.Encoding());
    EXPECT_EQ("UUE", msg.AttachmentEncoding());
    EXPECT_FALSE(msg.SinglePartMime);
    EXPECT_EQ(0, msg.Boundaries().BoundaryCount());
    const TIdHeaderList& h = msg.LastGeneratedHeaders();
    EXPECT_EQ((Names{"Subject", "To", "Date"}), HeaderNames(h));
    EXPECT_EQ("Subject: Havi jelentes", h[0]);
    // The display name is quoted in the To header.
    EXPECT_EQ("To: \"Kiss Anna\" <anna@example.hu>", h[1]);
    // Date comes from the clock, so only its shape is checked: weekday, day, month name,
    // four-digit year, time and numeric zone.
    EXPECT_TRUE(std::regex_match(h[2], std::regex("Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? "
                                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                                  "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}")))
        << h[2];
}

TEST_F(BuildHeadersTest, AttachmentWithABodyGivesAMultipartMessage)
{
    msg.Body().Add("Csatolva.");
    msg.Parts().Add<TIdAttachmentFile>(attachment);
    msg.BuildHeaders();
    EXPECT_EQ(meMIME, msg.Encoding());
    EXPECT_EQ("MIME", msg.AttachmentEncoding());
    EXPECT_FALSE(msg.SinglePartMime);
    EXPECT_EQ("multipart/mixed", msg.ContentType);
    // A single top-level boundary (parent part -1) of 34 characters makes the Content-Type line
    // exactly 76 characters: 41 for the text before the boundary, 34 for the boundary and 1 for
    // the closing quote.
    ASSERT_EQ(1, msg.Boundaries().BoundaryCount());
    EXPECT_EQ(-1, msg.Boundaries().CurrentParentPart());
    const std::string boundary = msg.Boundaries().CurrentBoundary();
    EXPECT_EQ(34u, boundary.size());

    const TIdHeaderList& h = msg.LastGeneratedHeaders();
    EXPECT_EQ((Names{"Subject", "To", "Content-Type", "MIME-Version", "Date"}), HeaderNames(h));
    EXPECT_EQ(5, h.Count());
    EXPECT_EQ("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"", h[2]);
    EXPECT_EQ(76u, h[2].size());  // fits: not folded
    EXPECT_EQ("MIME-Version: 1.0", h[3]);
}

TEST_F(BuildHeadersTest, OneAttachmentAndABlankBodyIsASinglePart)
{
    // A body of only whitespace and empty lines counts as blank.
    msg.Body().Add("  ");
    msg.Body().Add("");
    msg.ContentTransferEncoding = "7bit";
    msg.Parts().Add<TIdAttachmentFile>(attachment);
    msg.BuildHeaders();
    EXPECT_TRUE(msg.SinglePartMime);
    EXPECT_EQ(1, msg.Boundaries().BoundaryCount());
    // As a single part, the message writes no Content-Type or Content-Transfer-Encoding of its
    // own, although a boundary is still counted.
    EXPECT_EQ((Names{"Subject", "To", "MIME-Version", "Date"}), HeaderNames(msg.LastGeneratedHeaders()));

    // Two attachments with the same blank body are multipart again.
    msg.Parts().Add<TIdAttachmentFile>(attachment);
    // With a second attachment the message is multipart again, and the Content-Type and
    // Content-Transfer-Encoding lines come back.
    msg.BuildHeaders();
    EXPECT_FALSE(msg.SinglePartMime);
    EXPECT_EQ((Names{"Subject", "To", "Content-Type", "MIME-Version", "Content-Transfer-Encoding", "Date"}),
              HeaderNames(msg.LastGeneratedHeaders()));
}

TEST_F(BuildHeadersTest, EveryRowInItsOrder)
{
    msg.FromList().SetAddressesText("a@example.hu, Nagy Bela <b@example.hu>");
    msg.CCList().SetAddressesText("c@example.hu");
    msg.BccList().SetAddressesText("d@example.hu");
    // Bcc is written only because BccInHeader is set.
    msg.BccInHeader = true;
    msg.NewsGroups().Add("hu.test");
    msg.NewsGroups().Add("with space");
    msg.NewsGroups().Add("say \"hi\"");
    msg.Sender().SetText("s@example.hu");
    msg.ReplyTo().SetAddressesText("r@example.hu");
    msg.Organization = "Levkar Kft";
    msg.ReceiptRecipient().SetText("n@example.hu");
    msg.References = "<ref1@x> <ref2@x>";
    msg.Date = EncodeDateTime(2009, 12, 5, 14, 3, 7);
    msg.Priority = mpHighest;
    msg.ExtraHeaders().Add("X-Mailer: test");
    msg.ExtraHeaders().Add("X-Mailer: twice");
    msg.SetInReplyTo("parent@x");
    msg.ContentType = "text/plain";
    msg.ContentTransferEncoding = "quoted-printable";
    msg.Body().Add("body");
    msg.BuildHeaders();

    const TIdHeaderList& h = msg.LastGeneratedHeaders();
    EXPECT_EQ((Names{"From", "Subject", "To", "Cc", "Bcc", "Newsgroups", "Content-Transfer-Encoding", "Content-Type",
                     "Sender", "Reply-To", "Organization", "Disposition-Notification-To", "References", "Date",
                     "X-Priority", "X-Mailer", "X-Mailer", "In-Reply-To"}),
              HeaderNames(h));
    // An address without a display name gets the address itself as its quoted name, and that name
    // is stored back into FromList.
    EXPECT_EQ("\"a@example.hu\" <a@example.hu>, \"Nagy Bela\" <b@example.hu>", h.Value("From"));
    EXPECT_EQ("a@example.hu", msg.FromList()[0].Name);  // the name taken from the address stays
    EXPECT_EQ("c@example.hu", h.Value("Cc"));
    EXPECT_EQ("d@example.hu", h.Value("Bcc"));
    // Names containing a space or a quote are wrapped in quotes with inner quotes doubled, and the
    // entries are joined by commas without spaces.
    EXPECT_EQ("hu.test,\"with space\",\"say \"\"hi\"\"\"", h.Value("Newsgroups"));
    EXPECT_EQ("quoted-printable", h.Value("Content-Transfer-Encoding"));
    EXPECT_EQ("text/plain", h.Value("Content-Type"));
    EXPECT_EQ("s@example.hu", h.Value("Sender"));
    EXPECT_EQ("r@example.hu", h.Value("Reply-To"));
    EXPECT_EQ("Levkar Kft", h.Value("Organization"));
    EXPECT_EQ("n@example.hu", h.Value("Disposition-Notification-To"));
    EXPECT_EQ("<ref1@x> <ref2@x>", h.Value("References"));
    EXPECT_EQ(FormatMailDate(msg.Date), h.Value("Date"));
    // mpHighest is written as X-Priority 1.
    EXPECT_EQ("1", h.Value("X-Priority"));
    // Both extra headers are kept, in the order they were added, just before In-Reply-To.
    EXPECT_EQ("X-Mailer: twice", h[h.Count() - 2]);
    // The bare id given to SetInReplyTo is wrapped in angle brackets.
    EXPECT_EQ("<parent@x>", h.Value("In-Reply-To"));
}

TEST_F(BuildHeadersTest, StartsFromTheRawHeadersAndReplacesInPlace)
{
    msg.RawHeaders().Add("X-First: 1");
    msg.RawHeaders().Add("To: old@example.hu");
    msg.RawHeaders().Add("Bcc: hidden@example.hu");
    msg.RawHeaders().Add("X-Priority: 1");
    msg.RawHeaders().Add("X-Priority: 5");
    msg.RawHeaders().Add("Message-ID: <self@example.hu>");
    msg.BuildHeaders();
    const TIdHeaderList& h = msg.LastGeneratedHeaders();
    // To keeps its place, Bcc goes (not in the header), only the first
    // X-Priority goes, the message's own Message-ID does not become In-Reply-To.
    EXPECT_EQ((Names{"X-First", "To", "X-Priority", "Message-ID", "Subject", "Date"}), HeaderNames(h));
    // To is rewritten from Recipients, but in the position the raw header gave it.
    EXPECT_EQ("\"Kiss Anna\" <anna@example.hu>", h.Value("To"));
    // The value that survives is the later raw line's 5.
    EXPECT_EQ("5", h.Value("X-Priority"));
    EXPECT_EQ(6, msg.RawHeaders().Count());  // the raw headers themselves are untouched

    // A second run starts again from the raw headers, with a new boundary.
    msg.Priority = mpHigh;
    msg.Parts().Add<TIdAttachmentFile>(attachment);
    msg.SetEncoding(meMIME);
    msg.BuildHeaders();
    const std::string first = msg.Boundaries().CurrentBoundary();
    msg.BuildHeaders();
    // Each run draws a new boundary, yet the count stays at 1, so boundaries are reset rather than
    // accumulated.
    EXPECT_NE(first, msg.Boundaries().CurrentBoundary());
    EXPECT_EQ(1, msg.Boundaries().BoundaryCount());
    // h is the reference taken before the rebuild; the test expects it to show the newest headers.
    EXPECT_EQ((Names{"X-First", "To", "X-Priority", "X-Priority", "Message-ID", "Subject", "MIME-Version", "Date"}),
              HeaderNames(h));
    // mpHigh is written as X-Priority 2.
    EXPECT_EQ("2", h.Value("X-Priority"));
}

TEST_F(BuildHeadersTest, EmptyValuesGiveNoHeader)
{
    msg.Subject.clear();
    msg.Recipients().Clear();
    msg.BuildHeaders();
    // With no subject and no recipients only Date remains, and no From is invented.
    EXPECT_EQ((Names{"Date"}), HeaderNames(msg.LastGeneratedHeaders()));
    EXPECT_EQ(0, msg.FromList().Count());
}

TEST_F(BuildHeadersTest, HeaderWordsUseTheChosenCharset)
{
    msg.Subject = "Sz\xE9p nap";
    msg.Recipients().SetAddressesText("\"Kov\xE1" "cs, P\xE9ter\" <peter@example.hu>");
    msg.Organization = "\xC1rv\xEDzt\xFBr\xF5";
    msg.BuildHeaders();
    const TIdHeaderList& h = msg.LastGeneratedHeaders();
    // The fixture's callback supplies Q and ISO-8859-1. Only words that need it become encoded
    // words ("nap" stays plain), and in To the display name's comma and space become =2C and _.
    EXPECT_EQ("=?ISO-8859-1?Q?Sz=E9p?= nap", h.Value("Subject"));
    EXPECT_EQ("=?ISO-8859-1?Q?Kov=E1cs=2C_P=E9ter?= <peter@example.hu>", h.Value("To"));
    EXPECT_EQ("=?ISO-8859-1?Q?=C1rv=EDzt=FBr=F5?=", h.Value("Organization"));

    char letter = 0;
    std::string charset;
    // ChooseHeaderCharset reports the same choice the callback made.
    ChooseHeaderCharset(msg, letter, charset);
    EXPECT_EQ('Q', letter);
    EXPECT_EQ("ISO-8859-1", charset);
}

TEST_F(BuildHeadersTest, ContentTypeDefaultsAndCharset)
{
    struct Case {
        int texts;
        int attachments;
        const char* contentType;
    };
    // One text alone gives text/plain, several texts give multipart/alternative, and any
    // attachment gives multipart/mixed.
    const Case cases[] = {
        {1, 0, "text/plain"},          {0, 1, "multipart/mixed"},       {1, 1, "multipart/mixed"},
        {2, 0, "multipart/alternative"}, {2, 1, "multipart/mixed"},
    };
    for (const Case& c : cases) {
        // A fresh message for each case, so no layout carries over between cases.
        TIdMessage m;
        for (int i = 0; i < c.texts; ++i) m.Parts().Add<TIdText>();
        for (int i = 0; i < c.attachments; ++i) m.Parts().Add<TIdAttachmentFile>(attachment);
        m.Body().Add("not blank");
        m.BuildHeaders();
        EXPECT_EQ(c.contentType, m.ContentType) << c.texts << " texts, " << c.attachments << " attachments";
    }

    // An explicit content type stays; a charset goes between it and the boundary.
    msg.ContentType = "multipart/related";
    msg.CharSet = "windows-1250";
    msg.Body().Add("text");
    msg.Parts().Add<TIdAttachmentFile>(attachment);
    msg.BuildHeaders();
    EXPECT_EQ("multipart/related", msg.ContentType);
    EXPECT_EQ("multipart/related; charset=\"windows-1250\"; boundary=\"" + msg.Boundaries().CurrentBoundary() + "\"",
              msg.LastGeneratedHeaders().Value("Content-Type"));
}

TEST_F(BuildHeadersTest, APlainBodyThatCannotGoAsItStandsNamesItsCharset)
{
    // The fixture chooses ISO-8859-1 for the header words; the body is
    // declared in the same charset.
    const Names declared{"Subject", "To", "Content-Type", "MIME-Version", "Content-Transfer-Encoding", "Date"};
    struct Case {
        const char* what;
        std::string body;
        std::string transfer;
        bool attachment;
        Names names;
    };
    // 998 bytes per line still goes as it stands; a 999-byte line or any byte of 128 or more makes
    // the body declared as quoted-printable unless the caller set a transfer encoding or there are
    // parts.
    const Case cases[] = {
        {"ASCII lines of up to 998 bytes", "Szia!\r\n" + std::string(998, 'a'), "", false,
         {"Subject", "To", "Date"}},
        {"a byte of 128 or more", "Sz\xE9p", "", false, declared},
        {"a line of 999 bytes", std::string(999, 'a'), "", false, declared},
        {"a transfer encoding of the caller's", "Sz\xE9p", "base64", false,
         {"Subject", "To", "Content-Transfer-Encoding", "Date"}},
        {"the MIME layout (the writer declares the text part)", "Sz\xE9p", "", true,
         {"Subject", "To", "Content-Type", "MIME-Version", "Date"}},
    };
    for (const Case& c : cases) {
        // msg is shared across the loop, so body, encodings, parts and layout are all reset before
        // each case.
        msg.Body().SetText(c.body);
        msg.ContentTransferEncoding = c.transfer;
        msg.ContentType.clear();
        msg.Parts().Clear();
        msg.SetEncoding(meDefault);
        if (c.attachment) msg.Parts().Add<TIdAttachmentFile>(attachment);
        msg.BuildHeaders();
        const TIdHeaderList& h = msg.LastGeneratedHeaders();
        EXPECT_EQ(c.names, HeaderNames(h)) << c.what;
        // PlainBodyIsQuotedPrintable is expected to be true exactly for the cases that get the
        // declared header set.
        EXPECT_EQ(c.names == declared, msg.PlainBodyIsQuotedPrintable()) << c.what;
        if (c.names == declared) {
            EXPECT_EQ("text/plain; charset=\"ISO-8859-1\"", h.Value("Content-Type")) << c.what;
            EXPECT_EQ("1.0", h.Value("MIME-Version")) << c.what;
            EXPECT_EQ("quoted-printable", h.Value("Content-Transfer-Encoding")) << c.what;
            // The message's own fields are left as they were.
            EXPECT_EQ("", msg.ContentType) << c.what;
            EXPECT_EQ("", msg.ContentTransferEncoding) << c.what;
        }
    }
}

TEST_F(BuildHeadersTest, TransferEncodingsAreNormalisedForTheLayout)
{
    auto* odd = msg.Parts().Add<TIdAttachmentFile>(attachment);
    auto* upper = msg.Parts().Add<TIdAttachmentFile>(attachment);
    auto* empty = msg.Parts().Add<TIdAttachmentFile>(attachment);
    auto* qp = msg.Parts().Add<TIdText>();
    odd->ContentTransfer = "x-gzip";
    upper->ContentTransfer = "BASE64";
    qp->ContentTransfer = "Quoted-Printable";
    msg.ContentTransferEncoding = "base64";  // cannot go with parts
    msg.BuildHeaders();
    // An unrecognised transfer encoding on an attachment becomes base64; recognised ones keep
    // their spelling, and an empty one stays empty.
    EXPECT_EQ("base64", odd->ContentTransfer);
    EXPECT_EQ("BASE64", upper->ContentTransfer);
    EXPECT_EQ("", empty->ContentTransfer);
    EXPECT_EQ("Quoted-Printable", qp->ContentTransfer);
    // The whole-message encoding is cleared once there are parts.
    EXPECT_EQ("", msg.ContentTransferEncoding);

    // The plain layout knows only uuencode and xxencode.
    TIdMessage plain;
    plain.SetEncoding(mePlainText);
    auto* a = plain.Parts().Add<TIdAttachmentFile>(attachment);
    auto* b = plain.Parts().Add<TIdAttachmentFile>(attachment);
    a->ContentTransfer = "base64";
    b->ContentTransfer = "xxe";
    plain.ContentTransferEncoding = "8bit";  // kept: it does not encode the whole body
    plain.BuildHeaders();
    // In the plain layout, base64 is replaced by UUE, while "xxe" is left as written.
    EXPECT_EQ("UUE", a->ContentTransfer);
    EXPECT_EQ("xxe", b->ContentTransfer);
    EXPECT_EQ("8bit", plain.LastGeneratedHeaders().Value("Content-Transfer-Encoding"));

    // Without parts a whole-body encoding stays and the plain layout names it.
    TIdMessage whole;
    whole.ContentTransferEncoding = "base64";
    whole.BuildHeaders();
    // With no subject, recipients or parts, only the transfer encoding and the date are written.
    EXPECT_EQ((Names{"Content-Transfer-Encoding", "Date"}), HeaderNames(whole.LastGeneratedHeaders()));
    EXPECT_EQ("base64", whole.LastGeneratedHeaders().Value("Content-Transfer-Encoding"));
}

TEST(MessageEncoderInfoMIME, PicksAMultipartTypeOnlyForAnEmptyContentType)
{
    TIdMessageEncoderInfo* info = TIdMessageEncoderList::FindPartEncoder("MIME");
    TIdMessage msg;
    info->PrepareMessageHeaders(msg);
    // With no parts, PrepareMessageHeaders leaves ContentType empty.
    EXPECT_EQ("", msg.ContentType);  // no parts: nothing
    msg.Parts().Add<TIdText>();
    info->PrepareMessageHeaders(msg);
    EXPECT_EQ("multipart/alternative", msg.ContentType);
    msg.ContentType.clear();
    msg.Parts().Add<TIdAttachmentFile>("/tmp/x");
    info->PrepareMessageHeaders(msg);
    EXPECT_EQ("multipart/mixed", msg.ContentType);
    msg.ContentType.clear();
    // A Content-ID on the first part switches the type to multipart/related, with
    // multipart/alternative as its type parameter.
    msg.Parts()[0].SetContentID("<c@x>");
    info->PrepareMessageHeaders(msg);
    EXPECT_EQ("multipart/related; type=\"multipart/alternative\"", msg.ContentType);
    // A non-empty ContentType is not replaced.
    msg.ContentType = "text/html";
    info->PrepareMessageHeaders(msg);
    EXPECT_EQ("text/html", msg.ContentType);

    TIdMessage other;
    other.Parts().Add<TIdText>();
    // The QP and UUE infos leave ContentType empty even when there is a text part.
    TIdMessageEncoderList::FindPartEncoder("QP")->PrepareMessageHeaders(other);
    TIdMessageEncoderList::FindPartEncoder("UUE")->PrepareMessageHeaders(other);
    EXPECT_EQ("", other.ContentType);
}
