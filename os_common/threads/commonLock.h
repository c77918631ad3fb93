// Scoped lock and the guarded-block idiom.
//
//   VELA_SYNCHRONIZED(&object) {
//       ... runs once, under object's lock ...
//   }
//
// expands to a CommonLock on the object and a loop that runs while the lock
// is active and deactivates it as its last step.
#pragma once

#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronizableInterface.h"

class CommonLock : public VelaComponent::NonCopyable {
public:
    // Locks the target (nothing when null). A std::exception from Lock is
    // passed on when rethrow is set and swallowed otherwise.
    explicit CommonLock(SynchronizableInterface* target, bool rethrow = true);
    // Unlocks the target. A destructor cannot pass an exception on safely,
    // so a std::exception from Unlock is swallowed whatever rethrow says.
    ~CommonLock() override;

    bool IsActive() const { return active_ == 1; }
    void Deactivate() { active_ = 0; }

private:
    SynchronizableInterface* target_;
    int active_;
    bool rethrow_;
};

#define VELA_GUARD_CAT2_(a, b) a##b
#define VELA_GUARD_CAT_(a, b) VELA_GUARD_CAT2_(a, b)
#define VELA_GUARDED_(target, rethrow, name) \
    for (CommonLock name(target, rethrow); name.IsActive(); name.Deactivate())

// Runs the following block once under the target's lock; lock failures pass on.
#define VELA_SYNCHRONIZED(target) VELA_GUARDED_(target, true, VELA_GUARD_CAT_(vela_guard_, __LINE__))
// As VELA_SYNCHRONIZED, but lock failures are swallowed and the block still runs.
#define VELA_SYNCHRONIZED_NOTHROW(target) VELA_GUARDED_(target, false, VELA_GUARD_CAT_(vela_guard_, __LINE__))
