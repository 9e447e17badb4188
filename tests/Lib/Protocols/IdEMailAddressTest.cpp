/*
 * Tests one e-mail address item and a list of them. Writing Text parses one address into Name and
 * Address. Reading Text builds it back, quoting the name or the local part only where a character
 * calls for it. User and Domain read and replace the parts around the at sign. The list splits a
 * text on commas and semicolons into items it owns, each of which reports the list through
 * Collection. Copying between lists copies content, not objects, and malformed or very long inputs
 * must end with a defined result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdEMailAddress.h"
#include "IdException.h"

namespace {

// The parse table pins these rules: comments in parentheses are dropped, runs of blanks in a name
// shrink to one, and blanks inside angle brackets are removed from the address. The quotes and
// backslash escapes of a name or local part are stripped on parsing and put back when Text is
// read. An unquoted name with an 8-bit byte comes back quoted.
struct ParseCase {
    const char* text;     // written to Text
    const char* name;     // expected Name
    const char* address;  // expected Address
    const char* back;     // expected Text read back
};

// Windows-1250 bytes: \xE1 is a-acute, \xF5 is o-double-acute.
const ParseCase kParseCases[] = {
    {"John Smith <john@example.com>", "John Smith", "john@example.com", "John Smith <john@example.com>"},
    {"  John   Smith   <john@example.com>  ", "John Smith", "john@example.com", "John Smith <john@example.com>"},
    {"\"Smith, Jane\" <jane@example.com>", "Smith, Jane", "jane@example.com", "\"Smith, Jane\" <jane@example.com>"},
    {"\"Kov\xE1" "cs J\xE1nos\" <janos@example.hu>", "Kov\xE1" "cs J\xE1nos", "janos@example.hu",
     "\"Kov\xE1" "cs J\xE1nos\" <janos@example.hu>"},
    {"Kov\xE1" "cs <k@example.hu>", "Kov\xE1" "cs", "k@example.hu", "\"Kov\xE1" "cs\" <k@example.hu>"},
    {"john@example.com (John Smith)", "", "john@example.com", "john@example.com"},
    {"John (the man) Smith <j@example.com>", "John Smith", "j@example.com", "John Smith <j@example.com>"},
    {"<j@example.com> (work)", "", "j@example.com", "j@example.com"},
    {"john@example.com", "", "john@example.com", "john@example.com"},
    {"<john@mail.example.com>", "", "john@mail.example.com", "john@mail.example.com"},
    {"<john@mail. example .com>", "", "john@mail.example.com", "john@mail.example.com"},
    {"plainaddress", "", "plainaddress", "plainaddress"},
    {"Pista <>", "Pista", "", "Pista <>"},
    {"<>", "", "", ""},
    {"", "", "", ""},
    {"<\"john smith\"@example.com>", "", "john smith@example.com", "<\"john smith\"@example.com>"},
    {"\"a\\\"b\" <x@example.com>", "a\"b", "x@example.com", "\"a\\\"b\" <x@example.com>"},
    {"\"Joe \\\"JJ\\\" Smith\" <joe@example.com>", "Joe \"JJ\" Smith", "joe@example.com",
     "\"Joe \\\"JJ\\\" Smith\" <joe@example.com>"},
};

}  // namespace

TEST(EMailAddressItem, WritingTextParsesOneAddressAndReadingQuotesWhatNeedsIt)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        TIdEMailAddressItem item;
        item.SetText(c.text);
        EXPECT_EQ(c.name, item.Name);
        EXPECT_EQ(c.address, item.Address);
        EXPECT_EQ(c.back, item.Text());
    }
}

// Name and Address are set directly, so only the building of Text is tested. A dot in the local
// part does not force quotes, but a blank or a caret does. A name with a dot or a backslash is
// quoted, with the backslash doubled. A name equal to the address, compared without regard to
// case, is left out.
TEST(EMailAddressItem, ReadingTextQuotesLocalPartsOutsideTheAtomCharacters)
{
    struct Case {
        const char* name;
        const char* address;
        const char* text;
    };
    const Case cases[] = {
        {"", "john smith@example.com", "<\"john smith\"@example.com>"},
        {"", "a^b@example.com", "<\"a^b\"@example.com>"},
        {"", "a\"b\\c@example.com", "<\"a\\\"b\\\\c\"@example.com>"},
        {"", "first.last@example.com", "first.last@example.com"},
        {"", "a.b c@example.com", "a.b c@example.com"},  // the first odd character is a dot
        {"F L", "first.last@example.com", "F L <first.last@example.com>"},
        {"", "no-at-sign", "no-at-sign"},
        {"", "x y", "<\"x y\">"},
        {"x@y.com", "X@Y.COM", "<X@Y.COM>"},  // a name equal to the address is left out
        {"A_b-c {d}", "a@b", "A_b-c {d} <a@b>"},
        {"Mr. Smith", "a@b", "\"Mr. Smith\" <a@b>"},
        {"back\\slash", "a@b", "\"back\\\\slash\" <a@b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TIdEMailAddressItem item;
        item.Name = c.name;
        item.Address = c.address;
        EXPECT_EQ(c.text, item.Text());
    }
}

// Domain is read after the last at sign and User before it, while SetDomain keeps the address up
// to the first at sign and SetUser keeps it after the first. With no at sign both reads are empty,
// and each setter adds the missing half joined by an at sign.
TEST(EMailAddressItem, DomainAndUser)
{
    TIdEMailAddressItem item;
    item.Address = "a@b@example.com";
    EXPECT_EQ("example.com", item.Domain());
    EXPECT_EQ("a@b", item.User());
    item.SetDomain("other.org");  // keeps up to the first at sign
    EXPECT_EQ("a@other.org", item.Address);
    item.Address = "x@y@z";
    item.SetUser("u");  // keeps after the first at sign
    EXPECT_EQ("u@y@z", item.Address);

    item.Address = "local";
    EXPECT_EQ("", item.Domain());
    EXPECT_EQ("", item.User());
    item.SetDomain("example.com");
    EXPECT_EQ("local@example.com", item.Address);
    item.Address = "host.example";
    item.SetUser("me");
    EXPECT_EQ("me@host.example", item.Address);
}

namespace {

struct ListCase {
    const char* text;
    std::vector<std::pair<std::string, std::string>> items;  // name, address
};

// Comma and semicolon both separate entries, and a group name ending in a colon is dropped. Commas
// inside a comment do not split. Empty entries and a bare "<>" between commas are skipped.
const ListCase kListCases[] = {
    {"a@example.com, b@example.org", {{"", "a@example.com"}, {"", "b@example.org"}}},
    {"a@example.com; b@example.org", {{"", "a@example.com"}, {"", "b@example.org"}}},
    {"a@example.com,b@example.org", {{"", "a@example.com"}, {"", "b@example.org"}}},
    {"Friends: a@example.com, b@example.org;", {{"", "a@example.com"}, {"", "b@example.org"}}},
    {"My Friends: a@example.com;", {{"", "a@example.com"}}},
    {"a@example.com,, b@example.org,", {{"", "a@example.com"}, {"", "b@example.org"}}},
    {"a@example.com, <>, b@example.org", {{"", "a@example.com"}, {"", "b@example.org"}}},
    {"\"Smith, Jane\" <jane@example.com>, John Smith <john@example.com>",
     {{"Smith, Jane", "jane@example.com"}, {"John Smith", "john@example.com"}}},
    {"john@example.com (work, home), x@example.com", {{"", "john@example.com"}, {"", "x@example.com"}}},
    {"  single@example.com", {{"", "single@example.com"}}},
    {"Kov\xE1" "cs <k@example.hu>", {{"Kov\xE1" "cs", "k@example.hu"}}},
    {"", {}},
    {" \t ", {}},
    {",,;", {}},
    // After a semicolon an entry stays whatever it reads back as.
    {"<>; a@example.com", {{"", ""}, {"", "a@example.com"}}},
};

}  // namespace

TEST(EMailAddressList, SetAddressesTextSplitsEntries)
{
    for (const auto& c : kListCases) {
        SCOPED_TRACE(c.text);
        TIdEMailAddressList list;
        // The stale item must be gone after each parse, so SetAddressesText replaces what the list
        // held.
        list.AppendItem()->Address = "stale@example.com";
        list.SetAddressesText(c.text);
        ASSERT_EQ(static_cast<int>(c.items.size()), list.Count());
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(c.items[i].first, list[i].Name);
            EXPECT_EQ(c.items[i].second, list[i].Address);
            EXPECT_EQ(&list, list[i].Collection());
        }
    }
}

TEST(EMailAddressList, CopiesContentNotIdentity)
{
    TIdEMailAddressList a;
    a.SetAddressesText("A <a@example.com>, b@example.com");
    TIdEMailAddressList b;
    b.AppendItem()->Address = "old@example.com";
    b.CopyContent(a);
    ASSERT_EQ(2, b.Count());
    EXPECT_NE(&a[0], &b[0]);
    EXPECT_EQ(&b, b[0].Collection());
    EXPECT_EQ("A <a@example.com>", b[0].Text());

    b.AddItemsFrom(&a);
    b.AddItemsFrom(nullptr);
    b.AddItemsFrom(&b);  // a list added to itself doubles once
    ASSERT_EQ(8, b.Count());
    EXPECT_EQ("b@example.com", b[7].Address);

    b.Delete(0);
    EXPECT_EQ(7, b.Count());
    EXPECT_EQ("b@example.com", b[0].Address);
    // After the delete 7 items remain, so index 7 is one past the end; both it and -1 throw.
    EXPECT_THROW(b.ItemAt(7), EIdException);
    EXPECT_THROW(b.Delete(-1), EIdException);
    b.Clear();
    EXPECT_EQ(0, b.Count());

    // A copy taken out of the list belongs to no collection. Assigning it back changes a[1]'s
    // content while a[1] stays owned by a.
    TIdEMailAddressItem standalone = a[0];
    EXPECT_EQ(nullptr, standalone.Collection());
    EXPECT_EQ("a@example.com", standalone.Address);
    a[1] = standalone;  // assignment copies content and keeps the list
    EXPECT_EQ(&a, a[1].Collection());
    EXPECT_EQ("A", a[1].Name);
}

// Malformed texts end with a defined result; none may throw or hang.
TEST(EMailAddress, BadInputGivesADefinedResult)
{
    struct Case {
        const char* text;
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"\"John <j@example.com>", "", ""},        // unbalanced quote swallows the rest
        {"John (Smith <j@example.com>", "John ", ""},  // unbalanced comment
        {"John <j@example.com", "John", "j@example."},  // no closing bracket: text after the last dot is lost
        {"j@example.com)", "", "j@example.com)"},
        {"\"abc\\", "abc", ""},                   // lone backslash at the end
        {"a@b (c (d) e) f", "", "a@bf"},           // nested comments stay out of the address
        {"\x01x\x7F <a@b>", "x\x7F", "a@b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TIdEMailAddressItem item;
        item.SetText(c.text);
        EXPECT_EQ(c.name, item.Name);
        EXPECT_EQ(c.address, item.Address);
        // The rebuilt text is discarded; the call only shows that reading Text after a bad parse
        // ends without an exception.
        item.Text();
    }

    // Each pattern is repeated to at least 100 KiB, then parsed as a list and, with a lone
    // backslash added, as one item. Only that these calls finish is checked, not their results.
    const std::string patterns[] = {
        "(", ")", "\"", "<", ">", "@", "\\", ",", ";", ":", " ", "a@b, ", "x <y@z> ", "(\"", "\x80\xFF\x01",
    };
    for (const auto& p : patterns) {
        std::string big;
        while (big.size() < 100 * 1024) big += p;
        SCOPED_TRACE(p);
        TIdEMailAddressList list;
        list.SetAddressesText(big);
        for (const auto& item : list) item.Text();
        TIdEMailAddressItem item;
        item.SetText(big + "\\");
        item.Text();
    }
}
