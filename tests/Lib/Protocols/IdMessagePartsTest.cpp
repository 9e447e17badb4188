/*
 * Tests the message part collection and its two part kinds, text parts and attachment files. Parts
 * are created through the collection's Add template, which ties each part to the owning message,
 * and the per-kind totals change only when CountParts runs. The header-backed accessors read and
 * write each part's PartHeaders. Attachment files move their data through streams, through temp
 * files in the message's attachment directory, and through a BeginDataStore/EndDataStore pair that
 * marks a vanished file as blocked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "IdMessage.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

// The b.png part gets a Content-ID, so it counts as related and also as an attachment. The totals
// come out as 1 text part, 2 attachments and 1 related part.
TEST(MessageParts, CountPartsTotalsTextAttachmentAndRelatedParts)
{
    TTempFolder dir;
    TIdMessage msg;
    TIdMessageParts& parts = msg.Parts();
    parts.Add<TIdText>();
    parts.Add<TIdAttachmentFile>(dir.File("a.bin"));
    parts.Add<TIdAttachmentFile>(dir.File("b.png"))->SetContentID("<img1@x>");
    // The totals are cached. Add does not update them, so they read 0 until CountParts runs.
    EXPECT_EQ(0, parts.TextPartTotal());  // only after CountParts
    parts.CountParts();
    EXPECT_EQ(1, parts.TextPartTotal());
    EXPECT_EQ(2, parts.AttachmentTotal());
    EXPECT_EQ(1, parts.RelatedPartTotal());

    EXPECT_EQ(3, parts.Count());
    EXPECT_EQ(mptText, parts[0].PartKind());
    EXPECT_EQ(mptAttachment, parts[2].PartKind());
    // Each part reports the message and the collection that created it.
    EXPECT_EQ(&msg, parts[1].OwningMessage());
    EXPECT_EQ(&parts, parts[1].Collection());
    // Index 3 equals Count, so it is out of range, and Items raises EIdException instead of
    // returning a null part.
    EXPECT_THROW(parts.Items(3), EIdException);
    parts.Delete(0);
    // The totals are cached, so they must be recounted after Delete before the text total shows 0.
    parts.CountParts();
    EXPECT_EQ(0, parts.TextPartTotal());
    EXPECT_EQ(2, parts.Count());

    TIdText loose;  // a part on its own belongs to no message
    EXPECT_EQ(nullptr, loose.OwningMessage());
}

TEST(MessageParts, NewPartsStartEmpty)
{
    TIdMessage msg;
    TStringList lines;
    lines.Add("first");
    // Add passes its arguments on to the part's constructor. The text part copies the list, so the
    // later "second" line never reaches its body.
    TIdText* text = msg.Parts().Add<TIdText>(&lines);
    lines.Add("second");
    EXPECT_EQ(1, text->Body().Count());  // a copy of the lines
    // A fresh part has ParentPart -1, empty type, transfer and charset fields, and no headers of
    // either kind.
    EXPECT_EQ(-1, text->ParentPart);
    EXPECT_EQ("", text->ContentType + text->ContentTransfer + text->CharSet);
    EXPECT_EQ(0, text->PartHeaders().Count() + text->ExtraHeaders().Count());

    // The constructor gives AttachedFileName the text after the last "/", keeping spaces and extra
    // dots, while StoredPath keeps the whole path. A file named this way is not a temp file and is
    // not blocked.
    TIdAttachmentFile* file = msg.Parts().Add<TIdAttachmentFile>("/home/user/docs/Szamla 2024.final.pdf");
    EXPECT_EQ("Szamla 2024.final.pdf", file->AttachedFileName);
    EXPECT_EQ("/home/user/docs/Szamla 2024.final.pdf", file->StoredPath);
    EXPECT_FALSE(file->FileIsTempFile);
    EXPECT_FALSE(file->AttachmentBlocked());
    EXPECT_EQ("", file->ContentType + file->ContentTransfer + file->CharSet + file->ContentDisposition());
    // Only "/" separates folders here; other characters belong to the name.
    EXPECT_EQ("a\\b:c.txt", TIdAttachment::FileNamePart("/x/a\\b:c.txt"));
    // A name with no "/" comes back whole.
    EXPECT_EQ("plain.txt", TIdAttachment::FileNamePart("plain.txt"));
}

// HeaderParameterValue matches the parameter name regardless of case and strips surrounding
// quotes. A ";" inside quotes stays part of the value. An unterminated quote yields the rest of
// the header, and an absent parameter gives "".
TEST(MessageParts, ParameterValueRule)
{
    const struct {
        const char* name;
        const char* header;
        const char* value;
    } cases[] = {
        {"CHARSET", "text/plain; charset=\"windows-1250\"; format=flowed", "windows-1250"},
        {"charset", "text/plain; CharSet=us-ascii; format=flowed", "us-ascii"},
        {"CHARSET", "text/plain; charset=us-ascii", "us-ascii"},
        {"CHARSET", "text/plain; charset=\"unterminated", "unterminated"},
        {"CHARSET", "text/plain", ""},
        {"NAME", "application/octet-stream; name=\"a;b.txt\"", "a;b.txt"},
        {"NAME", "application/octet-stream; filename=x.txt; name=y.txt", "x.txt"},  // first occurrence wins
    };
    // The header is streamed into the failure message so a failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(c.value, HeaderParameterValue(c.name, c.header)) << c.header;
}

// Both part kinds share the header-backed setters, so one loop checks them through a base-class
// pointer.
TEST(MessageParts, HeaderBackedFields)
{
    TIdMessage msg;
    TIdText* text = msg.Parts().Add<TIdText>();
    TIdAttachmentFile* file = msg.Parts().Add<TIdAttachmentFile>("/tmp/x.txt");

    for (TIdMessagePart* part : {static_cast<TIdMessagePart*>(text), static_cast<TIdMessagePart*>(file)}) {
        // Each setter writes into PartHeaders and each getter reads back from there, so the header
        // and the accessor always agree.
        part->SetContentID("<id@x>");
        part->SetContentDescription("leiras");
        part->SetContentLocation("http://x/y");
        EXPECT_EQ("<id@x>", part->PartHeaders().Value("Content-ID"));
        EXPECT_EQ("<id@x>", part->ContentID());
        EXPECT_EQ("leiras", part->ContentDescription());
        EXPECT_EQ("http://x/y", part->ContentLocation());
        // Setting an empty value removes the header rather than storing "".
        part->SetContentID("");
        EXPECT_EQ(-1, part->PartHeaders().IndexOfHeader("Content-ID"));
        part->SetHeaderContentTransfer("base64");
        EXPECT_EQ("base64", part->HeaderContentTransfer());
    }

    // Text and attachment give the content type up to the first ";".
    file->PartHeaders().PutValue("Content-Type", "application/pdf; name=\"szamla.pdf\"");
    EXPECT_EQ("application/pdf", file->HeaderContentType());
    // ContentTypeName reads the name parameter from the same Content-Type header and drops its
    // quotes.
    EXPECT_EQ("szamla.pdf", file->ContentTypeName());
    // ContentDisposition returns only the disposition token and drops parameters such as filename.
    file->SetContentDisposition("attachment; filename=\"szamla.pdf\"");
    EXPECT_EQ("attachment", file->ContentDisposition());
    // An empty disposition removes the header entirely, as with Content-ID.
    file->SetContentDisposition("");
    EXPECT_EQ("", file->ContentDisposition());
    EXPECT_EQ(-1, file->PartHeaders().IndexOfHeader("Content-Disposition"));

    // A text part keeps the charset of the header it replaces.
    text->PartHeaders().PutValue("Content-Type", "text/plain; charset=\"ISO-8859-2\"");
    // Replacing the type rewrites the whole Content-Type value. The old charset is carried over
    // and written back as an uppercase CHARSET parameter in quotes.
    text->SetHeaderContentType("text/html");
    EXPECT_EQ("text/html; CHARSET=\"ISO-8859-2\"", text->PartHeaders().Value("Content-Type"));
    EXPECT_EQ("text/html", text->HeaderContentType());
    // SetHeaderCharSet replaces only the charset parameter and keeps the type in front of it.
    text->SetHeaderCharSet("windows-1250");
    EXPECT_EQ("text/html; CHARSET=\"windows-1250\"", text->PartHeaders().Value("Content-Type"));
}

// A part with no body lines has no 8-bit text. "~" is still printable ASCII and counts as plain,
// while the byte 0xE9 in "Sz\xE9p" turns the test on.
TEST(MessageParts, TextBodyAndEightBitTest)
{
    TIdText text;
    EXPECT_FALSE(text.HasEightBitText());
    TStringList lines;
    lines.Add("plain");
    lines.Add("also plain ~");
    // SetBodyLines copies the list, so Body compares equal to it afterwards.
    text.SetBodyLines(lines);
    EXPECT_EQ(lines, text.Body());
    EXPECT_FALSE(text.HasEightBitText());
    text.Body().Add("Sz\xE9p");
    EXPECT_TRUE(text.HasEightBitText());
}

// CopyContent copies PartHeaders, ExtraHeaders and whatever the part kind adds, such as the text
// body. The plain ContentType, ContentTransfer and CharSet fields are left behind.
TEST(MessageParts, CopyContentCopiesHeadersAndWhatTheKindAdds)
{
    TIdMessage msg;
    TIdText* a = msg.Parts().Add<TIdText>();
    a->Body().Add("hello");
    a->PartHeaders().PutValue("Content-ID", "<a@x>");
    a->ExtraHeaders().Add("X-Extra: 1");
    a->ContentType = "text/plain";
    a->ContentTransfer = "7bit";
    a->CharSet = "us-ascii";

    TIdText b;
    b.PartHeaders().Add("Old: header");
    // The header lists compare equal afterwards, so b's own "Old: header" is replaced, not kept
    // alongside the copied headers.
    b.CopyContent(*a);
    EXPECT_EQ(a->PartHeaders(), b.PartHeaders());
    EXPECT_EQ(a->ExtraHeaders(), b.ExtraHeaders());
    EXPECT_EQ(a->Body(), b.Body());
    EXPECT_EQ("", b.ContentType + b.ContentTransfer + b.CharSet);

    // Between two attachment files CopyContent brings over the file name but keeps the target's
    // own StoredPath.
    TIdAttachmentFile f1("/tmp/one.txt"), f2("/tmp/two.txt");
    f2.CopyContent(f1);
    EXPECT_EQ("one.txt", f2.AttachedFileName);
    EXPECT_EQ("/tmp/two.txt", f2.StoredPath);
    f2.CopyContent(*a);  // from a text part: only the headers
    // The file name copied from f1 survives, and the Content-ID arrives through the copied
    // headers.
    EXPECT_EQ("one.txt", f2.AttachedFileName);
    EXPECT_EQ("<a@x>", f2.ContentID());
}

// OpenDataStream gives a stream over the file at StoredPath, positioned at 0.
TEST(AttachmentFile, DataStreamReadsTheFileFromItsStart)
{
    TTempFolder dir;
    const std::string path = dir.File("data.bin");
    // The data contains a NUL byte, so its length of 9 is passed explicitly rather than taken from
    // the literal.
    TTempFolder::Write(path, std::string("\x00\x01 data\r\n", 9));
    TIdMessage msg;
    TIdAttachmentFile* file = msg.Parts().Add<TIdAttachmentFile>(path);

    TIdStream* s = file->OpenDataStream();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, s->Position());
    EXPECT_EQ(std::string("\x00\x01 data\r\n", 9), BytesToString(s->ReadBytes()));
    // The stream is closed before the save calls below.
    file->CloseDataStream();

    TIdMemoryStream copy;
    // SaveDataTo copies all 9 bytes of the file into any stream, and SaveDataToFile writes the
    // same bytes to a path.
    file->SaveDataTo(copy);
    EXPECT_EQ(9, copy.Size());
    file->SaveDataToFile(dir.File("copy.bin"));
    EXPECT_EQ(TTempFolder::Read(path), TTempFolder::Read(dir.File("copy.bin")));

    // With the stored file gone, OpenDataStream raises EIdStreamError. SaveDataToFile instead
    // reports the failure as an EIdException with a fixed message.
    fs::remove(path);
    EXPECT_THROW(file->OpenDataStream(), EIdStreamError);
    try {
        file->SaveDataToFile(dir.File("again.bin"));
        FAIL();
    } catch (const EIdException& e) {
        EXPECT_STREQ("Error saving attachment.", e.what());
    }
}

// LoadDataFrom writes the stream's bytes to a new .tmp file in the message's attachment temp
// directory and marks the part as a temp file. The trailing "/" on the directory still gives that
// directory as the parent.
TEST(AttachmentFile, LoadingStoresATemporaryFileThatGoesWithThePart)
{
    TTempFolder dir;
    TIdMessage msg;
    msg.SetAttachmentTempDirectory(dir.Path().string() + "/");
    TIdAttachmentFile* file = msg.Parts().Add<TIdAttachmentFile>();
    TIdMemoryStream source(std::string("attached bytes"));
    file->LoadDataFrom(source);

    EXPECT_TRUE(file->FileIsTempFile);
    EXPECT_FALSE(file->AttachmentBlocked());
    EXPECT_EQ(dir.Path(), fs::path(file->StoredPath).parent_path());
    EXPECT_EQ(".tmp", fs::path(file->StoredPath).extension());
    EXPECT_EQ("attached bytes", TTempFolder::Read(file->StoredPath));
    const std::string first = file->StoredPath;

    // Loading again replaces the earlier temporary file.
    TTempFolder::Write(dir.File("source.txt"), "second");
    // Loading a second time makes a fresh temp file and deletes the one from the first load.
    file->LoadDataFromFile(dir.File("source.txt"));
    EXPECT_NE(first, file->StoredPath);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ("second", TTempFolder::Read(file->StoredPath));

    const std::string stored = file->StoredPath;
    // Clearing the collection deletes a part's temp file along with the part.
    msg.Parts().Clear();
    EXPECT_FALSE(fs::exists(stored));
}

// BeginDataStore creates the file at StoredPath. If that file is gone by EndDataStore, the part is
// marked blocked. An exception follows only when the message's ExceptionOnBlockedAttachments is
// set.
TEST(AttachmentFile, AVanishedStoreIsBlocked)
{
    TTempFolder dir;
    TIdMessage msg;
    // The directory has no trailing "/" here, and the temp file is still placed inside it.
    msg.SetAttachmentTempDirectory(dir.Path().string());
    TIdAttachmentFile* file = msg.Parts().Add<TIdAttachmentFile>();

    file->BeginDataStore();
    fs::remove(file->StoredPath);
    file->EndDataStore();  // the message does not ask for an exception
    EXPECT_TRUE(file->AttachmentBlocked());

    msg.ExceptionOnBlockedAttachments = true;
    file->BeginDataStore();
    fs::remove(file->StoredPath);
    try {
        file->EndDataStore();
        FAIL();
    } catch (const EIdMessageCannotLoad& e) {
        // The exception message names the stored path that went missing.
        EXPECT_EQ("Attachment " + file->StoredPath + " is blocked.", e.Message());
    }

    TIdAttachmentFile loose;  // without a message the failure is always raised
    loose.BeginDataStore();
    const std::string path = loose.StoredPath;
    // A part without a message puts its temp file in the system temp directory.
    EXPECT_EQ(fs::temp_directory_path(), fs::path(path).parent_path());
    fs::remove(path);
    EXPECT_THROW(loose.EndDataStore(), EIdMessageCannotLoad);
    // A new store whose file survives clears the blocked flag again.
    loose.BeginDataStore();
    loose.EndDataStore();
    EXPECT_FALSE(loose.AttachmentBlocked());
}
