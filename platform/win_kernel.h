// Kernel services: critical sections, condition variables, threads, waits,
// sleeping and the performance counter.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

typedef struct _RTL_CRITICAL_SECTION {
    PVOID DebugInfo;
    LONG LockCount;      // 0 free, 1 held, 2 held with waiters
    LONG RecursionCount; // entries of the owner
    HANDLE OwningThread; // owner's thread id
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PRTL_CRITICAL_SECTION, *LPCRITICAL_SECTION;

typedef struct _RTL_CONDITION_VARIABLE {
    union {
        PVOID Ptr;
        struct {
            LONG Sequence; // bumped by every wake
            LONG Waiters;  // threads between reading Sequence and waking
        };
    };
} RTL_CONDITION_VARIABLE, CONDITION_VARIABLE, *PCONDITION_VARIABLE;

static_assert(sizeof(CRITICAL_SECTION) == 40);
static_assert(offsetof(CRITICAL_SECTION, OwningThread) == 16);
static_assert(sizeof(CONDITION_VARIABLE) == 8);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);

void InitializeConditionVariable(PCONDITION_VARIABLE cv);
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE cv, PRTL_CRITICAL_SECTION section, DWORD milliseconds);
void WakeConditionVariable(PCONDITION_VARIABLE cv);
void WakeAllConditionVariable(PCONDITION_VARIABLE cv);

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef unsigned (*_beginthreadex_proc_type)(void* argument);

struct _SECURITY_ATTRIBUTES;
typedef _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* argument,
                         unsigned initFlag, unsigned* threadId);
// Ends the calling thread (only threads started by the layer).
[[noreturn]] void _endthreadex(unsigned exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);
DWORD ResumeThread(HANDLE thread);
// Asks the thread to end: it stops at its next sleep, wait or call into a
// device (one it is in is cut short), unwinding its stack, so that locks
// held through scoped objects are freed (see ThreadTerminated). Returns
// once the thread has ended, or after at most 30 seconds of real time when
// it has reached none of these by then.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

void Sleep(DWORD milliseconds);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

namespace platform {

// Thrown through a thread that TerminateThread stopped; not a std::exception,
// so handlers of std::exception let it pass.
struct ThreadTerminated {
    DWORD exitCode;
};

// Stops the calling thread here when it was asked to end; not while it
// unwinds, nor in a handler of its own stop, where its clean-up goes on.
void TerminationPoint();

} // namespace platform
