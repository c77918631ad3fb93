// The component XML from outside, and image file names: reading either
// succeeds or fails with one of the handler's exceptions; the accessors, the
// name decoder and the choice of an image in a folder never fail. The input's
// leading bytes also name an image file (hex-encoded, as image names are)
// placed in the folder beside two fixed images, so the choice sees names the
// input makes.
#include "fixtures/scopedSandbox.h"
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/componentXmlHandler.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

// The sandbox's image folder, made once: a disk image for one product and a
// generic controller image.
const vela_test::ScopedSandbox& Sandbox()
{
    static const vela_test::ScopedSandbox sandbox;
    static const bool populated = [] {
        sandbox.WriteFile("images/" + Hex(std::string("tdisk\0iABC123\0v1.0", 18)) + ".fw", "image");
        sandbox.WriteFile("images/" + Hex(std::string("tctrl\0v2.5", 10)) + ".fw", "image");
        return true;
    }();
    (void)populated;
    return sandbox;
}

} // namespace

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

    const vela_test::ScopedSandbox& sandbox = Sandbox();
    const std::filesystem::path own = sandbox.Host("images/" + Hex(text.substr(0, 24)) + ".fw");
    {
        std::ofstream out(own, std::ios::binary);
    }
    VelaTest::ScriptedStorageApi hw;
    hw.AddDevice("C", "", &hal::StorageApiInterface::CtrlAttrNameType);
    hw.SetAttribute("C", &hal::StorageApiInterface::CtrlAttrSubSystemIdHex, "11223344");
    hw.AddDevice("disk", "C", &hal::StorageApiInterface::PhysicalDriveAttrNameType);
    hw.SetAttribute("disk", &hal::StorageApiInterface::PhysicalDriveAttrModel, "ZV ABC123");
    hw.AddDevice("S", "C", &hal::StorageApiInterface::SEPAttrNameType);
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    hal::FlashDevice::Disk disk("disk", &hw);
    hal::FlashDevice::SEP sep("S", &hw);
    for (const hal::FlashDeviceBase* device : {static_cast<const hal::FlashDeviceBase*>(&ctrl),
                                               static_cast<const hal::FlashDeviceBase*>(&disk),
                                               static_cast<const hal::FlashDeviceBase*>(&sep)}) {
        component.FindImageVersion(device, {});
        component.FindImageVersion(device, {"C:\\images"});
    }
    std::error_code ignored;
    std::filesystem::remove(own, ignored);
    return 0;
}
