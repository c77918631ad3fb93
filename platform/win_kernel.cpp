#include "platform/win_kernel.h"
#include "platform/clock.h"
#include "platform/everlasting.h"
#include "platform/handle_object.h"
#include "platform/thread_termination.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace platform {

DWORD HandleObject::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

namespace {

// The set of live objects, never destroyed: a layer thread drops its own
// reference to its object after it has signalled its end, so it may still
// be destroying the object while the process exits (whoever waited for the
// thread may have returned from main meanwhile) or the library unloads. At
// exit or unload the set only gives back its memory, under its lock; objects
// that come or go after that are no longer tracked.
struct LiveHandles {
    std::mutex mutex;
    bool gone = false;
    std::unordered_set<const void*> objects;
    // Entries of closed objects, kept for the next objects: a device is
    // opened and closed for every command.
    std::vector<std::unordered_set<const void*>::node_type> spare;
    static constexpr size_t kSpare = 64;
};

// Empties the set when the static objects are destroyed.
struct LiveHandlesEnd {
    ~LiveHandlesEnd()
    {
        LiveHandles& live = Everlasting<LiveHandles>();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.gone = true;
        std::unordered_set<const void*>().swap(live.objects);
        decltype(live.spare)().swap(live.spare);
    }
};

LiveHandles& Live()
{
    LiveHandles& live = Everlasting<LiveHandles>();
    static LiveHandlesEnd end;
    return live;
}

} // namespace

HandleObject::HandleObject()
{
    LiveHandles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.gone) {
        return;
    }
    if (live.spare.empty()) {
        live.objects.insert(this);
        return;
    }
    auto entry = std::move(live.spare.back());
    live.spare.pop_back();
    entry.value() = this;
    live.objects.insert(std::move(entry));
}

HandleObject::~HandleObject()
{
    LiveHandles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.gone) {
        return;
    }
    auto entry = live.objects.extract(this);
    if (!entry.empty() && live.spare.size() < LiveHandles::kSpare) live.spare.push_back(std::move(entry));
}

HandleObject* ObjectFromHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    LiveHandles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.gone || live.objects.count(handle) == 0) {
        return nullptr;
    }
    return static_cast<HandleObject*>(handle);
}

namespace {

std::atomic<DWORD> g_nextThreadId{1000};

long Futex(void* address, int op, int value, const timespec* timeout)
{
    return syscall(SYS_futex, address, op, value, timeout, nullptr, 0);
}

std::atomic_ref<LONG> Word(LONG& value)
{
    return std::atomic_ref<LONG>(value);
}

class ThreadObject;

struct ThreadState {
    DWORD id = 0;
    ThreadObject* self = nullptr; // null for threads the layer did not start
};

thread_local ThreadState t_thread;

// How long TerminateThread waits, in real time, for the thread to unwind:
// a bound only for a thread that reaches no sleep, wait or device call.
constexpr int kTerminateSettleMs = 30000;
// How often, in real time, it wakes the thread's wait again meanwhile.
constexpr int kTerminateRewakeMs = 5;

class ThreadObject : public HandleObject {
public:
    unsigned (*start)(void*) = nullptr;
    void* argument = nullptr;
    DWORD id = 0;
    pthread_t native{};
    std::mutex mutex;
    std::condition_variable changed;
    DWORD suspendCount = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    std::atomic<bool> terminate{false};
    std::atomic<LONG*> waitingOn{nullptr};
    DWORD terminateCode = 0;

    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (milliseconds == INFINITE) {
            changed.wait(lock, [this] { return finished; });
            return WAIT_OBJECT_0;
        }
        const bool virtualTime = CurrentClock().IsVirtual();
        auto limit = std::chrono::milliseconds(virtualTime ? std::min<DWORD>(milliseconds, 10) : milliseconds);
        if (changed.wait_for(lock, limit, [this] { return finished; })) {
            return WAIT_OBJECT_0;
        }
        if (virtualTime) {
            lock.unlock();
            if (auto* clock = dynamic_cast<VirtualClock*>(&CurrentClock())) {
                clock->Advance(static_cast<uint64_t>(milliseconds) * 1000000ull);
            }
        }
        return WAIT_TIMEOUT;
    }

