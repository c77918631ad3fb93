// The process-wide hardware interface of the component: created by the first
// inventory, destroyed at process detach after the component's main object.
//
// The interface is the attribute cache around the storage-library adapter.
// A build without the adapter has no interface to create: creation then
// raises NoHardwareInterfaceException and the inventory fails with it.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/hal/storageApiInterface.h"

#include <functional>

namespace VelaComponent {

class HardwareInterface {
public:
    VELA_EXCEPTION_CLASS(NoHardwareInterfaceException, RuntimeExceptionBase,
                         "No hardware interface can be created");

    // Makes a new interface and returns it (never null; raises instead).
    using Factory = std::function<hal::StorageApiInterface*()>;

    // The interface, or null before the first Create.
    static hal::StorageApiInterface* Get();
    // The interface, created on first use.
    static hal::StorageApiInterface* Create();
    // Deletes the interface (if any) and forgets it, with the process-wide
    // state that names its devices (the controllers left paused).
    static void Destroy();

    // Test programs only: the next Create makes the interface with this
    // factory instead of starting the storage library. An empty factory
    // puts the library back.
    static void SetFactoryForTesting(Factory factory);
};

} // namespace VelaComponent
