// The library's mutexes, scoped lock and threads, on the operating system's
// critical sections and C runtime threads.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/nonCopyable.h"

#include "platform/windows.h"

#include <cstdint>

namespace Common {
namespace Synchronization {

// A critical section. The owning thread may enter again and must leave as
// often as it entered.
class ProcessMutex : public NonCopyable {
public:
    ProcessMutex();
    ~ProcessMutex() override;
    void lock();
    void unlock();

private:
    CRITICAL_SECTION* section_;
};

// A critical section held once by the owner however deep the nesting; the
// depth is touched only while the section is held.
class RecursiveProcessMutex : public NonCopyable {
public:
    RecursiveProcessMutex();
    ~RecursiveProcessMutex() override;
    void lock();
    void unlock();

private:
    CRITICAL_SECTION* section_;
    uint64_t depth_;
};

template <class M>
class ScopedMutexLock : public NonCopyable {
public:
    explicit ScopedMutexLock(M& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~ScopedMutexLock() override { mutex_.unlock(); }

private:
    M& mutex_;
};

// The body of a thread.
class Threadable {
public:
    virtual ~Threadable() = default;
    virtual void operator()() = 0;
    // Called on the thread after the work returned.
    virtual void afterRun() {}
};

// One started thread. It does not own its threadable.
class Thread {
public:
    // Starts the thread at once.
    explicit Thread(Threadable* threadable);
    // A thread neither joined nor detached is detached.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits for the thread to end and releases it.
    void join();
    // Releases the thread without waiting; it runs on.
    void detach();

    bool joinable() const { return block_ != nullptr; }
    // The thread identifier; 0 once joined or detached.
    unsigned id() const;

    static unsigned run(void* threadable);

private:
    struct Block {
        HANDLE handle;
        unsigned id;
    };
    Block* block_;
};

// Threads started by one owner, joined together.
class ThreadGroup {
public:
    ThreadGroup() = default;
    // Waits for the threads it created and deletes them; detaches and
    // deletes the added threads still listed.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts a thread on the body and appends it. The group owns the thread:
    // it is deleted by clear or by the group's destruction, never by the
    // caller, and both first wait for it to end, however the owner's scope
    // is left (a return, an exception, a stop of the owner's thread): the
    // body, and what it uses, may go once the group is cleared or gone.
    Thread* create(Threadable* body);
    // Appends the thread after unlinking entries of the same thread.
    void add(Thread* thread);
    // Joins every listed thread in order; the entries stay.
    void joinAll();
    // Unlinks every entry; added threads stay with the caller, created ones
    // are waited for and deleted.
    void clear();
    std::size_t size() const { return threads_.size(); }

private:
    bool owns(const Thread* thread) const;
    void deleteCreated();

    list<Thread*> threads_;
    list<Thread*> created_;
};

} // namespace Synchronization
} // namespace Common
