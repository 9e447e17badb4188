/*
 * Tests reply parsing and rebuilding for the plain RFC reply and for the SMTP reply with its
 * enhanced status code. SetReplyLines takes the code from the start of each line, and the SMTP
 * reply also peels off a leading enhanced code. ReplyLines rebuilds the wire form from Code,
 * EnhancedCode and Text. RaiseAsError turns a reply into the exception type of its kind.
 */
#include <gtest/gtest.h>

#include "Raises.h"

#include <vector>

#include "IdReplyRFC.h"
#include "IdReplySMTP.h"

namespace {
TStringList Lines(std::initializer_list<const char*> items)
{
    TStringList l;
    for (const char* s : items) l.Add(s);
    return l;
}

// Converts the list to a vector so EXPECT_EQ can compare it and print it.
std::vector<std::string> V(const TStringList& l) { return l.Lines(); }

}  // namespace

// The fourth character decides. A missing character or a space means the final line, while "-" or
// a digit such as in "2500" means it is not.
TEST(ReplyFinalLine, FourthCharacterDecides)
{
    TIdReplySMTP r;
    EXPECT_TRUE(r.IsFinalLine("250"));
    EXPECT_TRUE(r.IsFinalLine("25"));
    EXPECT_TRUE(r.IsFinalLine("250 PIPELINING"));
    EXPECT_FALSE(r.IsFinalLine("250-PIPELINING"));
    EXPECT_FALSE(r.IsFinalLine("2500 ok"));
}

struct SmtpParseCase {
    std::vector<const char*> lines;
    std::string code;
    std::vector<std::string> text;
    // One row: the raw input lines, the expected code and text lines, and the enhanced code
    // afterwards.
    std::string enhanced;  // ReplyAsStr afterwards; "" = not available
};

