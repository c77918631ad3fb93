// Runs the tasks of a queue on a fixed number of worker threads and
// supervises them from the calling thread: a worker whose task's heartbeat
// has not moved for longer than the task's time-out is killed and replaced.
#pragma once

#include "os_common/threads/nonCopyable.h"
#include "os_common/threads/synchronization.h"
#include "os_common/threads/taskQueue.h"
#include "os_common/threads/taskWorker.h"
#include "os_common/timing/commonTime.h"
#include "platform/windows.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace TaskPoolDetail {

// Workers given up on while their thread may still run: a killed worker
// unwinds on its own thread and may still read its own object, and a dead
// one is never joined. They are kept, reachable, for the life of the process.
inline void KeepAbandoned(void* worker)
{
    static CommonMutex* mutex = new CommonMutex;
    static std::vector<void*>* abandoned = new std::vector<void*>;
    VELA_SYNCHRONIZED_NOTHROW(mutex)
    {
        try {
            abandoned->push_back(worker);
        } catch (const std::exception&) {
        }
    }
}

} // namespace TaskPoolDetail

template <typename Thread>
class TaskPool : public VelaComponent::NonCopyable {
public:
    typedef TaskWorker<Thread> Worker;

    VELA_EXCEPTION_CLASS(InvalidNullTaskQueueException, RuntimeExceptionBase, "Task queue NULL");
    VELA_EXCEPTION_CLASS(FailedAllocateTaskWorkerException, RuntimeExceptionBase,
                         "Failed to allocate memory for task workers");

    // Milliseconds between two supervision cycles.
    static constexpr DWORD kSupervisionIntervalMs = 2000;

    TaskPool(int32_t workerCount, bool killHungWorkers)
        : queue_(nullptr), workerCount_(workerCount), kill_(killHungWorkers)
    {
    }
    ~TaskPool() override = default;

    // Runs every task of the queue; true when no worker timed out or died.
    virtual bool Run(TaskQueue* queue)
    {
        if (queue == nullptr) {
            VELA_THROW(InvalidNullTaskQueueException);
        }
        queue_ = queue;
        if (queue_->IsEmpty()) {
            queue_ = nullptr;
            return true;
        }
        std::vector<Slot> slots(workerCount_ > 0 ? static_cast<size_t>(workerCount_) : 0);
        for (Slot& slot : slots) {
            slot.worker = new (std::nothrow) Worker(queue_);
            if (slot.worker == nullptr) {
                DestroyAfterFailure(slots);
                queue_ = nullptr;
                VELA_THROW(FailedAllocateTaskWorkerException);
            }
        }
        bool result = true;
        try {
            for (Slot& slot : slots) {
                slot.worker->Start();
                slot.started = true;
            }
            result = Supervise(slots);
            for (Slot& slot : slots) {
                JoinWorker(slot);
            }
            for (Slot& slot : slots) {
                DestroyWorker(slot);
            }
        } catch (...) {
            DestroyAfterFailure(slots);
            queue_ = nullptr;
            throw;
        }
        queue_ = nullptr;
        return result;
    }

    TaskQueue* GetQueue() const { return queue_; }
    int32_t GetWorkerCount() const { return workerCount_; }
    bool GetKillFlag() const { return kill_; }

private:
    struct Slot {
        Worker* worker = nullptr;
        bool started = false;
        int64_t lastCount = 0;
        double stalledSeconds = 0.0;
        TaskInterface* taskNow = nullptr;
        TaskInterface* taskBefore = nullptr;
    };

    bool Supervise(std::vector<Slot>& slots)
    {
        bool result = true;
        for (;;) {
            const HighResolutionTime before = ReadHighResolutionClock();
            Sleep(kSupervisionIntervalMs);
            const HighResolutionTime after = ReadHighResolutionClock();
            const double cycle = std::trunc(ElapsedSeconds(before, after) * 1000000000.0) / 1000000000.0;

            for (Slot& slot : slots) {
                bool replace = slot.worker == nullptr;
                if (!replace) {
                    Worker* worker = slot.worker;
                    VELA_SYNCHRONIZED(worker)
                    {
                        slot.taskBefore = slot.taskNow;
                        switch (worker->GetState()) {
                        case Worker::TimedOut:
                            result = false;
                            VELA_SYNCHRONIZED_NOTHROW(queue_)
                            {
                                KillWorker(worker);
                            }
                            replace = true;
                            break;
                        case Worker::Dead:
                            result = false;
                            replace = true;
                            break;
                        case Worker::Busy:
                            Observe(slot, worker, cycle);
                            break;
                        default:
                            break;
                        }
                    }
                }
                if (replace) {
                    ReplaceWorker(slot);
                }
            }

            bool finished = true;
            for (Slot& slot : slots) {
                int32_t state = 0;
                if (slot.worker != nullptr) {
                    VELA_SYNCHRONIZED(slot.worker)
                    {
                        state = slot.worker->GetState();
                    }
                }
                // A worker that died after its slot was examined is handled
                // (counted and replaced) in the next cycle.
                if ((state & (Worker::Exited | Worker::Joined)) == 0) {
                    finished = false;
                }
            }
            if (finished) {
                return result;
            }
        }
    }

