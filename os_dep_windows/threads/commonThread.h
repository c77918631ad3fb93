// Thread object of the component application on the C runtime's threads.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/threads/nonCopyable.h"
#include "platform/windows.h"

#include <cstdint>

// Operating-system id of the calling thread (the ids CommonThread stores).
uint32_t GetCurrentCommonThreadId();

class CommonThread : public VelaComponent::NonCopyable {
public:
    // Thread procedure: one untyped argument, 32-bit exit code.
    typedef unsigned (*ThreadProcedure)(void* argument);

    VELA_EXCEPTION_CLASS(FailedCreateThreadException, RuntimeExceptionBase, "Failed to create thread");
    VELA_EXCEPTION_CLASS(FailedJoinThreadException, RuntimeExceptionBase, "Failed to join thread");
    VELA_EXCEPTION_CLASS(FailedKillThreadException, RuntimeExceptionBase, "Failed to kill thread");

    CommonThread();
    // Neither waits for nor ends the thread, and keeps the handle open.
    ~CommonThread() override = default;

    // Starts the procedure on a new thread (created suspended, then resumed;
    // id and handle are stored before the procedure runs). Returns the
    // previous suspend count.
    virtual uint32_t Create(ThreadProcedure procedure, void* argument);
    // Waits for the thread to end and closes the handle.
    virtual uint32_t Join();
    // Ends the thread with exit code 0 and closes the handle. The layer's
    // termination is cooperative: the thread stops at its next termination
    // point (sleep, wait, device call, heartbeat), unwinding its stack.
    virtual uint32_t Kill();

    uint32_t GetThreadId() const { return threadId_; }
    HANDLE GetHandle() const { return handle_; }

private:
    unsigned threadId_;
    HANDLE handle_;
};