TEST(ReplySMTPParse, Table)
{
    const std::vector<SmtpParseCase> cases = {
        {{"250-2.1.0 Sender ok", "250 2.1.5 Recipient ok"}, "250", {"Sender ok", "Recipient ok"}, "2.1.5"},
        {{"250"}, "250", {""}, ""},
        {{"250 2.0.0"}, "250", {""}, "2.0.0"},
        {{"220 smtp.example.com ESMTP ready"}, "220", {"smtp.example.com ESMTP ready"}, ""},
        {{"250 4.5 kg of mail"}, "250", {"4.5 kg of mail"}, ""},
        {{"550 5.1.1.7 dotted detail"}, "550", {"5.1.1.7 dotted detail"}, ""},
        {{"250 2.-1.0 negative"}, "250", {"2.-1.0 negative"}, ""},
        {{"250-host greets you", "250-PIPELINING", "250 STARTTLS"}, "250", {"host greets you", "PIPELINING", "STARTTLS"}, ""},
        // A later line without text clears the code again.
        {{"250-2.1.0 Sender ok", "250"}, "250", {"Sender ok", ""}, ""},
        {{"451-4.3.0 try", "250 later lines keep their code"}, "451", {"try", "later lines keep their code"}, "4.3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        TIdReplySMTP r;
        TStringList in;
        for (const char* l : c.lines) in.Add(l);
        r.SetReplyLines(in);
        EXPECT_EQ(c.code, r.Code());
        EXPECT_EQ(c.text, V(r.Text));
        EXPECT_EQ(c.enhanced, r.EnhancedCode.ReplyAsStr());
    }
}

// Lines without an enhanced code keep the previous one, so 5.7.8 survives the 220 reply.
TEST(ReplySMTPParse, EnhancedCodeCarriesOverOnlyWhenNoLineSaysOtherwise)
{
    TIdReplySMTP r;
    r.SetReplyLines(Lines({"535 5.7.8 Authentication failed"}));
    r.SetReplyLines(Lines({"220 mail.example.com ready"}));
    EXPECT_EQ("5.7.8", r.EnhancedCode.ReplyAsStr());
    EXPECT_EQ(std::vector<std::string>{"mail.example.com ready"}, V(r.Text));
    r.SetReplyLines(Lines({"221"}));  // empty text counts as "no code"
    EXPECT_FALSE(r.EnhancedCode.Available());
}

TEST(ReplyParse, InvalidCodesRaiseAndLeaveTheReplyEmpty)
{
    TIdReplySMTP smtp;
    smtp.SetReplyLines(Lines({"250 2.0.0 ok"}));
    // A code must be exactly three digits from 100 up, so "2500", "099" and "abc" raise. The
    // failure clears both Code and Text, even after the valid reply parsed first.
    EXPECT_EQ("Reply Code is not valid: 2500", MessageOf([&] { smtp.SetReplyLines(Lines({"2500 ok"})); }));
    EXPECT_EQ("", smtp.Code());
    EXPECT_TRUE(smtp.Text.Empty());
    EXPECT_EQ("Reply Code is not valid: 099", MessageOf([&] { smtp.SetReplyLines(Lines({"099 low"})); }));
    EXPECT_EQ("Reply Code is not valid: abc", MessageOf([&] { smtp.SetReplyLines(Lines({"abc def"})); }));

    // The RFC reply reads only three characters for the code.
    TIdReplyRFC rfc;
    rfc.SetReplyLines(Lines({"2500 ok"}));
    EXPECT_EQ("250", rfc.Code());
    EXPECT_EQ(std::vector<std::string>{" ok"}, V(rfc.Text));
    rfc.SetReplyLines(Lines({"250-2.1.0 Sender ok", "250 x"}));
    // The RFC reply does not know enhanced codes, so "2.1.0" stays in the text.
    EXPECT_EQ((std::vector<std::string>{"2.1.0 Sender ok", "x"}), V(rfc.Text));
}

TEST(ReplyCode, SetterValidatesAndEmptiesText)
{
    TIdReplyRFC r;
    // SetCodeAndText splits the text on CRLF.
    r.SetCodeAndText(250, "one\r\ntwo");
    EXPECT_EQ("250", r.Code());
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), V(r.Text));
    r.SetCode("250");  // unchanged: text stays
    EXPECT_EQ(2, r.Text.Count());
    // Setting a different code empties the text.
    r.SetCodeValue(354);
    EXPECT_EQ("354", r.Code());
    EXPECT_TRUE(r.Text.Empty());
    EXPECT_EQ(354, r.CodeValue());
    // A blank code reads as 0 and leaves no content. Codes above 999 raise.
    r.SetCode(" ");
    EXPECT_EQ(0, r.CodeValue());
    EXPECT_FALSE(r.HasContent());
    EXPECT_THROW(r.SetCode("1000"), EIdException);

    TIdReplies replies;
    replies.Add<TIdReplyRFC>().SetCodeAndText("250", "ok");
    TIdReplyRFC& second = replies.Add<TIdReplyRFC>();
    // Within one TIdReplies collection each code may appear only once. DisplayName shows the code
    // followed by the first text line, if there is one.
    EXPECT_EQ("Reply Code already exists: 250", MessageOf([&] { second.SetCode("250"); }));
    second.SetCode("251");
    EXPECT_EQ("250 ok", replies[0].DisplayName());
    EXPECT_EQ("251", replies[1].DisplayName());
}

TEST(ReplyLines, RebuildTheWireForm)
{
    TIdReplySMTP r;
    r.SetReplyLines(Lines({"250-2.1.0 Sender ok", "250 2.1.5 Recipient ok"}));
    // ReplyLines puts the code on every line, "-" after it on all but the last, and the enhanced
    // code on each line. EnhancedCode holds only the last parsed value, 2.1.5, so the first line
    // no longer shows 2.1.0.
    EXPECT_EQ((std::vector<std::string>{"250-2.1.5 Sender ok", "250 2.1.5 Recipient ok"}), V(r.ReplyLines()));
    r.SetCodeAndText(221, "");
    r.Text.Clear();
    // With no text, a single line carries the code and the still-available enhanced code.
    EXPECT_EQ(std::vector<std::string>{"221 2.1.5"}, V(r.ReplyLines()));
    r.EnhancedCode.SetAvailable(false);
    EXPECT_EQ(std::vector<std::string>{"221"}, V(r.ReplyLines()));
    r.SetReplyLines(Lines({"250-a", "250-b", "250 c"}));
    EXPECT_EQ((std::vector<std::string>{"250-a", "250-b", "250 c"}), V(r.ReplyLines()));

    TIdReplyRFC noCode;
    noCode.Text.Add("just text");
    // A reply with text but no code gives just the text lines, and text alone counts as content.
    EXPECT_EQ(std::vector<std::string>{"just text"}, V(noCode.ReplyLines()));
    EXPECT_TRUE(noCode.HasContent());
}