    // Heartbeat check of a busy worker; the caller holds the worker's lock.
    void Observe(Slot& slot, Worker* worker, double cycle)
    {
        TaskInterface* task = worker->GetTask();
        slot.taskNow = task;
        if (task == nullptr) {
            return;
        }
        // The time-out first: a beat that changes it changes the count too,
        // so a count that has not moved comes with the time-out that held
        // since the last beat, never with one a beat set after the count.
        const double limit = task->GetTimeout();
        const int64_t count = task->GetCounter();
        if (slot.taskNow == slot.taskBefore && count == slot.lastCount) {
            if (limit > 0 && slot.stalledSeconds > limit && kill_) {
                worker->SetState(Worker::TimedOut);
            }
            slot.stalledSeconds += cycle;
        } else {
            slot.lastCount = count;
            slot.stalledSeconds = 0.0;
        }
    }

    // The caller holds the worker's lock and the queue's lock.
    void KillWorker(Worker* worker)
    {
        std::string line = "Thread " + std::to_string(worker->GetThread().GetThreadId());
        if (TaskInterface* task = worker->GetTask()) {
            line += " @ " + task->GetMessage();
        }
        line += " Timed Out; Killing...\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        worker->GetThread().Kill();
        worker->SetState(Worker::Dead);
    }

    void ReplaceWorker(Slot& slot)
    {
        DestroyWorker(slot);
        slot = Slot();
        slot.worker = new (std::nothrow) Worker(queue_);
        if (slot.worker == nullptr) {
            VELA_THROW(FailedAllocateTaskWorkerException);
        }
        slot.worker->Start();
        slot.started = true;
    }

    void JoinWorker(Slot& slot)
    {
        if (slot.worker == nullptr) {
            return;
        }
        int32_t state = 0;
        VELA_SYNCHRONIZED(slot.worker)
        {
            state = slot.worker->GetState();
        }
        if (state == Worker::Joined || state == Worker::Dead) {
            return;
        }
        try {
            slot.worker->GetThread().Join();
            VELA_SYNCHRONIZED(slot.worker)
            {
                slot.worker->SetState(Worker::Joined);
            }
        } catch (const std::exception&) {
        }
    }

    // A dead worker is abandoned, any other destroyed.
    void DestroyWorker(Slot& slot)
    {
        if (slot.worker == nullptr) {
            return;
        }
        int32_t state = 0;
        VELA_SYNCHRONIZED_NOTHROW(slot.worker)
        {
            state = slot.worker->GetState();
        }
        if (state == Worker::Dead) {
            TaskPoolDetail::KeepAbandoned(slot.worker);
        } else {
            delete slot.worker;
        }
        slot.worker = nullptr;
    }

    // Clean-up when the run fails part way: a worker whose thread may still
    // run is told to take no further task and is abandoned, not destroyed
    // under its thread.
    void DestroyAfterFailure(std::vector<Slot>& slots)
    {
        for (Slot& slot : slots) {
            Worker* worker = slot.worker;
            if (worker == nullptr) {
                continue;
            }
            slot.worker = nullptr;
            if (!slot.started) {
                delete worker;
                continue;
            }
            int32_t state = 0;
            VELA_SYNCHRONIZED_NOTHROW(worker)
            {
                state = worker->GetState();
                if (state == Worker::Busy || state == Worker::Idle) {
                    worker->SetState(Worker::TimedOut);
                }
            }
            if (state == Worker::Exited) {
                try {
                    worker->GetThread().Join();
                    state = Worker::Joined;
                } catch (const std::exception&) {
                }
            }
            if (state == Worker::Joined) {
                delete worker;
            } else {
                TaskPoolDetail::KeepAbandoned(worker);
            }
        }
    }

    TaskQueue* queue_;
    int32_t workerCount_;
    bool kill_;
};
