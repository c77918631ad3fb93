// The component XML from outside, and image file names: reading either
// succeeds or fails with one of the handler's exceptions; the accessors and
// the name decoder never fail.
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/componentXmlHandler.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The input doubles as an image file name.
    VelaComponent::ComponentXmlHandler::ParseImageFileName(text);
    VelaComponent::ComponentXmlHandler::GetImageFileVersion(text);

    VelaComponent::ComponentXmlHandler component;
    bool valid = true;
    try {
        component.Parse(text.c_str());
    } catch (const RuntimeExceptionBase&) {
        valid = false;
    }
    component.GetFilename();
    component.GetComponentType();
    component.GetName("en");
    const std::string altName = component.GetAltName("en");
    component.GetVersion();
    component.IsHostComponent();
    if (valid && altName.empty()) {
        std::abort(); // validation guarantees an English alternative name
    }

    VelaTest::ScriptedStorageApi hw;
    hw.AddDevice("disk", "", &hal::StorageApiInterface::PhysicalDriveAttrNameType);
    hal::FlashDevice::Disk disk("disk", &hw);
    component.FindImageVersion(&disk, {});
    return 0;
}
