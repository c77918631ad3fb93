/*
 * Maps locking onto a critical section that lives from constructor to destructor; TryLock returns
 * 0 on taking the lock, 1 otherwise.
 */
#include "os_dep_windows/synchronization/commonMutex.h"

CommonMutex::CommonMutex()
{
    InitializeCriticalSection(&section_);
}

CommonMutex::~CommonMutex()
{
    DeleteCriticalSection(&section_);
}

void CommonMutex::Lock()
{
    EnterCriticalSection(&section_);
}

void CommonMutex::Unlock()
{
    LeaveCriticalSection(&section_);
}

int CommonMutex::TryLock()
{
    return TryEnterCriticalSection(&section_) ? 0 : 1;
}

RTL_CRITICAL_SECTION* CommonMutex::GetNativeHandle()
{
    return &section_;
}