    void Finish(DWORD code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        exitCode = code;
        finished = true;
        changed.notify_all();
    }
};

struct ThreadExit {
    DWORD exitCode;
};

void* ThreadMain(void* raw)
{
    auto* object = static_cast<ThreadObject*>(raw);
    MarkLayerThread();
    t_thread.id = object->id;
    t_thread.self = object;
    {
        std::unique_lock<std::mutex> lock(object->mutex);
        object->changed.wait(lock, [object] { return object->suspendCount == 0 || object->terminate.load(); });
    }
    DWORD code = 0;
    if (object->terminate.load()) {
        code = object->terminateCode;
    } else {
        try {
            code = object->start(object->argument);
        } catch (const ThreadTerminated& stop) {
            code = stop.exitCode;
        } catch (const ThreadExit& exit) {
            code = exit.exitCode;
        }
    }
    // Counted as ended before anyone waiting on the handle sees it end.
    LayerThreadEnds();
    object->Finish(code);
    t_thread.self = nullptr;
    object->Release(); // the thread's own reference
    return nullptr;
}

HANDLE StartThread(unsigned (*start)(void*), void* argument, DWORD flags, DWORD* id)
{
    auto* object = new ThreadObject;
    object->start = start;
    object->argument = argument;
    object->id = g_nextThreadId.fetch_add(1);
    object->suspendCount = (flags & CREATE_SUSPENDED) != 0 ? 1 : 0;
    object->AddRef(); // one for the handle, one for the thread
    if (id != nullptr) {
        *id = object->id;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    LayerThreadBegins();
    const int rc = pthread_create(&object->native, &attributes, ThreadMain, object);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        LayerThreadEnds();
        object->Release();
        object->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return object;
}

ThreadObject* CurrentThreadObject()
{
    return t_thread.self;
}

thread_local DWORD t_lastError = 0;

} // namespace

namespace {

// True inside a handler of the thread's own termination.
bool HandlingTermination()
{
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return false;
    }
    try {
        std::rethrow_exception(current);
    } catch (const ThreadTerminated&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool TerminationRequested()
{
    ThreadObject* self = CurrentThreadObject();
    return self != nullptr && self->terminate.load();
}

void TerminationPoint()
{
    ThreadObject* self = CurrentThreadObject();
    if (self == nullptr || !self->terminate.load()) {
        return;
    }
    // Once the thread unwinds, its destructors and the handlers that clean
    // up after the stop run on: throwing there again would end the process.
    if (std::uncaught_exceptions() > 0 || HandlingTermination()) {
        return;
    }
    throw ThreadTerminated{self->terminateCode};
}

bool SleepUnlessTerminated(DWORD milliseconds)
{
    ThreadObject* self = CurrentThreadObject();
    if (self == nullptr) {
        CurrentClock().SleepMilliseconds(milliseconds);
        return true;
    }
    return CurrentClock().SleepUnless(milliseconds, [self] { return self->terminate.load(); });
}

} // namespace platform

using namespace platform;

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

// ---- critical sections -------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    *section = CRITICAL_SECTION{};
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount)
{
    InitializeCriticalSection(section);
    section->SpinCount = spinCount;
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    *section = CRITICAL_SECTION{};
}

static HANDLE OwnerValue(DWORD id)
{
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(id));
}

// The owner value of the calling thread, asked for once per call (the
// component enters and leaves sections hundreds of thousands of times).
static bool OwnedBy(LPCRITICAL_SECTION section, HANDLE owner)
{
    return std::atomic_ref<HANDLE>(section->OwningThread).load() == owner;
}

static void AcquireWord(LONG& word)
{
    LONG expected = 0;
    if (Word(word).compare_exchange_strong(expected, 1)) {
        return;
    }
    if (expected != 2) {
        expected = Word(word).exchange(2);
    }
    while (expected != 0) {
        Futex(&word, FUTEX_WAIT_PRIVATE, 2, nullptr);
        expected = Word(word).exchange(2);
    }
}