// The SMTP reply raises EIdSMTPReplyError carrying the numeric code, the text lines each ended by
// CRLF, and the enhanced code. An empty text gives just "\r\n". The RFC reply raises
// EIdReplyRFCError instead.
TEST(ReplyRaise, CarriesCodeTextAndEnhancedCode)
{
    TIdReplySMTP r;
    r.SetReplyLines(Lines({"250-2.1.0 Sender ok", "250 2.1.5 Recipient ok"}));
    try {
        r.RaiseAsError();
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(250, e.ReplyErrorCode);
        EXPECT_STREQ("Sender ok\r\nRecipient ok\r\n", e.what());
        EXPECT_EQ("2.1.5", e.ReplyEnhancedCode.ReplyAsStr());
    }
    r.SetReplyLines(Lines({"554"}));
    try {
        r.RaiseAsError();
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(554, e.ReplyErrorCode);
        EXPECT_STREQ("\r\n", e.what());
        EXPECT_FALSE(e.ReplyEnhancedCode.Available());
    }
    TIdReplyRFC rfc;
    rfc.SetReplyLines(Lines({"421 closing"}));
    EXPECT_THROW(
        try { rfc.RaiseAsError(); } catch (const EIdSMTPReplyError&) { FAIL(); }, EIdReplyRFCError);
}

// A new code has class 2 and is unavailable. Turning availability back on after it was off resets
// the code to 2.0.0, while setting it to its current value does nothing. ReplyAsStr shows Subject
// 1234 as 123.
TEST(EnhancedCode, Properties)
{
    TIdSMTPEnhancedCode c;
    EXPECT_EQ(2u, c.StatusClass());
    EXPECT_EQ("", c.ReplyAsStr());

    c.SetReplyAsStr("5.7.8");
    EXPECT_TRUE(c.Available());
    EXPECT_EQ(5u, c.StatusClass());
    c.SetAvailable(true);  // unchanged: nothing happens
    EXPECT_EQ("5.7.8", c.ReplyAsStr());
    c.SetAvailable(false);
    c.SetAvailable(true);
    EXPECT_EQ("2.0.0", c.ReplyAsStr());

    c.SetStatusClass(2);
    c.Subject = 1234;
    c.Details = 5;
    EXPECT_EQ("2.123.5", c.ReplyAsStr());

    // Only classes 2, 4 and 5 are accepted. Invalid setters raise and keep the previous numbers.
    EXPECT_EQ("Invalid Reply Class.", MessageOf([&] { c.SetStatusClass(3); }));
    EXPECT_EQ(2u, c.StatusClass());
    EXPECT_EQ("Invalid Reply String.", MessageOf([&] { c.SetReplyAsStr("3.1.1"); }));
    EXPECT_EQ("Invalid Reply String.", MessageOf([&] { c.SetReplyAsStr("4.x.1"); }));
    EXPECT_EQ("Invalid Reply String.", MessageOf([&] { c.SetReplyAsStr("4.1.-1"); }));

    // SetReplyAsStr reads only the leading code and ignores the text after it. An empty string
    // makes the code unavailable but keeps its numbers.
    c.SetReplyAsStr("4.2.1 text after");
    EXPECT_EQ("4.2.1", c.ReplyAsStr());
    c.SetReplyAsStr("");
    EXPECT_FALSE(c.Available());
    EXPECT_EQ(4u, c.StatusClass());  // numbers kept

    TIdSMTPEnhancedCode copy;
    copy.SetReplyAsStr("5.5.5");
    // Assignment copies the availability flag along with the numbers.
    copy = c;
    EXPECT_EQ(c, copy);
    EXPECT_FALSE(copy.Available());

    // A blank string passes the validity check. Only the class's first character is examined, but
    // every dot-separated part must be present and non-empty.
    EXPECT_TRUE(TIdSMTPEnhancedCode::IsValidEnhancedCode("   "));
    EXPECT_TRUE(TIdSMTPEnhancedCode::IsValidEnhancedCode("2xx.0.0"));  // only the class's first character counts
    EXPECT_FALSE(TIdSMTPEnhancedCode::IsValidEnhancedCode("2..0"));
    EXPECT_FALSE(TIdSMTPEnhancedCode::IsValidEnhancedCode("2.0."));
}
