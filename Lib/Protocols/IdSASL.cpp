/*
 * Keeps a process-wide registry of SASL mechanisms and a collection of entries that refer to them,
 * and runs the SASL login. A mechanism registers on construction and calls its watchers' callbacks
 * on destruction. An entry watches its mechanism and leaves its collection when the mechanism
 * goes. LoginWithSasl matches the entries against the server's AUTH lines. For each candidate it
 * sends the command and the mechanism name, then exchanges base64 challenges and responses until
 * the server accepts or refuses.
 */
#include "IdSASL.h"

#include <algorithm>
#include <mutex>

#include "IdCoder.h"
#include "IdGlobal.h"

namespace {
// Function-local statics are built on first use, so a mechanism constructed during static
// initialization still finds the lock and the list.
std::mutex& InstancesLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<TIdSASL*>& InstanceList()
{
    static std::vector<TIdSASL*> list;
    return list;
}

bool Holds(const TIdReplyCodes& codes, int16_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
}  // namespace

// ---- TIdSASL -------------------------------------------------------------

TIdSASL::TIdSASL()
{
    std::lock_guard<std::mutex> guard(InstancesLock());
    InstanceList().push_back(this);
}

TIdSASL::~TIdSASL()
{
    {
        std::lock_guard<std::mutex> guard(InstancesLock());
        auto& list = InstanceList();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Each watcher leaves the list before its callback runs, so a callback that destroys its
    // watcher touches no element still being read.
    while (!fWatchers.empty()) {
        auto onFree = std::move(fWatchers.back().second);
        fWatchers.pop_back();
        if (onFree) onFree(this);
    }
}

std::vector<TIdSASL*> TIdSASL::Instances()
{
    std::lock_guard<std::mutex> guard(InstancesLock());
    // Returns a copy taken under the lock, which the caller can walk while other threads add or
    // remove mechanisms.
    return InstanceList();
}

std::string TIdSASL::NextResponse(const std::string&, const std::string&, const std::string&) { return {}; }

bool TIdSASL::IsMechanismOffered(const TStringList* AOffered) const
{
    if (!AOffered) return false;
    const std::string name = MechanismName();
    for (const std::string& offered : AOffered->Lines())
        if (SameText(offered, name)) return true;
    return false;
}

void TIdSASL::AddFreeNotification(const void* AWatcher, std::function<void(TIdSASL*)> AOnFree)
{
    for (auto& w : fWatchers) {
        // A second registration by the same watcher replaces its callback instead of adding
        // another.
        if (w.first == AWatcher) {
            w.second = std::move(AOnFree);
            return;
        }
    }
    fWatchers.emplace_back(AWatcher, std::move(AOnFree));
}

void TIdSASL::RemoveFreeNotification(const void* AWatcher)
{
    fWatchers.erase(std::remove_if(fWatchers.begin(), fWatchers.end(), [&](const auto& w) { return w.first == AWatcher; }),
                    fWatchers.end());
}

// ---- Entries ----------------------------------------------------------------

TIdSASLListEntry::~TIdSASLListEntry()
{
    if (fSASL) fSASL->RemoveFreeNotification(this);
}

void TIdSASLListEntry::SetSASL(TIdSASL* AValue)
{
    if (AValue == fSASL) return;
    if (fSASL) fSASL->RemoveFreeNotification(this);
    fSASL = AValue;
    if (fSASL) {
        // fSASL is cleared before Remove destroys this entry, so the entry's destructor does not
        // call back into the mechanism that is being destroyed.
        fSASL->AddFreeNotification(this, [this](TIdSASL*) {
            fSASL = nullptr;
            fCollection->Remove(this);
        });
    }
}

std::string TIdSASLListEntry::DisplayName() const { return fSASL ? fSASL->MechanismName() : std::string(); }

TIdSASLListEntry& TIdSASLEntries::Add()
{
    fItems.push_back(std::make_unique<TIdSASLListEntry>(this));
    return *fItems.back();
}

void TIdSASLEntries::Delete(int index)
{
    if (index < 0 || index >= Count()) throw EIdException("List index out of bounds (" + std::to_string(index) + ")");
    fItems.erase(fItems.begin() + index);
}

void TIdSASLEntries::Remove(TIdSASLListEntry* entry)
{
    fItems.erase(std::remove_if(fItems.begin(), fItems.end(), [&](const auto& item) { return item.get() == entry; }),
                 fItems.end());
}

void TIdSASLEntries::Assign(const TIdSASLEntries& source)
{
    // Without this check, Clear would empty the source before it is copied.
    if (&source == this) return;
    Clear();
    for (const auto& item : source.fItems) Add().Assign(*item);
}

TStringList TIdSASLEntries::ListAuthMechanisms(const TStringList& ALines, const std::string& AKeyword)
{
    TStringList result;
    for (const std::string& line : ALines.Lines()) {
        // With keyword "AUTH", "AUTH=LOGIN PLAIN" gives LOGIN and PLAIN, and a later "AUTH LOGIN"
        // adds nothing. "AUTHX" is skipped because the next character is neither a space nor '='.
        if (line.size() <= AKeyword.size() || !StartsText(AKeyword, line)) continue;
        const char after = line[AKeyword.size()];
        if (after != ' ' && after != '=') continue;
        std::string rest = UpperCase(line.substr(AKeyword.size()));
        std::replace(rest.begin(), rest.end(), '=', ' ');
        size_t pos = 0;
        while (pos < rest.size()) {
            // An npos from find is clamped to the end, and pos moving one past the end stops the
            // loop. Empty words from doubled spaces are skipped.
            const size_t end = std::min(rest.find(' ', pos), rest.size());
            const std::string word = rest.substr(pos, end - pos);
            pos = end + 1;
            if (word.empty()) continue;
            bool known = false;
            for (const std::string& have : result.Lines()) known = known || SameText(have, word);
            if (!known) result.Add(word);
        }
    }
    return result;
}

bool TIdSASLEntries::LoginWithSasl(const std::string& ACommand, const std::string& AHost, const std::string& AProtocol,
                                   const TIdReplyCodes& AOkReplies, const TIdReplyCodes& AContinueReplies,
                                   TIdTCPConnection& AClient, const TStringList& ACapabilities,
                                   const std::string& AKeyword)
{
    const TStringList offered = ListAuthMechanisms(ACapabilities, AKeyword);
    std::vector<TIdSASL*> candidates;
    // The walk runs from the last entry, so later entries are preferred, and a mechanism listed
    // twice is tried once.
    for (int i = Count() - 1; i >= 0; --i) {
        TIdSASL* m = (*this)[i].SASL();
        if (m && m->IsMechanismOffered(&offered) &&
            std::find(candidates.begin(), candidates.end(), m) == candidates.end() && m->IsReadyToStart())
            candidates.push_back(m);
    }
    if (candidates.empty()) return false;

    TIdEncoderMIME encoder;
    TIdDecoderMIME decoder;
    // The challenge is the base64 text of the last continue reply, decoded after trailing
    // whitespace is cut.
    auto challenge = [&] { return decoder.DecodeString(TrimRight(AClient.LastReply().Text.Text())); };
    auto tryOne = [&](TIdSASL& m) {
        int16_t code = AClient.SendCommand(ACommand + " " + m.MechanismName());
        // An immediate OK needs no exchange, so FinishExchange runs only after a continue reply.
        if (Holds(AOkReplies, code)) return true;
        if (!Holds(AContinueReplies, code)) return false;
        code = AClient.SendCommand(encoder.EncodeText(m.FirstResponse(challenge(), AHost, AProtocol)));
        while (Holds(AContinueReplies, code))
            code = AClient.SendCommand(encoder.EncodeText(m.NextResponse(challenge(), AHost, AProtocol)));
        m.FinishExchange();
        return Holds(AOkReplies, code);
    };

    std::unique_ptr<TIdReply> firstRefusal;
    for (TIdSASL* m : candidates) {
        if (tryOne(*m)) return true;
        // Only the first refusal is kept, copied because the next attempt overwrites LastReply.
        // Candidates is non-empty here, so it is set when the loop ends.
        if (!firstRefusal) {
            firstRefusal = AClient.ReplyType();
            firstRefusal->Assign(AClient.LastReply());
        }
    }
    firstRefusal->RaiseAsError();
    throw EIdReplyError(firstRefusal->Text.Text());  // for a reply class whose RaiseAsError returns
}
