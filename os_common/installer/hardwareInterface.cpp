/*
 * Holds the process-wide hardware interface behind one mutex. Create makes it once, from the test
 * factory if one is set and otherwise from the storage library adapter. It records which kind it
 * made, so Destroy can release it the matching way. Get only reads the pointer and never creates
 * one.
 */
#include "os_common/installer/hardwareInterface.h"

#include "os_common/flash/backgroundActivityControl.h"
#include "os_common/hal/storageApiExtension.h"
#include "os_common/hal/storageApiKivo.h"

#include <mutex>

namespace VelaComponent {

namespace {

std::mutex g_mutex;
hal::StorageApiInterface* g_interface = nullptr;
// The interface is the storage library adapter's process-wide object (owned
// by its cache class), not one a test factory made.
bool g_libraryInterface = false;
HardwareInterface::Factory g_testFactory;

using LibraryInterface = hal::StorageApiExtension<hal::StorageApiKivo>;

// The storage library adapter behind its attribute cache.
hal::StorageApiInterface* CreateLibraryInterface()
{
    return LibraryInterface::CreateInstance();
}

} // namespace

hal::StorageApiInterface* HardwareInterface::Get()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_interface;
}

hal::StorageApiInterface* HardwareInterface::Create()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_interface == nullptr) {
        // The kind is fixed at creation, so a factory set later does not change how the existing
        // interface is released.
        const bool library = !g_testFactory;
        hal::StorageApiInterface* created = library ? CreateLibraryInterface() : g_testFactory();
        if (created == nullptr) {
            // When the factory returns null, g_interface stays null and a later Create tries
            // again.
            VELA_THROW_DETAIL(NoHardwareInterfaceException, "The hardware interface factory made none");
        }
        g_interface = created;
        g_libraryInterface = library;
    }
    return g_interface;
}

void HardwareInterface::Destroy()
{
    hal::StorageApiInterface* doomed = nullptr;
    bool library = false;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        // The state is taken and cleared under the lock, and the interface is released outside it.
        doomed = g_interface;
        library = g_libraryInterface;
        g_interface = nullptr;
        g_libraryInterface = false;
    }
    if (library) {
        // The library's object belongs to its cache class, so it is released through
        // DestroyInstance rather than deleted.
        LibraryInterface::DestroyInstance();
    } else {
        delete doomed;
    }
    // The paused-controller list names devices of the interface just released, so it is cleared
    // with it.
    BackgroundActivityControl::ForgetControllersLeftPaused();
}

void HardwareInterface::SetFactoryForTesting(Factory factory)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_testFactory = std::move(factory);
}

} // namespace VelaComponent
