#include "os_common/installer/hardwareInterface.h"

#include <mutex>

namespace VelaComponent {

namespace {

std::mutex g_mutex;
hal::StorageApiInterface* g_interface = nullptr;
HardwareInterface::Factory g_testFactory;

// The storage-library adapter is not part of this build yet, so the
// component cannot reach any hardware.
hal::StorageApiInterface* CreateLibraryInterface()
{
    VELA_THROW_DETAIL(HardwareInterface::NoHardwareInterfaceException,
                      "The storage library adapter is not part of this build");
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
        hal::StorageApiInterface* created = g_testFactory ? g_testFactory() : CreateLibraryInterface();
        if (created == nullptr) {
            VELA_THROW_DETAIL(NoHardwareInterfaceException, "The hardware interface factory made none");
        }
        g_interface = created;
    }
    return g_interface;
}

void HardwareInterface::Destroy()
{
    hal::StorageApiInterface* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        doomed = g_interface;
        g_interface = nullptr;
    }
    delete doomed;
}

void HardwareInterface::SetFactoryForTesting(Factory factory)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_testFactory = std::move(factory);
}

} // namespace VelaComponent
