// A selection XML from outside: reading either succeeds or fails with one of
// the handler's exceptions; selecting only ever picks known candidates.
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/selectionXmlHandler.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    VelaComponent::SelectionXmlHandler selection;
    try {
        selection.Parse(text.c_str());
    } catch (const RuntimeExceptionBase&) {
        return 0;
    }

    // The candidates carry the device ids of the seed documents
    // (tests/os_common/xml/data/selection), so seeds reach the selection.
    VelaTest::ScriptedStorageApi hw;
    hw.AddDevice("CTRL-1", "", &hal::StorageApiInterface::CtrlAttrNameType);
    hw.AddDevice("DISK-A", "CTRL-1", &hal::StorageApiInterface::PhysicalDriveAttrNameType);
    hw.AddDevice("SEP-1", "CTRL-1", &hal::StorageApiInterface::SEPAttrNameType);
    hal::FlashDevice::Ctrl ctrl("CTRL-1", &hw);
    hal::FlashDevice::Disk disk("DISK-A", &hw);
    hal::FlashDevice::SEP sep("SEP-1", &hw);
    selection.AddCandidate(&ctrl);
    selection.AddCandidate(&disk);
    selection.AddCandidate(&sep);

    hal::DeviceSet selected;
    try {
        selection.SelectDevices(selected);
    } catch (const RuntimeExceptionBase&) {
    }
    for (hal::DeviceBase* device : selected) {
        if (device != &ctrl && device != &disk && device != &sep) {
            std::abort();
        }
    }
    selection.GetUserOptions();
    return 0;
}
