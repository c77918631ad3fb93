// Process-wide objects of the layer that its threads may still use while the
// process exits or the library unloads.
#pragma once

#include <new>

namespace platform {

// The one T, built in static storage on first use and never destroyed.
template <typename T>
T& Everlasting()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = new (storage) T;
    return *object;
}

} // namespace platform
