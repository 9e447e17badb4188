#pragma once
// The base of the protocol components: status reports with fixed texts and
// nested work progress per direction, which a component can forward to
// another one. Every component is also a user of the process-wide socket
// stack (see IdStackUse.h).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "IdStackUse.h"

enum TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted,
};

enum TWorkMode { wmRead = 0, wmWrite = 1 };

class TIdComponent;

using TIdStatusEvent = std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent = std::function<void(TIdComponent* ASender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdComponent* ASender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent* ASender, TWorkMode AWorkMode)>;
using TNotifyEvent = std::function<void(TIdComponent* ASender)>;

class TIdBaseComponent {
public:
    virtual ~TIdBaseComponent() = default;
    TIdBaseComponent() = default;
    TIdBaseComponent(const TIdBaseComponent&) = delete;
    TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;
};

class TIdComponent : public TIdBaseComponent {
public:
    TIdComponent() = default;
    // Tells every watcher (see AddFreeNotification) that this component goes.
    ~TIdComponent() override;

    TIdStatusEvent OnStatus;
    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;
    // Receives every work report instead of this component; never owned.
    TIdComponent* WorkReceiver = nullptr;

    // Formats the status's template with `arg` and calls OnStatus; does
    // nothing (not even formatting) when OnStatus is not assigned.
    void ReportStatus(TIdStatus AStatus, const std::string& arg = std::string());

    virtual void ReportWorkBegin(TWorkMode AWorkMode, int64_t ACountMax);
    virtual void ReportWork(TWorkMode AWorkMode, int64_t ACount);
    virtual void ReportWorkEnd(TWorkMode AWorkMode);

    int WorkLevel(TWorkMode m) const { return fWork[m].level; }
    int64_t WorkPosition(TWorkMode m) const { return fWork[m].position; }
    int64_t WorkMax(TWorkMode m) const { return fWork[m].max; }

    // The status's template ("Connecting to %s." and so on) filled with `arg`.
    static std::string StatusText(TIdStatus AStatus, const std::string& arg);

    // Lets `AWatcher` forget this component when it is destroyed: `AOnFree`
    // runs from the destructor (only the address of the component is still
    // meaningful then). One entry per watcher; a second call replaces it.
    void AddFreeNotification(const void* AWatcher, TNotifyEvent AOnFree);
    void RemoveFreeNotification(const void* AWatcher);

private:
    std::vector<std::pair<const void*, TNotifyEvent>> fFreeWatchers;
    TIdStackUse fStackUse;
    struct WorkState {
        int level = 0;
        int64_t position = 0;
        int64_t max = 0;
    };
    WorkState fWork[2];
};

// Begins work on construction and ends it on destruction, also when an
// exception leaves the scope.
class TIdWorkScope {
public:
    TIdWorkScope(TIdComponent& component, TWorkMode mode, int64_t countMax = 0) : fComponent(component), fMode(mode)
    {
        fComponent.ReportWorkBegin(fMode, countMax);
    }
    ~TIdWorkScope() { fComponent.ReportWorkEnd(fMode); }
    TIdWorkScope(const TIdWorkScope&) = delete;
    TIdWorkScope& operator=(const TIdWorkScope&) = delete;

private:
    TIdComponent& fComponent;
    TWorkMode fMode;
};
