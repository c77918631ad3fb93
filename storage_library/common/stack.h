// The library's holder of values that are taken out in the order they were
// put in: pushed at the back, read and popped at the front (the mirror-group
// discovery collects drive numbers per mirror set this way).
#pragma once

#include "storage_library/common/list.h"

#include <cstddef>

namespace Common {

template <class T>
class stack {
public:
    void push(const T& value) { items_.push_back(value); }
    // The oldest value; the caller tests empty first.
    T& front() { return items_.front(); }
    const T& front() const { return items_.front(); }
    // Removes the oldest value; nothing when empty.
    void pop()
    {
        if (!items_.empty()) {
            items_.erase(items_.begin());
        }
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    void clear() { items_.clear(); }

private:
    list<T> items_;
};

} // namespace Common
