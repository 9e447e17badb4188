#pragma once
// The process-wide socket stack lives from its first user (a component or a
// byte buffer) to its last. The use count and the instance live here, under
// one lock; the transport layer supplies the stack object itself.
#include <functional>
#include <memory>

class TIdStackBase {
public:
    virtual ~TIdStackBase() = default;
};

using TIdStackFactory = std::function<std::unique_ptr<TIdStackBase>()>;

// One use of the socket stack for the lifetime of the holder.
class TIdStackUse {
public:
    TIdStackUse();
    ~TIdStackUse();
    TIdStackUse(const TIdStackUse&);
    TIdStackUse& operator=(const TIdStackUse&) { return *this; }

    // Number of live uses in the process.
    static int UseCount();
    // The current stack, created with `factory` when there is none yet; the
    // stack is freed when the last use ends. Raises what the factory raises.
    static TIdStackBase* Instance(const TIdStackFactory& factory);
    // The current stack or nullptr.
    static TIdStackBase* Current();
};
