// Filling a message from what the user hands over: the step shared by the
// window's send-one command and the command-line sender.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IdMessage.h"
#include "MailDraft.h"
#include "TempFolder.h"

TEST(MailDraft, FillsRecipientsSubjectBodyAndExistingAttachmentsInOrder)
{
    TTempFolder dir;
    // On disk the names are UTF-8; the draft holds windows-1250 text.
    TTempFolder::Write(dir.File("sz\xC3\xA1mla m\xC3\xA1rcius.pdf"), "pdf");
    TTempFolder::Write(dir.File("b.txt"), "b");
    std::filesystem::create_directory(dir.File("folder"));
    const std::string folder = dir.Path().string() + "/";

    TIdMessage msg;
    msg.Recipients().SetAddressesText("old@example.hu");
    TMailDraft draft;
    draft.RecipientLine = "\"Kov\xE1" "cs \xC9va\" <eva@example.hu>; bela@example.hu";
    draft.Subject = "\xC1rv\xEDzt\xFBr\xF5";
    draft.Body = "one\r\ntwo\rthree\nfour\r\n";
    draft.AttachmentPaths = {folder + "b.txt", folder + "missing.txt", folder + "folder",
                             folder + "sz\xE1mla m\xE1rcius.pdf", folder + "b.txt"};
    FillMessage(draft, msg);

    ASSERT_EQ(2, msg.Recipients().Count());
    EXPECT_EQ("Kov\xE1" "cs \xC9va", msg.Recipients()[0].Name);
    EXPECT_EQ("eva@example.hu", msg.Recipients()[0].Address);
    EXPECT_EQ("bela@example.hu", msg.Recipients()[1].Address);
    EXPECT_EQ("\xC1rv\xEDzt\xFBr\xF5", msg.Subject);
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "four"}), msg.Body().Lines());

    // The missing file and the folder are skipped without a word; a path
    // given twice is attached twice.
    ASSERT_EQ(3, msg.Parts().Count());
    const auto& first = static_cast<const TIdAttachmentFile&>(msg.Parts()[0]);
    const auto& second = static_cast<const TIdAttachmentFile&>(msg.Parts()[1]);
    const auto& third = static_cast<const TIdAttachmentFile&>(msg.Parts()[2]);
    EXPECT_EQ("b.txt", first.AttachedFileName);
    EXPECT_EQ("sz\xE1mla m\xE1rcius.pdf", second.AttachedFileName);
    EXPECT_EQ(folder + "sz\xC3\xA1mla m\xC3\xA1rcius.pdf", second.StoredPath);
    EXPECT_EQ("b.txt", third.AttachedFileName);
    // Nothing else of the message is set.
    EXPECT_EQ(meDefault, msg.Encoding());
    EXPECT_TRUE(msg.FromList().Count() == 0);
    EXPECT_EQ("", msg.ContentType);
    EXPECT_EQ("", msg.CharSet);
}

TEST(MailDraft, AnEmptyDraftGivesAnEmptyMessage)
{
    TIdMessage msg;
    FillMessage(TMailDraft{}, msg);
    EXPECT_EQ(0, msg.Recipients().Count());
    EXPECT_EQ("", msg.Subject);
    EXPECT_TRUE(msg.Body().Empty());
    EXPECT_EQ(0, msg.Parts().Count());
}
