// TASK.xml from outside: reading either succeeds or fails with one of the
// handler's exceptions, and the restriction is evaluated against devices of
// each kind without crashing or looping.
#include "fixtures/scriptedStorageApi.h"
#include "os_common/flash/filter/restrictionFilter.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/taskXmlHandler.h"

#include <cstdint>
#include <string>

// Parses the input as a task document, asks whether it is online capable, then runs the
// restriction filter over a controller, a disk and a SEP built on a scripted storage API.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The copy gives Parse a terminated string; the fuzz bytes carry no terminator of their own.
    const std::string text(reinterpret_cast<const char*>(data), size);
    VelaComponent::TaskXmlHandler task;
    try {
        task.Parse(text.c_str());
    } catch (const RuntimeExceptionBase&) {
        return 0;
    }
    task.IsOnlineCapable();

    VelaTest::ScriptedStorageApi hw;
    hw.AddDevice("ctrl", "", &hal::StorageApiInterface::CtrlAttrNameType);
    hw.SetAttribute("ctrl", &hal::StorageApiInterface::CtrlAttrFirmware, "1.2");
    hw.AddDevice("disk", "ctrl", &hal::StorageApiInterface::PhysicalDriveAttrNameType);
    hw.SetAttribute("disk", &hal::StorageApiInterface::PhysicalDriveAttrFirmware, "ZVD3");
    hw.SetValue("disk", &hal::StorageApiInterface::PhysicalDriveAttrVendor,
                &hal::StorageApiInterface::PhysicalDriveAttrVendorValueZV);
    hal::FlashDevice::Ctrl ctrl("ctrl", &hw);
    hal::FlashDevice::Disk disk("disk", &hw);
    // "sep" was never added to the scripted API, so this device is looked up under an id the API
    // does not know.
    hal::FlashDevice::SEP sep("sep", &hw);

    VelaComponent::RestrictionFilter filter(&task);
    for (hal::DeviceBase* device : {static_cast<hal::DeviceBase*>(&ctrl), static_cast<hal::DeviceBase*>(&disk),
                                    static_cast<hal::DeviceBase*>(&sep)}) {
        // Each device has its own try, so a throw for one device still lets the others be
        // evaluated.
        try {
            bool statusCause = false;
            filter.IsRejected(device, statusCause);
        } catch (const RuntimeExceptionBase&) {
        }
    }
    return 0;
}
