// Recursive mutex built from a plain mutex and a condition variable: the
// holder may lock again and must unlock as often.
#pragma once

#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronizableInterface.h"
#include "os_dep_windows/threads/commonThread.h"

#include <cstdint>

template <typename Mutex, typename ConditionVariable>
class CommonRecursiveMutex : public SynchronizableBase<Mutex>, public VelaComponent::NonCopyable {
public:
    CommonRecursiveMutex() : held_(false), count_(0), owner_(0) {}
    ~CommonRecursiveMutex() override = default;

    void Lock() override
    {
        this->mutex_.Lock();
        try {
            const uint32_t caller = GetCurrentCommonThreadId();
            if (held_ && owner_ == caller) {
                ++count_;
                this->mutex_.Unlock();
                return;
            }
            while (held_) {
                condition_.Wait(&this->mutex_);
            }
            owner_ = caller;
            held_ = true;
            count_ = 1;
        } catch (...) {
            // Leave the inner mutex free whatever ended the wait.
            this->mutex_.Unlock();
            throw;
        }
        this->mutex_.Unlock();
    }

    // An unlock by a thread that does not hold the mutex changes nothing.
    void Unlock() override
    {
        this->mutex_.Lock();
        const uint32_t caller = GetCurrentCommonThreadId();
        if (held_ && owner_ == caller) {
            --count_;
            if (count_ <= 0) {
                held_ = false;
                count_ = 0;
                condition_.NotifyOne();
            }
        }
        this->mutex_.Unlock();
    }

    // For tests and diagnostics.
    bool IsHeld() const { return held_; }
    int32_t GetCount() const { return count_; }
    uint32_t GetOwner() const { return owner_; }

private:
    ConditionVariable condition_;
    bool held_;
    int32_t count_;
    uint32_t owner_;
};
