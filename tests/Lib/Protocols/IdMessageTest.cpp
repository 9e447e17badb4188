/*
 * Tests the message object: its defaults, and what each of ResetHeaderFields, ResetBody and
 * ResetAll clears. It also covers the address lists and single-address setters, the encoding
 * setter that picks an attachment encoder, date handling, angle-bracket identifiers and some small
 * setters. The helper Lines builds string lists from literals for the body tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "IdMessage.h"
#include "IdMessageEncoder.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds a TStringList with one entry per literal, in the given order.
TStringList Lines(std::initializer_list<const char*> lines)
{
    TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
}

}  // namespace

TEST(Message, StartsEmptyWithItsDefaults)
{
    TIdMessage msg;
    EXPECT_EQ(mpNormal, msg.Priority);
    // A new message uses the current time for its date, which shows as Date 0. It also starts with
    // MIME as the attachment encoding and the matching part encoder.
    EXPECT_TRUE(msg.UseNowForDate());
    EXPECT_EQ(0, msg.Date);
    EXPECT_EQ("MIME", msg.AttachmentEncoding());
    EXPECT_EQ(TIdMessageEncoderList::FindPartEncoder("MIME"), msg.Parts().MessageEncoderInfo());
    EXPECT_EQ(meDefault, msg.Encoding());
    EXPECT_TRUE(msg.ConvertPreamble);
    EXPECT_FALSE(msg.NoEncode);
    EXPECT_FALSE(msg.NoDecode);
    EXPECT_FALSE(msg.ExceptionOnBlockedAttachments);
    EXPECT_FALSE(msg.SinglePartMime);
    EXPECT_FALSE(msg.BccInHeader);
    // Every address list starts empty and reports the message as its owner.
    for (TIdEMailAddressList* list : {&msg.Recipients(), &msg.CCList(), &msg.BccList(), &msg.FromList(), &msg.ReplyTo()}) {
        EXPECT_EQ(0, list->Count());
        EXPECT_EQ(&msg, list->Owner());
    }
    for (const TStringList* list : {&msg.Body(), &msg.NewsGroups(), static_cast<TStringList*>(&msg.ExtraHeaders()),
                                    static_cast<TStringList*>(&msg.RawHeaders())})
        EXPECT_EQ(0, list->Count());
    EXPECT_EQ(0, msg.LastGeneratedHeaders().Count());
    EXPECT_EQ(0, msg.Parts().Count());
    EXPECT_EQ(&msg, msg.Parts().OwningMessage());
    EXPECT_EQ(0, msg.Boundaries().BoundaryCount());
    EXPECT_EQ("", msg.Sender().Text());
    EXPECT_EQ("", msg.ReceiptRecipient().Text());
    EXPECT_EQ("", msg.InReplyTo());
    EXPECT_EQ("", msg.MessageId());
    EXPECT_EQ("", msg.AttachmentTempDirectory());
    EXPECT_EQ("", msg.Subject + msg.Organization + msg.References + msg.ContentType + msg.CharSet +
                      msg.ContentTransferEncoding + msg.ContentDisposition);
}

// ResetHeaderFields clears the address lists, text fields, identifiers, date and priority, and the
// header lists and boundaries. It also restores Encoding, ConvertPreamble, BccInHeader and
// SinglePartMime to their defaults. NoEncode, ExceptionOnBlockedAttachments, the temp directory,
// the body and the parts are left as they were.
TEST(Message, ResetHeaderFieldsClearsTheHeaderSideAndKeepsTheRest)
{
    TTempFolder dir;
    TIdMessage msg;
    msg.Recipients().SetAddressesText("a@x.hu, b@x.hu");
    msg.CCList().SetAddressesText("c@x.hu");
    msg.BccList().SetAddressesText("d@x.hu");
    msg.ReplyTo().SetAddressesText("e@x.hu");
    msg.From().SetText("Nagy Bela <f@x.hu>");
    msg.Sender().SetText("s@x.hu");
    msg.ReceiptRecipient().SetText("r@x.hu");
    msg.Subject = "s";
    msg.Organization = "o";
    msg.References = "<r@x>";
    msg.SetInReplyTo("p@x");
    msg.SetMessageId("m@x");
    msg.ContentType = "text/plain";
    msg.CharSet = "windows-1250";
    msg.ContentTransferEncoding = "8bit";
    msg.ContentDisposition = "inline";
    msg.Date = 40000;
    msg.Priority = mpLow;
    msg.NewsGroups().Add("hu.test");
    msg.RawHeaders().Add("X-A: 1");
    msg.ExtraHeaders().Add("X-B: 2");
    // A pushed boundary is part of the header side and is cleared too.
    msg.Boundaries().PushBoundary("b", -1);
    msg.SetEncoding(mePlainText);
    msg.ConvertPreamble = false;
    msg.BccInHeader = true;
    msg.SinglePartMime = true;
    msg.NoEncode = true;
    msg.ExceptionOnBlockedAttachments = true;
    msg.SetAttachmentTempDirectory(dir.Path().string());
    msg.Body().Add("body");
    msg.Parts().Add<TIdText>();

    msg.ResetHeaderFields();

    for (TIdEMailAddressList* list : {&msg.Recipients(), &msg.CCList(), &msg.BccList(), &msg.FromList(), &msg.ReplyTo()})
        EXPECT_EQ(0, list->Count());
    EXPECT_EQ("", msg.Sender().Address + msg.Sender().Name + msg.ReceiptRecipient().Address);
    EXPECT_EQ("", msg.Subject + msg.Organization + msg.References + msg.ContentType + msg.CharSet +
                      msg.ContentTransferEncoding + msg.ContentDisposition);
    EXPECT_EQ("", msg.InReplyTo());
    EXPECT_EQ("", msg.MessageId());
    EXPECT_TRUE(msg.UseNowForDate());
    EXPECT_EQ(mpNormal, msg.Priority);
    EXPECT_EQ(0, msg.NewsGroups().Count() + msg.RawHeaders().Count() + msg.ExtraHeaders().Count());
    EXPECT_EQ(0, msg.Boundaries().BoundaryCount());
    EXPECT_EQ(meDefault, msg.Encoding());
    EXPECT_TRUE(msg.ConvertPreamble);
    EXPECT_FALSE(msg.BccInHeader);
    EXPECT_FALSE(msg.SinglePartMime);
    // Not header fields: kept.
    EXPECT_TRUE(msg.NoEncode);
    EXPECT_TRUE(msg.ExceptionOnBlockedAttachments);
    EXPECT_EQ(dir.Path().string(), msg.AttachmentTempDirectory());
    // SetEncoding(mePlainText) above chose UUE, and the reset does not choose again.
    EXPECT_EQ("UUE", msg.AttachmentEncoding());  // Encoding was reset without its setter
    EXPECT_EQ(1, msg.Body().Count());
    EXPECT_EQ(1, msg.Parts().Count());

    // ResetBody is the call that clears the body lines and the parts.
    msg.ResetBody();
    EXPECT_EQ(0, msg.Body().Count());
    EXPECT_EQ(0, msg.Parts().Count());
}

// ResetAll frees both parts, including two that point at the same file, and clears the header
// fields and the body. The named files stay on disk because these parts are not temp files.
TEST(Message, ResetAllFreesAttachmentsButLeavesTheirFiles)
{
    TTempFolder dir;
    const std::string path = dir.File("report.pdf");
    TTempFolder::Write(path, "%PDF");
    TIdMessage msg;
    msg.Subject = "x";
    msg.Body().Add("line");
    msg.Parts().Add<TIdAttachmentFile>(path);
    msg.Parts().Add<TIdAttachmentFile>(path);
    msg.ResetAll();
    EXPECT_EQ(0, msg.Parts().Count());
    EXPECT_EQ(0, msg.Body().Count());
    EXPECT_EQ("", msg.Subject);
    EXPECT_TRUE(fs::exists(path));
}

// From returns the first From entry and adds an empty one only when the list is empty, so a second
// call adds nothing.
TEST(Message, ReadingFromAppendsAnEmptyItemOnce)
{
    TIdMessage msg;
    TIdEMailAddressItem& from = msg.From();
    EXPECT_EQ(1, msg.FromList().Count());
    EXPECT_EQ("", from.Text());
    msg.From();
    EXPECT_EQ(1, msg.FromList().Count());

    TIdEMailAddressItem other;
    other.SetText("Kiss Anna <anna@x.hu>");
    // SetFrom copies the item's address and name into that single entry instead of appending a new
    // one.
    msg.SetFrom(other);
    EXPECT_EQ(1, msg.FromList().Count());
    EXPECT_EQ("anna@x.hu", msg.FromList()[0].Address);
    EXPECT_EQ("Kiss Anna", msg.FromList()[0].Name);

    // Setting a list or a single item copies: the source stays separate.
    TIdEMailAddressList list;
    list.SetAddressesText("a@x.hu, b@x.hu");
    msg.SetRecipients(list);
    msg.SetSender(other);
    // The source list and item change after being set, and the message's copies keep the earlier
    // values.
    list.Clear();
    other.Address = "changed@x.hu";
    EXPECT_EQ(2, msg.Recipients().Count());
    EXPECT_EQ("anna@x.hu", msg.Sender().Address);
}

// mePlainText selects UUE and meMIME selects MIME. meDefault keeps whatever attachment encoding
// was already in place, UUE here, instead of resetting to MIME.
TEST(Message, EncodingSetterChoosesTheAttachmentEncoder)
{
    TIdMessage msg;
    msg.SetEncoding(mePlainText);
    EXPECT_EQ("UUE", msg.AttachmentEncoding());
    EXPECT_EQ(TIdMessageEncoderList::FindPartEncoder("UUE"), msg.Parts().MessageEncoderInfo());
    msg.SetEncoding(meMIME);
    EXPECT_EQ("MIME", msg.AttachmentEncoding());
    msg.SetEncoding(meDefault);
    EXPECT_EQ(meDefault, msg.Encoding());
    EXPECT_EQ("UUE", msg.AttachmentEncoding());

    // The name is matched without regard to case, so "qp" finds the QP encoder, and the spelling
    // as given is kept. An unknown name raises and leaves the previous value.
    msg.SetAttachmentEncoding("qp");
    EXPECT_EQ("qp", msg.AttachmentEncoding());
    EXPECT_EQ(TIdMessageEncoderList::FindPartEncoder("QP"), msg.Parts().MessageEncoderInfo());
    EXPECT_THROW(msg.SetAttachmentEncoding("base64"), EIdException);
    EXPECT_EQ("qp", msg.AttachmentEncoding());
}

// SetUseNowForDate(true) zeroes Date. Switching it off stamps the current time, but only when the
// flag actually changes, so a date set by hand survives a repeated false.
TEST(Message, UseNowForDateClearsOrSetsTheDate)
{
    TIdMessage msg;
    msg.SetUseNowForDate(true);
    EXPECT_EQ(0, msg.Date);
    const TDateTime before = Now();
    msg.SetUseNowForDate(false);
    EXPECT_FALSE(msg.UseNowForDate());
    EXPECT_GE(msg.Date, before);
    EXPECT_LE(msg.Date, Now());
    const TDateTime kept = msg.Date = 40000.5;
    msg.SetUseNowForDate(false);  // no change: the date stays
    EXPECT_EQ(kept, msg.Date);
    msg.SetUseNowForDate(true);
    EXPECT_EQ(0, msg.Date);
}

// EnsureAngleBrackets adds whichever bracket is missing and leaves "" empty. Both identifier
// setters apply it to their input.
TEST(Message, IdentifiersAreKeptInAngleBrackets)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"id@host", "<id@host>"}, {"<id@host>", "<id@host>"}, {"<id@host", "<id@host>"}, {"id@host>", "<id@host>"},
    };
    TIdMessage msg;
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(out, TIdMessage::EnsureAngleBrackets(in));
        msg.SetInReplyTo(in);
        EXPECT_EQ(out, msg.InReplyTo());
        msg.SetMessageId(in);
        EXPECT_EQ(out, msg.MessageId());
    }
}

TEST(Message, SmallSetters)
{
    TIdMessage msg;
    msg.SetAttachmentTempDirectory("/var/tmp/levkar/");
    // The trailing "/" is dropped from the stored directory.
    EXPECT_EQ("/var/tmp/levkar", msg.AttachmentTempDirectory());

    const TStringList body = Lines({"one", "two"});
    msg.SetBody(body);
    EXPECT_EQ(body, msg.Body());
    msg.SetNewsGroups(body);
    EXPECT_EQ(body, msg.NewsGroups());

    char letter = 'B';
    std::string charset = "ISO-8859-1";
    // NotifyCharsetChoice passes the letter and charset to OnInitializeISO by reference, so the
    // handler can replace both. With no handler set, both stay as given.
    msg.NotifyCharsetChoice(letter, charset);  // no handler: unchanged
    EXPECT_EQ('B', letter);
    msg.OnInitializeISO = [&](TIdMessage* sender, char& l, std::string& c) {
        EXPECT_EQ(&msg, sender);
        EXPECT_EQ("ISO-8859-1", c);
        l = 'Q';
        c = "windows-1250";
    };
    msg.NotifyCharsetChoice(letter, charset);
    EXPECT_EQ('Q', letter);
    EXPECT_EQ("windows-1250", charset);
}

// A body is blank when it has no lines, or only lines of spaces, tabs and "\r". Any other
// character, such as "." or "\v", makes it non-blank.
TEST(Message, BodyIsBlankOnlyForSpacesTabsAndLineBreaks)
{
    TIdMessage msg;
    EXPECT_TRUE(msg.BodyIsBlank());
    msg.SetBody(Lines({"", "  \t ", "\r"}));
    EXPECT_TRUE(msg.BodyIsBlank());
    msg.Body().Add("   .");
    EXPECT_FALSE(msg.BodyIsBlank());
    msg.SetBody(Lines({"\v"}));  // other control characters are not blank here
    EXPECT_FALSE(msg.BodyIsBlank());
}
