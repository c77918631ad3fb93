// Kernel objects behind HANDLE values. Every handle the layer hands out
// points at a HandleObject; CloseHandle drops one reference.
#pragma once

#include "platform/win_types.h"

#include <atomic>

namespace platform {

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Waits for the object to be signalled; returns a WAIT_* code.
    virtual DWORD Wait(DWORD milliseconds);
    void AddRef() { refs_.fetch_add(1); }
    void Release()
    {
        if (refs_.fetch_sub(1) == 1) {
            delete this;
        }
    }

private:
    std::atomic<int> refs_{1};
};

// The object behind a handle, or null for null and INVALID_HANDLE_VALUE.
HandleObject* ObjectFromHandle(HANDLE handle);

template <typename T>
T* ObjectAs(HANDLE handle)
{
    return dynamic_cast<T*>(ObjectFromHandle(handle));
}

} // namespace platform