static void ReleaseWord(LONG& word)
{
    if (Word(word).fetch_sub(1) != 1) {
        Word(word).store(0);
        Futex(&word, FUTEX_WAKE_PRIVATE, 1, nullptr);
    }
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    const HANDLE caller = OwnerValue(GetCurrentThreadId());
    if (OwnedBy(section, caller)) {
        ++section->RecursionCount;
        return;
    }
    AcquireWord(section->LockCount);
    std::atomic_ref<HANDLE>(section->OwningThread).store(caller);
    section->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    const HANDLE caller = OwnerValue(GetCurrentThreadId());
    if (OwnedBy(section, caller)) {
        ++section->RecursionCount;
        return TRUE;
    }
    LONG expected = 0;
    if (!Word(section->LockCount).compare_exchange_strong(expected, 1)) {
        return FALSE;
    }
    std::atomic_ref<HANDLE>(section->OwningThread).store(caller);
    section->RecursionCount = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    // Leaving a section the caller does not own is ignored.
    if (!OwnedBy(section, OwnerValue(GetCurrentThreadId()))) {
        return;
    }
    if (--section->RecursionCount > 0) {
        return;
    }
    section->RecursionCount = 0;
    std::atomic_ref<HANDLE>(section->OwningThread).store(nullptr);
    ReleaseWord(section->LockCount);
}

// ---- condition variables -----------------------------------------------

void InitializeConditionVariable(PCONDITION_VARIABLE cv)
{
    cv->Ptr = nullptr;
}

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE cv, PRTL_CRITICAL_SECTION section, DWORD milliseconds)
{
    TerminationPoint();
    if (!OwnedBy(section, OwnerValue(GetCurrentThreadId()))) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Counted before the sequence is read, so that a wake either sees this
    // waiter or changes the sequence it is about to wait on.
    Word(cv->Waiters).fetch_add(1);
    const LONG sequence = Word(cv->Sequence).load();
    const LONG depth = section->RecursionCount;
    section->RecursionCount = 1;
    LeaveCriticalSection(section);

    ThreadObject* self = CurrentThreadObject();
    if (self != nullptr) {
        self->waitingOn.store(&cv->Sequence);
    }
    bool timedOut = false;
    if (self != nullptr && self->terminate.load()) {
        // asked to end meanwhile: do not sleep
    } else if (milliseconds == INFINITE) {
        Futex(&cv->Sequence, FUTEX_WAIT_PRIVATE, sequence, nullptr);
    } else {
        const bool virtualTime = CurrentClock().IsVirtual();
        const DWORD realMs = virtualTime ? std::min<DWORD>(milliseconds, 10) : milliseconds;
        timespec timeout{static_cast<time_t>(realMs / 1000), static_cast<long>(realMs % 1000) * 1000000L};
        if (Futex(&cv->Sequence, FUTEX_WAIT_PRIVATE, sequence, &timeout) != 0 && errno == ETIMEDOUT) {
            timedOut = Word(cv->Sequence).load() == sequence;
            if (timedOut && virtualTime) {
                if (auto* clock = dynamic_cast<VirtualClock*>(&CurrentClock())) {
                    clock->Advance(static_cast<uint64_t>(milliseconds) * 1000000ull);
                }
            }
        }
    }
    Word(cv->Waiters).fetch_sub(1);
    if (self != nullptr) {
        self->waitingOn.store(nullptr);
    }
    // A thread asked to end leaves without taking the section back.
    TerminationPoint();
    EnterCriticalSection(section);
    section->RecursionCount = depth;
    if (timedOut) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE cv)
{
    Word(cv->Sequence).fetch_add(1);
    if (Word(cv->Waiters).load() != 0) {
        Futex(&cv->Sequence, FUTEX_WAKE_PRIVATE, 1, nullptr);
    }
}

