// Queue whose operations run under its own lock, with a blocking pop.
#pragma once

#include "os_common/threads/queueInterface.h"
#include "os_common/threads/synchronization.h"

#include <exception>

// Each QueueInterface operation runs under the queue's own lock. PushBack and WaitPop share
// condition_, so a consumer blocked on an empty queue resumes when an entry arrives. Lock or list
// failures surface as QueueException carrying the original message.
template <typename Mutex, typename ConditionVariable, typename T>
class SafeQueueBase : public SynchronizableBase<Mutex>, public QueueInterface<T> {
public:
    VELA_EXCEPTION_CLASS(QueueException, RuntimeExceptionBase, "Error accessing task queue");

    ~SafeQueueBase() override = default;

    // Appends and wakes every thread waiting in WaitPop.
    void PushBack(T* item) override
    {
        try {
            VELA_SYNCHRONIZED(this)
            {
                QueueInterface<T>::PushBack(item);
                // Notified while the lock is still held, so a waiter cannot miss the signal
                // between its empty check and its Wait.
                condition_.NotifyAll();
            }
        } catch (const std::exception& e) {
            // Any std::exception from locking or the list is raised again as QueueException with
            // its what() text.
            VELA_THROW_DETAIL(QueueException, e.what());
        }
    }

    // Never waits: null when the queue is empty.
    T* PopFront() override
    {
        T* item = nullptr;
        try {
            VELA_SYNCHRONIZED(this)
            {
                item = QueueInterface<T>::PopFront();
            }
        } catch (const std::exception& e) {
            VELA_THROW_DETAIL(QueueException, e.what());
        }
        return item;
    }

    uint32_t Size() override
    {
        uint32_t size = 0;
        try {
            VELA_SYNCHRONIZED(this)
            {
                size = QueueInterface<T>::Size();
            }
        } catch (const std::exception& e) {
            VELA_THROW_DETAIL(QueueException, e.what());
        }
        return size;
    }

    bool IsEmpty() override
    {
        bool empty = true;
        try {
            VELA_SYNCHRONIZED(this)
            {
                empty = QueueInterface<T>::IsEmpty();
            }
        } catch (const std::exception& e) {
            VELA_THROW_DETAIL(QueueException, e.what());
        }
        return empty;
    }

    void Clear() override
    {
        try {
            VELA_SYNCHRONIZED(this)
            {
                QueueInterface<T>::Clear();
            }
        } catch (const std::exception& e) {
            VELA_THROW_DETAIL(QueueException, e.what());
        }
    }

    // Waits until the queue has an entry, then takes the front one.
    virtual T* WaitPop()
    {
        T* item = nullptr;
        try {
            VELA_SYNCHRONIZED(this)
            {
                while (QueueInterface<T>::IsEmpty()) {
                    // The loop checks again after each wake, because NotifyAll wakes every waiter
                    // and only the first to relock finds the entry.
                    condition_.Wait(&this->mutex_);
                }
                // The list is not empty here, so null comes back only when a null pointer was
                // queued.
                item = QueueInterface<T>::PopFront();
            }
        } catch (const std::exception& e) {
            VELA_THROW_DETAIL(QueueException, e.what());
        }
        return item;
    }

private:
    // Shared by PushBack, which signals, and WaitPop, which waits.
    ConditionVariable condition_;
};
