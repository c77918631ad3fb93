/*
 * Starts threads with _beginthreadex in the suspended state and then resumes them, so threadId_
 * and handle_ are set before the procedure runs. Join and Kill each close the handle, so only one
 * of them may be called per Create.
 */
#include "os_dep_windows/threads/commonThread.h"

uint32_t GetCurrentCommonThreadId()
{
    return GetCurrentThreadId();
}

CommonThread::CommonThread() : threadId_(0), handle_(nullptr) {}

uint32_t CommonThread::Create(ThreadProcedure procedure, void* argument)
{
    if (procedure == nullptr) {
        VELA_THROW_DETAIL(FailedCreateThreadException, "Null Function Pointer");
    }
    handle_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, argument, CREATE_SUSPENDED, &threadId_));
    if (handle_ == nullptr) {
        const DWORD error = GetLastError();
        VELA_THROW_DETAIL(FailedCreateThreadException, "Exit with exit code " << error);
    }
    const DWORD previous = ResumeThread(handle_);
    // ResumeThread returns -1 on failure, otherwise the suspend count before the call: 1 for a
    // thread created suspended, so Create returns 1.
    if (previous == static_cast<DWORD>(-1)) {
        VELA_THROW_DETAIL(FailedCreateThreadException, "Failed when resuming new suspended thread");
    }
    return previous;
}

uint32_t CommonThread::Join()
{
    if (WaitForSingleObject(handle_, INFINITE) == WAIT_FAILED) {
        const DWORD error = GetLastError();
        VELA_THROW_DETAIL(FailedJoinThreadException, "Exit with exit code " << error);
    }
    // Returns CloseHandle's result, nonzero when closed and 0 on failure, without raising.
    return static_cast<uint32_t>(CloseHandle(handle_));
}

uint32_t CommonThread::Kill()
{
    if (!TerminateThread(handle_, 0)) {
        VELA_THROW(FailedKillThreadException);
    }
    return static_cast<uint32_t>(CloseHandle(handle_));
}
