/*
 * Implements the component base: free notifications are a list of watcher and callback pairs that
 * the destructor drains, status reports become fixed texts, and work reports are counted per
 * direction. Each work report goes either to a WorkReceiver, which then does all the counting, or
 * to this component's own counters. On its own counters, only the outermost begin and end fire the
 * events.
 */
#include "IdComponent.h"

TIdComponent::~TIdComponent()
{
    // A watcher may remove itself (or others) while being told.
    while (!fFreeWatchers.empty()) {
        // The callback is moved out and its entry popped before the call, so a callback that
        // removes entries cannot disturb the loop.
        TNotifyEvent onFree = std::move(fFreeWatchers.back().second);
        fFreeWatchers.pop_back();
        if (onFree) onFree(this);
    }
}

void TIdComponent::AddFreeNotification(const void* AWatcher, TNotifyEvent AOnFree)
{
    for (auto& w : fFreeWatchers) {
        if (w.first == AWatcher) {
            w.second = std::move(AOnFree);
            return;
        }
    }
    fFreeWatchers.emplace_back(AWatcher, std::move(AOnFree));
}

void TIdComponent::RemoveFreeNotification(const void* AWatcher)
{
    for (auto it = fFreeWatchers.begin(); it != fFreeWatchers.end(); ++it) {
        if (it->first == AWatcher) {
            fFreeWatchers.erase(it);
            return;
        }
    }
}

std::string TIdComponent::StatusText(TIdStatus AStatus, const std::string& arg)
{
    switch (AStatus) {
    case hsResolving: return "Resolving hostname " + arg + ".";
    case hsConnecting: return "Connecting to " + arg + ".";
    case hsConnected: return "Connected.";
    case hsDisconnecting: return "Disconnecting.";
    case hsDisconnected: return "Disconnected.";
    case hsStatusText:
    case ftpTransfer:
    case ftpReady:
    case ftpAborted: return arg;
    }
    return arg;
}

void TIdComponent::ReportStatus(TIdStatus AStatus, const std::string& arg)
{
    if (OnStatus) OnStatus(this, AStatus, StatusText(AStatus, arg));
}

void TIdComponent::ReportWorkBegin(TWorkMode AWorkMode, int64_t ACountMax)
{
    if (WorkReceiver) {
        WorkReceiver->ReportWorkBegin(AWorkMode, ACountMax);
        return;
    }
    // Nested begins only raise the level, and the outer call's maximum and position stand. For
    // example, begin(100) then begin(5) keeps max 100 and fires OnWorkBegin once.
    WorkState& w = fWork[AWorkMode];
    ++w.level;
    if (w.level == 1) {
        w.max = ACountMax;
        w.position = 0;
        if (OnWorkBegin) OnWorkBegin(this, AWorkMode, w.max);
    }
}

void TIdComponent::ReportWork(TWorkMode AWorkMode, int64_t ACount)
{
    if (WorkReceiver) {
        WorkReceiver->ReportWork(AWorkMode, ACount);
        return;
    }
    WorkState& w = fWork[AWorkMode];
    // Counts reported outside a begin and end pair are dropped.
    if (w.level <= 0) return;
    w.position += ACount;
    if (OnWork) OnWork(this, AWorkMode, w.position);
}

void TIdComponent::ReportWorkEnd(TWorkMode AWorkMode)
{
    if (WorkReceiver) {
        WorkReceiver->ReportWorkEnd(AWorkMode);
        return;
    }
    WorkState& w = fWork[AWorkMode];
    if (w.level == 1 && OnWorkEnd) OnWorkEnd(this, AWorkMode);
    --w.level;
}
