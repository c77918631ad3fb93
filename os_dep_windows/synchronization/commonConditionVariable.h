// Condition variable on a Windows condition variable, used with CommonMutex.
#pragma once

#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronizableInterface.h"
#include "os_dep_windows/synchronization/commonMutex.h"
#include "platform/windows.h"

class CommonConditionVariable : public CommonConditionVariableInterface, public VelaComponent::NonCopyable {
public:
    CommonConditionVariable();
    ~CommonConditionVariable() override = default;
    // The caller holds the mutex. Returns 0.
    int Wait(CommonMutex* mutex) override;
    int NotifyOne() override;
    int NotifyAll() override;

private:
    CONDITION_VARIABLE condition_;
};
