// Lockable objects: the interface, the mutex interfaces, and the base that
// makes a class lockable by embedding a mutex.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"

class SynchronizableInterface {
public:
    virtual ~SynchronizableInterface() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CommonMutexInterface : public SynchronizableInterface {
public:
    // 0 when the mutex was acquired, 1 when it was not.
    virtual int TryLock() = 0;
};

template <typename Native>
class CommonMutexBase : public CommonMutexInterface {
public:
    // The native lock record (the condition variable waits on it).
    virtual Native* GetNativeHandle() = 0;
};

class CommonMutex;

class CommonConditionVariableInterface {
public:
    VELA_EXCEPTION_CLASS(FailedWaitConditionVarException, RuntimeExceptionBase,
                         "Failed to wait on condition variable");

    virtual ~CommonConditionVariableInterface() = default;
    // Releases the mutex, sleeps until woken and takes the mutex back.
    virtual int Wait(CommonMutex* mutex) = 0;
    virtual int NotifyOne() = 0;
    virtual int NotifyAll() = 0;
};

// A class becomes lockable by deriving from this: Lock and Unlock go to the
// embedded mutex.
template <typename Mutex>
class SynchronizableBase : public SynchronizableInterface {
public:
    void Lock() override { mutex_.Lock(); }
    void Unlock() override { mutex_.Unlock(); }

protected:
    Mutex mutex_;
};
