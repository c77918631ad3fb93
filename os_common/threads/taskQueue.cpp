/*
 * Routes both pushes through one null check, so a null task never reaches the base queue.
 */
#include "os_common/threads/taskQueue.h"

void TaskQueue::PushBack(TaskInterface* task)
{
    Push(task);
}

void TaskQueue::Push(TaskInterface* task)
{
    if (task == nullptr) {
        VELA_THROW_DETAIL(QueueException, "Invalid NULL pointer to task");
    }
    SafeQueueBase<CommonMutex, CommonConditionVariable, TaskInterface>::PushBack(task);
}
