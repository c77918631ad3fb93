// One worker thread of the task pool: takes tasks from the queue's front
// until the queue is empty or the pool stops it.
#pragma once

#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronization.h"
#include "os_common/threads/taskQueue.h"
#include "platform/windows.h"

#include <cstdint>
#include <cstdio>
#include <exception>

// Thread must offer Create, Join, Kill and GetThreadId. The worker has to outlive its thread,
// since ThreadProcedure keeps reading and locking it until it returns.
template <typename Thread>
class TaskWorker : public VelaComponent::NonCopyable, public SynchronizableBase<CommonMutex> {
public:
    VELA_EXCEPTION_CLASS(InvalidNullQueueException, RuntimeExceptionBase, "NULL pointer for queue of tasks");

    // Worker states; single values, tested as bit masks.
    enum State : int32_t {
        Busy = 1,
        Idle = 2,
        Exited = 4,
        Joined = 8,
        TimedOut = 16,
        Dead = 32,
    };

    // A new worker is Idle with no task; no thread exists until Start creates one.
    explicit TaskWorker(TaskQueue* queue) : queue_(queue), task_(nullptr), state_(Idle) {}
    // Neither waits for nor ends the thread.
    ~TaskWorker() override = default;

    void Start()
    {
        if (queue_ == nullptr) {
            VELA_THROW_DETAIL(InvalidNullQueueException, "Tried to start worker without a queue");
        }
        // Set before the thread exists because RunTasks takes tasks only while the state is Idle;
        // the pool's failure clean-up sets TimedOut to stop that loop.
        state_ = Idle;
        thread_.Create(&TaskWorker::ThreadProcedure, this);
    }

    // The accessors below expect the caller to hold the worker's lock.
    int32_t GetState() const { return state_; }
    void SetState(int32_t state) { state_ = state; }
    TaskInterface* GetTask() const { return task_; }
    TaskQueue* GetQueue() const { return queue_; }
    Thread& GetThread() { return thread_; }

    // Ends in Exited after a normal run and in Dead when an exception escapes the task loop, and
    // leaves the state alone when the pool kills the thread; every return gives 0.
    static unsigned ThreadProcedure(void* argument)
    {
        auto* worker = static_cast<TaskWorker*>(argument);
        if (worker == nullptr) {
            return 0;
        }
        try {
            if (worker->queue_ == nullptr) {
                VELA_SYNCHRONIZED(worker)
                {
                    worker->state_ = Exited;
                }
                return 0;
            }
            try {
                worker->RunTasks();
            } catch (const std::exception& e) {
                VELA_SYNCHRONIZED(worker)
                {
                    worker->state_ = Dead;
                }
                std::fprintf(stderr, "Tasks should not throw exceptions\n!%s\n", e.what());
                std::fflush(stderr);
            }
            VELA_SYNCHRONIZED(worker)
            {
                // Dead and Joined stay; any other state, TimedOut included, becomes Exited, which
                // the pool's supervision counts as finished.
                if (worker->state_ != Joined && worker->state_ != Dead) {
                    worker->state_ = Exited;
                }
            }
        } catch (const platform::ThreadTerminated&) {
            // Killed by the pool: unwind without touching the worker again.
            throw;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Thread died: %s\n", e.what());
            std::fflush(stderr);
            // MarkDead swallows a failure of its own lock, so nothing leaves the procedure from
            // here.
            MarkDead(worker);
        } catch (...) {
            std::fprintf(stderr, "Thread died without any explanation\n");
            std::fflush(stderr);
            MarkDead(worker);
        }
        return 0;
    }

private:
    static void MarkDead(TaskWorker* worker)
    {
        try {
            VELA_SYNCHRONIZED(worker)
            {
                worker->state_ = Dead;
            }
        } catch (const std::exception&) {
        }
    }

    // Runs one task per pass while the state is Idle between tasks; a null from PopFront or a
    // state changed by the pool ends the loop.
    void RunTasks()
    {
        for (;;) {
            platform::TerminationPoint();
            bool idle = false;
            VELA_SYNCHRONIZED(this)
            {
                idle = state_ == Idle;
            }
            if (!idle) {
                break;
            }
            TaskInterface* next = queue_->PopFront();
            VELA_SYNCHRONIZED(this)
            {
                // Set under the lock because the pool's Observe and KillWorker read task_ while
                // holding this worker's lock.
                task_ = next;
            }
            if (next == nullptr) {
                break;
            }
            bool busy = false;
            VELA_SYNCHRONIZED(this)
            {
                // Busy only from Idle, so a TimedOut the pool set since the last check survives
                // and the task is skipped.
                if (state_ == Idle) {
                    state_ = Busy;
                }
                // Each run starts its count at 0; the pool treats a changed task pointer or count
                // as progress and restarts the stall time.
                next->ResetCounter();
            }
            VELA_SYNCHRONIZED(this)
            {
                busy = state_ == Busy;
            }
            if (busy) {
                try {
                    // Exceptions not derived from std::exception pass on to ThreadProcedure's
                    // catch-all, which marks the worker Dead.
                    next->Run();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "Tasks should not throw exceptions\n!%s\n", e.what());
                    std::fflush(stderr);
                }
                try {
                    next->Beat();
                } catch (const std::exception&) {
                    std::fprintf(stderr, "WARNING: Failed to beat heart of worker\n");
                    std::fflush(stderr);
                }
            }
            // A worker killed while its task ran stops here.
            platform::TerminationPoint();
            VELA_SYNCHRONIZED(this)
            {
                task_ = nullptr;
                // Back to Idle only from Busy, so a state the pool set during the run ends the
                // loop at the next check.
                if (state_ == Busy) {
                    state_ = Idle;
                }
            }
        }
    }

    TaskQueue* queue_;
    // Null between tasks; the pool reads it to check the heartbeat and to name the task when
    // killing.
    TaskInterface* task_;
    int32_t state_;
    Thread thread_;
};
