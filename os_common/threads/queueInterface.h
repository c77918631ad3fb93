// First-in first-out list of pointers; the list does not own what it holds.
#pragma once

#include "os_common/threads/nonCopyable.h"

#include <cstdint>
#include <list>

template <typename T>
class QueueInterface : public VelaComponent::NonCopyable {
public:
    ~QueueInterface() override = default;

    virtual void PushBack(T* item) { list_.push_back(item); }

    // The front entry, or null when the list is empty.
    virtual T* PopFront()
    {
        if (list_.empty()) {
            return nullptr;
        }
        T* item = list_.front();
        list_.pop_front();
        return item;
    }

    virtual uint32_t Size() { return static_cast<uint32_t>(list_.size()); }
    virtual bool IsEmpty() { return list_.empty(); }
    virtual void Clear() { list_.clear(); }

protected:
    std::list<T*> list_;
};
