#pragma once
// What a user hands over for one message — the recipient line, the subject,
// the body text and the attachment paths — and the one routine that turns
// it into a TIdMessage. The window's send-one command and the command-line
// sender both fill their message here, so that they send the same thing.
#include <string>
#include <vector>

class TIdMessage;

// Every text is windows-1250 (ANSI) text, as the window holds it.
struct TMailDraft {
    // Addresses separated by commas or semicolons, display names allowed.
    std::string RecipientLine;
    std::string Subject;
    // The whole body; lines end at CR LF, a lone CR or a lone LF.
    std::string Body;
    // Files to attach, in order. They are named on disk by their UTF-8
    // form (the file system's encoding); the attachment shows the name after
    // the last "/".
    std::vector<std::string> AttachmentPaths;
};

// Fills the message from the draft: the recipients parsed from the
// recipient line (replacing any there were), the subject, the body lines,
// and one file attachment per path that names an existing regular file
// now, in order. A path that names nothing, a folder or a special file is
// skipped without a word. Nothing else of the message is touched.
void FillMessage(const TMailDraft& ADraft, TIdMessage& AMsg);
