// Kernel objects behind HANDLE values. Every handle the layer hands out
// points at a HandleObject; CloseHandle drops one reference.
#pragma once

#include "platform/win_types.h"

#include <atomic>

namespace platform {

// The layer keeps the set of live objects, so a stale or doubled handle
// (one whose object is gone) reads as invalid instead of reaching freed
// memory.
class HandleObject {
public:
    HandleObject();
    virtual ~HandleObject();
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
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

// The object behind a handle, or null for null, INVALID_HANDLE_VALUE, pseudo
// handles and values that name no live object.
HandleObject* ObjectFromHandle(HANDLE handle);

template <typename T>
T* ObjectAs(HANDLE handle)
{
    return dynamic_cast<T*>(ObjectFromHandle(handle));
}

} // namespace platform
