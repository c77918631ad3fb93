/*
 * Tests CommonLock, a scoped guard over a SynchronizableInterface, and the VELA_SYNCHRONIZED
 * macros that run a block once under such a guard. ScriptedLockable counts Lock and Unlock calls
 * and can throw from either. With it the tests show that a null target still runs the block, that
 * a Lock failure is passed on only when the guard is built to rethrow, and that Unlock failures
 * never leave the destructor. CommonMutex is recursive, so whether it is held is checked from a
 * second thread.
 */
#include "os_common/threads/synchronization.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

class ScriptedLockable : public SynchronizableInterface {
public:
    bool failLock = false;
    bool failUnlock = false;
    int locks = 0;
    int unlocks = 0;
    void Lock() override
    {
        ++locks;
        if (failLock) {
            throw std::runtime_error("lock failed");
        }
    }
    void Unlock() override
    {
        ++unlocks;
        if (failUnlock) {
            throw std::runtime_error("unlock failed");
        }
    }
};

TEST(CommonLock, LocksForTheScopeAndRunsBlockOnce)
{
    ScriptedLockable target;
    int runs = 0;
    VELA_SYNCHRONIZED(&target)
    {
        EXPECT_EQ(target.locks, 1);
        EXPECT_EQ(target.unlocks, 0);
        ++runs;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(target.unlocks, 1);
}

TEST(CommonLock, NullTargetStillRunsBlockOnce)
{
    int runs = 0;
    VELA_SYNCHRONIZED(static_cast<SynchronizableInterface*>(nullptr))
    {
        ++runs;
    }
    EXPECT_EQ(runs, 1);
}

TEST(CommonLock, LockFailurePassesOnOnlyWithRethrow)
{
    ScriptedLockable target;
    target.failLock = true;
    // With true, the Lock error leaves the constructor and no Unlock follows, since nothing was
    // locked.
    EXPECT_THROW({ CommonLock lock(&target, true); }, std::runtime_error);
    EXPECT_EQ(target.unlocks, 0);

    int runs = 0;
    // The no-throw form swallows the Lock failure and still runs the block once.
    VELA_SYNCHRONIZED_NOTHROW(&target)
    {
        ++runs;
    }
    EXPECT_EQ(runs, 1);
}

TEST(CommonLock, UnlockFailureIsSwallowed)
{
    ScriptedLockable target;
    target.failUnlock = true;
    EXPECT_NO_THROW({ CommonLock lock(&target, true); });
    EXPECT_NO_THROW({ CommonLock lock(&target, false); });
    // Each guard called Unlock once, despite the throw.
    EXPECT_EQ(target.unlocks, 2);
}

// True when a thread other than the caller can take the mutex at once (the
// mutex is recursive: only another thread can tell whether it is held).
bool FreeForAnotherThread(CommonMutex& mutex)
{
    bool free = false;
    std::thread other([&] {
        // TryLock returns 0 when it took the mutex, which is then released at once.
        free = mutex.TryLock() == 0;
        if (free) {
            mutex.Unlock();
        }
    });
    other.join();
    return free;
}

TEST(CommonLock, BreakLeavesTheBlockAndReleases)
{
    CommonMutex mutex;
    int entered = 0;
    int completed = 0;
    for (int i = 0; i < 3; ++i) {
        VELA_SYNCHRONIZED(&mutex)
        {
            ++entered;
            EXPECT_FALSE(FreeForAnotherThread(mutex));
            if (i == 1) {
                break; // leaves the block, not the loop around it
            }
            ++completed;
        }
        // Each pass, including the one left by break, releases the mutex at the end of the block.
        EXPECT_TRUE(FreeForAnotherThread(mutex));
    }
    EXPECT_EQ(entered, 3);
    // Pass 1 entered but broke out before completing.
    EXPECT_EQ(completed, 2);
}

// SynchronizableBase gives a class Lock and Unlock that forward to its mutex_ member, so an
// instance can be the target of VELA_SYNCHRONIZED.
class Guarded : public SynchronizableBase<CommonMutex> {
public:
    int value = 0;
    bool FreeForOthers() { return FreeForAnotherThread(mutex_); }
};

TEST(SynchronizableBase, ForwardsToEmbeddedMutex)
{
    Guarded guarded;
    VELA_SYNCHRONIZED(&guarded)
    {
        EXPECT_FALSE(guarded.FreeForOthers());
        guarded.value = 1;
    }
    EXPECT_EQ(guarded.value, 1);
    EXPECT_TRUE(guarded.FreeForOthers());
    guarded.Lock();
    EXPECT_FALSE(guarded.FreeForOthers());
    guarded.Unlock();
    EXPECT_TRUE(guarded.FreeForOthers());
}

} // namespace
