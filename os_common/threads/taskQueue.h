// The queue of tasks handed to the task pool. Holds pointers only; the
// tasks belong to whoever pushed them.
#pragma once

#include "os_common/threads/safeQueueBase.h"
#include "os_common/threads/taskInterface.h"

class TaskQueue : public SafeQueueBase<CommonMutex, CommonConditionVariable, TaskInterface> {
public:
    ~TaskQueue() override = default;
    // The checked push stands in for PushBack.
    void PushBack(TaskInterface* task) override;
    // A null task raises QueueException and leaves the queue unchanged.
    virtual void Push(TaskInterface* task);
};
