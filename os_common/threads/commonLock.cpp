/*
 * Scoped lock: the constructor locks the target and the destructor unlocks it, and a null target
 * skips both.
 */
#include "os_common/threads/commonLock.h"

#include <exception>

CommonLock::CommonLock(SynchronizableInterface* target, bool rethrow) : target_(target), active_(1), rethrow_(rethrow)
{
    if (target_ == nullptr) {
        return;
    }
    try {
        target_->Lock();
    } catch (const std::exception&) {
        // Once the exception is swallowed the object still completes, so its destructor still
        // calls Unlock.
        if (rethrow_) {
            throw;
        }
    }
}

CommonLock::~CommonLock()
{
    if (target_ == nullptr) {
        return;
    }
    try {
        target_->Unlock();
    } catch (const std::exception&) {
    }
}
