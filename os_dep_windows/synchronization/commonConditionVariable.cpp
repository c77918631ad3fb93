/*
 * Waits on a Windows condition variable with the CommonMutex's critical section: Wait releases it
 * while asleep and takes it back before returning. Waking cannot fail, so both notify calls return
 * 0.
 */
#include "os_dep_windows/synchronization/commonConditionVariable.h"

CommonConditionVariable::CommonConditionVariable()
{
    InitializeConditionVariable(&condition_);
}

int CommonConditionVariable::Wait(CommonMutex* mutex)
{
    if (mutex == nullptr) {
        VELA_THROW_DETAIL(FailedWaitConditionVarException, "NULL Mutex Pointer");
    }
    // INFINITE means failure is the only way out without a wake-up; spurious wake-ups are
    // possible.
    if (!SleepConditionVariableCS(&condition_, mutex->GetNativeHandle(), INFINITE)) {
        const DWORD error = GetLastError();
        VELA_THROW_DETAIL(FailedWaitConditionVarException, error);
    }
    return 0;
}

int CommonConditionVariable::NotifyOne()
{
    WakeConditionVariable(&condition_);
    return 0;
}

int CommonConditionVariable::NotifyAll()
{
    WakeAllConditionVariable(&condition_);
    return 0;
}
