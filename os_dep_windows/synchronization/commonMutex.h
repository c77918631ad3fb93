// Mutex on a Windows critical section.
#pragma once

#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronizableInterface.h"
#include "platform/windows.h"

class CommonMutex : public CommonMutexBase<RTL_CRITICAL_SECTION>, public VelaComponent::NonCopyable {
public:
    CommonMutex();
    ~CommonMutex() override;
    void Lock() override;
    void Unlock() override;
    int TryLock() override;
    // Exposes the critical section for CommonConditionVariable::Wait; the pointer stays valid
    // while the object lives, since the object is not copied.
    RTL_CRITICAL_SECTION* GetNativeHandle() override;

private:
    RTL_CRITICAL_SECTION section_;
};
