// A condition variable that counts the waits begun on any of its kind, so
// that a test can wait until another thread is really blocked instead of
// sleeping and hoping.
#pragma once

#include "os_common/threads/synchronization.h"

#include <atomic>
#include <thread>

class CountingConditionVariable : public CommonConditionVariable {
public:
    int Wait(CommonMutex* mutex) override
    {
        ++Count();
        return CommonConditionVariable::Wait(mutex);
    }

    static int Waits() { return Count().load(); }

    // Returns once the count of waits begun has reached the given number.
    static void AwaitWaits(int count)
    {
        while (Count().load() < count) {
            std::this_thread::yield();
        }
    }

private:
    static std::atomic<int>& Count()
    {
        static std::atomic<int> count{0};
        return count;
    }
};
