#include "os_common/threads/synchronization.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
    EXPECT_THROW({ CommonLock lock(&target, true); }, std::runtime_error);
    EXPECT_EQ(target.unlocks, 0);

    int runs = 0;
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
    EXPECT_EQ(target.unlocks, 2);
}

TEST(CommonLock, BreakLeavesTheBlockAndReleases)
{
    CommonMutex mutex;
    for (int i = 0; i < 3; ++i) {
        VELA_SYNCHRONIZED(&mutex)
        {
            if (i == 1) {
                break;
            }
        }
    }
    EXPECT_EQ(mutex.TryLock(), 0);
    mutex.Unlock();
}

class Guarded : public SynchronizableBase<CommonMutex> {
public:
    int value = 0;
};

TEST(SynchronizableBase, ForwardsToEmbeddedMutex)
{
    Guarded guarded;
    VELA_SYNCHRONIZED(&guarded)
    {
        guarded.value = 1;
    }
    EXPECT_EQ(guarded.value, 1);
    guarded.Lock();
    guarded.Unlock();
}

} // namespace
