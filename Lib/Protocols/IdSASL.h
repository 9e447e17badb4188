#pragma once
// SASL login: mechanism components (TIdSASL, one per mechanism), a
// collection that refers to them in order of preference (TIdSASLEntries),
// and the exchange that tries the offered ones over a command connection.
// No concrete mechanism is defined here.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IdComponent.h"
#include "IdException.h"
#include "IdStringList.h"
#include "IdTCPConnection.h"

ID_DECLARE_EXCEPTION(EIdSASLMechNeeded, EIdException, "Need SASL mechanisms to login with it!!");

class TIdSASL : public TIdBaseComponent {
public:
    // Enters the process-wide list of mechanism instances.
    TIdSASL();
    // Leaves the list; the entries that refer to it are deleted.
    ~TIdSASL() override;

    virtual std::string FirstResponse(const std::string& AChallenge, const std::string& AHost,
                                      const std::string& AProtocol) = 0;
    virtual std::string NextResponse(const std::string& AChallenge, const std::string& AHost,
                                     const std::string& AProtocol);
    virtual void FinishExchange() {}
    virtual bool IsReadyToStart() { return true; }
    // The list holds MechanismName (ignoring case).
    virtual bool IsMechanismOffered(const TStringList* AOffered) const;
    // The name the server knows the mechanism by (at most 255 characters).
    virtual std::string MechanismName() const { return {}; }

    // The mechanism instances alive in the process, in creation order.
    static std::vector<TIdSASL*> Instances();

    // `AOnFree` runs when this mechanism is destroyed; one entry per watcher.
    void AddFreeNotification(const void* AWatcher, std::function<void(TIdSASL*)> AOnFree);
    void RemoveFreeNotification(const void* AWatcher);

private:
    std::vector<std::pair<const void*, std::function<void(TIdSASL*)>>> fWatchers;
};

class TIdSASLEntries;

class TIdSASLListEntry {
public:
    explicit TIdSASLListEntry(TIdSASLEntries* collection) : fCollection(collection) {}
    ~TIdSASLListEntry();
    TIdSASLListEntry(const TIdSASLListEntry&) = delete;
    TIdSASLListEntry& operator=(const TIdSASLListEntry&) = delete;

    // Not owned; an entry whose mechanism is destroyed leaves its collection.
    TIdSASL* SASL() const { return fSASL; }
    void SetSASL(TIdSASL* AValue);
    // Copies the reference.
    void Assign(const TIdSASLListEntry& source) { SetSASL(source.fSASL); }
    // The mechanism's name.
    std::string DisplayName() const;

private:
    TIdSASLEntries* fCollection;
    TIdSASL* fSASL = nullptr;
};

class TIdSASLEntries {
public:
    // `owner` is only remembered.
    explicit TIdSASLEntries(TIdBaseComponent* owner = nullptr) : fOwner(owner) {}
    TIdSASLEntries(const TIdSASLEntries&) = delete;
    TIdSASLEntries& operator=(const TIdSASLEntries&) = delete;

    TIdBaseComponent* Owner() const { return fOwner; }
    TIdSASLListEntry& Add();
    int Count() const { return static_cast<int>(fItems.size()); }
    TIdSASLListEntry& operator[](int index) const { return *fItems.at(static_cast<size_t>(index)); }
    void Delete(int index);
    void Remove(TIdSASLListEntry* entry);
    void Clear() { fItems.clear(); }
    // Replaces the entries by entries referring to the same mechanisms.
    void Assign(const TIdSASLEntries& source);

    // The mechanism names of the extension lines that begin with `AKeyword`
    // followed by a space or "=" ("AUTH LOGIN PLAIN", "AUTH=LOGIN"),
    // upper-cased, each once, in order.
    static TStringList ListAuthMechanisms(const TStringList& ALines, const std::string& AKeyword);
    // Tries the offered mechanisms, the last entry first, until one is
    // accepted (true). False when none is offered and ready (nothing sent);
    // when every one tried was refused, the first refusal is raised.
    bool LoginWithSasl(const std::string& ACommand, const std::string& AHost, const std::string& AProtocol,
                       const TIdReplyCodes& AOkReplies, const TIdReplyCodes& AContinueReplies, TIdTCPConnection& AClient,
                       const TStringList& ACapabilities, const std::string& AKeyword);

private:
    TIdBaseComponent* fOwner;
    std::vector<std::unique_ptr<TIdSASLListEntry>> fItems;
};