void WakeAllConditionVariable(PCONDITION_VARIABLE cv)
{
    Word(cv->Sequence).fetch_add(1);
    if (Word(cv->Waiters).load() != 0) {
        Futex(&cv->Sequence, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    }
}

// ---- threads -------------------------------------------------------------

namespace {
struct RoutineCall {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

unsigned CallRoutine(void* raw)
{
    RoutineCall call = *static_cast<RoutineCall*>(raw);
    delete static_cast<RoutineCall*>(raw);
    return call.routine(call.parameter);
}
} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* call = new RoutineCall{start, parameter};
    HANDLE handle = StartThread(CallRoutine, call, creationFlags, threadId);
    if (handle == nullptr) {
        delete call;
    }
    return handle;
}

uintptr_t _beginthreadex(void*, unsigned, _beginthreadex_proc_type start, void* argument, unsigned initFlag,
                         unsigned* threadId)
{
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    HANDLE handle = StartThread(start, argument, initFlag, &id);
    if (handle != nullptr && threadId != nullptr) {
        *threadId = id;
    }
    return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode)
{
    throw ThreadExit{exitCode};
}

void ExitThread(DWORD exitCode)
{
    throw ThreadExit{exitCode};
}

DWORD ResumeThread(HANDLE thread)
{
    auto* object = ObjectAs<ThreadObject>(thread);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lock(object->mutex);
    const DWORD previous = object->suspendCount;
    if (object->suspendCount > 0) {
        --object->suspendCount;
    }
    object->changed.notify_all();
    return previous;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode)
{
    auto* object = ObjectAs<ThreadObject>(thread);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(object->mutex);
        if (object->finished) {
            return TRUE;
        }
        object->terminateCode = exitCode;
        object->terminate.store(true);
        object->changed.notify_all();
    }
    const auto wakeWait = [object] {
        if (LONG* word = object->waitingOn.load()) {
            Futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
        }
    };
    wakeWait();
    WakeSleepers();
    // A Windows thread stops without running any more of its code. Here the
    // thread unwinds from its next wait or sleep, running destructors on
    // the way; the caller gets the thread back only once that is over (or
    // after a bound, for a thread that reaches no wait), so that nothing it
    // destroys next is touched by the unwinding.
    // A wake that reached the condition variable between the thread's last
    // look at `terminate` and its wait found nobody to wake: it is sent
    // again while the thread has not ended.
    if (object != CurrentThreadObject()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTerminateSettleMs);
        std::unique_lock<std::mutex> lock(object->mutex);
        while (!object->finished && std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            wakeWait();
            lock.lock();
            object->changed.wait_for(lock, std::chrono::milliseconds(kTerminateRewakeMs),
                                     [object] { return object->finished; });
        }
    }
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto* object = ObjectAs<ThreadObject>(thread);
    if (object == nullptr || exitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(object->mutex);
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    if (t_thread.id == 0) {
        t_thread.id = g_nextThreadId.fetch_add(1);
    }
    return t_thread.id;
}

DWORD GetThreadId(HANDLE thread)
{
    auto* object = ObjectAs<ThreadObject>(thread);
    return object != nullptr ? object->id : 0;
}

HANDLE GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    TerminationPoint();
    HandleObject* object = ObjectFromHandle(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const DWORD result = object->Wait(milliseconds);
    TerminationPoint();
    return result;
}

BOOL CloseHandle(HANDLE handle)
{
    HandleObject* object = ObjectFromHandle(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Release();
    return TRUE;
}

// ---- time ------------------------------------------------------------------

void Sleep(DWORD milliseconds)
{
    TerminationPoint();
    SleepUnlessTerminated(milliseconds);
    TerminationPoint();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (count == nullptr) {
        return FALSE;
    }
    count->QuadPart = static_cast<LONGLONG>(CurrentClock().MonotonicNanoseconds() / 100);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr) {
        return FALSE;
    }
    frequency->QuadPart = 10000000;
    return TRUE;
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG GetTickCount64()
{
    return CurrentClock().MonotonicNanoseconds() / 1000000ull;
}
