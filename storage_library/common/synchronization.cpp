#include "storage_library/common/synchronization.h"

namespace Common {
namespace Synchronization {

ProcessMutex::ProcessMutex() : section_(new CRITICAL_SECTION)
{
    InitializeCriticalSection(section_);
}

ProcessMutex::~ProcessMutex()
{
    DeleteCriticalSection(section_);
    delete section_;
}

void ProcessMutex::lock()
{
    EnterCriticalSection(section_);
}

void ProcessMutex::unlock()
{
    LeaveCriticalSection(section_);
}

RecursiveProcessMutex::RecursiveProcessMutex() : section_(new CRITICAL_SECTION), depth_(0)
{
    InitializeCriticalSection(section_);
}

RecursiveProcessMutex::~RecursiveProcessMutex()
{
    DeleteCriticalSection(section_);
    delete section_;
}

void RecursiveProcessMutex::lock()
{
    EnterCriticalSection(section_);
    ++depth_;
    if (depth_ > 1) {
        LeaveCriticalSection(section_);
    }
}

void RecursiveProcessMutex::unlock()
{
    const uint64_t before = depth_;
    --depth_;
    if (before == 1) {
        LeaveCriticalSection(section_);
    }
}

Thread::Thread(Threadable* threadable) : block_(new Block{nullptr, 0})
{
    block_->handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Thread::run, threadable, 0, &block_->id));
}

Thread::~Thread()
{
    detach();
}

unsigned Thread::id() const
{
    return block_ != nullptr ? block_->id : 0;
}

unsigned Thread::run(void* raw)
{
    Threadable* threadable = static_cast<Threadable*>(raw);
    (*threadable)();
    threadable->afterRun();
    return 0;
}

void Thread::join()
{
    if (block_ == nullptr) {
        return;
    }
    if (block_->handle != nullptr) {
        WaitForSingleObject(block_->handle, INFINITE);
        CloseHandle(block_->handle);
    }
    delete block_;
    block_ = nullptr;
}

void Thread::detach()
{
    if (block_ == nullptr) {
        return;
    }
    if (block_->handle != nullptr) {
        CloseHandle(block_->handle);
    }
    delete block_;
    block_ = nullptr;
}

ThreadGroup::~ThreadGroup()
{
    for (list<Thread*>::iterator it = threads_.begin(); it != threads_.end(); ++it) {
        if (!owns(*it)) {
            (*it)->detach();
            delete *it;
        }
    }
    threads_.clear();
    deleteCreated();
}

Thread* ThreadGroup::create(Threadable* body)
{
    Thread* thread = new Thread(body);
    created_.push_back(thread);
    add(thread);
    return thread;
}

bool ThreadGroup::owns(const Thread* thread) const
{
    for (list<Thread*>::const_iterator it = created_.begin(); it != created_.end(); ++it) {
        if (*it == thread) {
            return true;
        }
    }
    return false;
}

namespace {

// Waits for the thread to end, also on a thread asked to stop. Such a
// thread leaves its next wait by unwinding, unless it is unwinding already
// or handling that stop: a stop met here is handled by waiting all the
// same; the thread stops at its next wait.
void joinThroughStop(Thread& thread)
{
    try {
        thread.join();
    } catch (const platform::ThreadTerminated&) {
        thread.join();
    }
}

} // namespace

void ThreadGroup::deleteCreated()
{
    for (list<Thread*>::iterator it = created_.begin(); it != created_.end(); ++it) {
        joinThroughStop(**it);
        delete *it;
    }
    created_.clear();
}

void ThreadGroup::add(Thread* thread)
{
    // Entries of the same thread are unlinked; the same object is never
    // listed twice, so the destructor deletes each thread once.
    if (thread != nullptr) {
        const unsigned id = thread->id();
        for (list<Thread*>::iterator it = threads_.begin(); it != threads_.end();) {
            if (*it == thread || (id != 0 && (*it)->joinable() && (*it)->id() == id)) {
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    threads_.push_back(thread);
}

void ThreadGroup::joinAll()
{
    for (list<Thread*>::iterator it = threads_.begin(); it != threads_.end(); ++it) {
        (*it)->join();
    }
}

void ThreadGroup::clear()
{
    threads_.clear();
    deleteCreated();
}

} // namespace Synchronization
} // namespace Common
