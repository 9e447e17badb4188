/*
 * Keeps the process-wide use count and the lazily made stack behind one mutex. Each construction
 * or copy of TIdStackUse adds a use, and each destruction removes one; the last removal releases
 * the stack.
 */
#include "IdStackUse.h"

#include <mutex>

namespace {
std::mutex& StackLock()
{
    static std::mutex lock;
    return lock;
}
int gUseCount = 0;
std::unique_ptr<TIdStackBase>& StackInstance()
{
    static std::unique_ptr<TIdStackBase> instance;
    return instance;
}

void AddUse()
{
    std::lock_guard<std::mutex> guard(StackLock());
    ++gUseCount;
}
}  // namespace

TIdStackUse::TIdStackUse() { AddUse(); }

TIdStackUse::TIdStackUse(const TIdStackUse&) { AddUse(); }

TIdStackUse::~TIdStackUse()
{
    std::unique_ptr<TIdStackBase> dying;
    {
        std::lock_guard<std::mutex> guard(StackLock());
        // The stack is moved out under the lock and destroyed only when dying leaves scope after
        // the unlock, so its destructor may call Current or UseCount.
        if (--gUseCount == 0) dying = std::move(StackInstance());
    }
}

int TIdStackUse::UseCount()
{
    std::lock_guard<std::mutex> guard(StackLock());
    return gUseCount;
}

TIdStackBase* TIdStackUse::Instance(const TIdStackFactory& factory)
{
    std::lock_guard<std::mutex> guard(StackLock());
    auto& instance = StackInstance();
    if (!instance && factory) instance = factory();
    return instance.get();
}

TIdStackBase* TIdStackUse::Current()
{
    std::lock_guard<std::mutex> guard(StackLock());
    return StackInstance().get();
}
