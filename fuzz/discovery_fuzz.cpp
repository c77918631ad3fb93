// Device texts from outside go into the discovery XML: whatever they hold,
// the file parses, and read back as a selection file it selects every
// device it lists.
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_common/xml/file/discoveryXmlHandler.h"
#include "os_common/xml/file/selectionXmlHandler.h"
#include "os_common/xml/xmlHandlerElement.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kComponent[] = "<mvk_package><filename>qk1.zip</filename>"
                          "<sw_keys><sw_keys_and><sw_key name=\"M\"><sw_key_expectedpath>firmware:sd:SAS"
                          "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>"
                          "<name><name_xlate lang=\"en\">n</name_xlate></name>"
                          "<alt_name><alt_name_xlate lang=\"en\">a</alt_name_xlate></alt_name>"
                          "<version value=\"1.0\"/><category key=\"1\"/></mvk_package>";

// Splits the input at NUL bytes into texts.
std::vector<std::string> Pieces(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> texts = Pieces(data, size);
    texts.resize(8);

    VelaComponent::ComponentXmlHandler component;
    component.Parse(kComponent);

    VelaTest::ScriptedStorageApi hw;
    const std::string ctrlId = texts[0].empty() ? "c" : texts[0];
    std::string diskId = texts[1].empty() ? ctrlId + "d" : texts[1];
    // Two ids that are written alike cannot be told apart in the file.
    if (Xml::XmlHandlerElement::WrittenText(diskId) == Xml::XmlHandlerElement::WrittenText(ctrlId)) {
        diskId = ctrlId + "d";
    }
    hw.AddDevice(ctrlId, "", &hal::StorageApiInterface::CtrlAttrNameType);
    hw.SetAttribute(ctrlId, &hal::StorageApiInterface::CtrlAttrFirmware, texts[2]);
    hw.SetAttribute(ctrlId, &hal::StorageApiInterface::CtrlAttrSubSystemIdHex, texts[3]);
    hw.AddDevice(diskId, ctrlId, &hal::StorageApiInterface::PhysicalDriveAttrNameType);
    hw.SetAttribute(diskId, &hal::StorageApiInterface::PhysicalDriveAttrModel, texts[4]);
    hw.SetAttribute(diskId, &hal::StorageApiInterface::PhysicalDriveAttrFirmware, texts[5]);
    hw.SetAttribute(diskId, &hal::StorageApiInterface::PhysicalDriveAttrDeferredFirmware, texts[6]);
    hw.SetAttribute(diskId, &hal::StorageApiInterface::PhysicalDriveAttrVendor, texts[7]);

    hal::FlashDevice::Ctrl ctrl(ctrlId, &hw);
    hal::FlashDevice::Disk disk(diskId, &hw);
    ctrl.AddChild(&disk);

    VelaComponent::DiscoveryXmlHandler discovery(&component);
    discovery.AddDevice(&ctrl);
    discovery.AddDevice(&disk);
    discovery.AddUserOption(texts[2], texts[4]);
    discovery.Generate();
    const std::string written = discovery.ToString();

    VelaComponent::SelectionXmlHandler selection;
    try {
        selection.Parse(written.c_str());
    } catch (const RuntimeExceptionBase&) {
        std::abort(); // the discovery file must be a valid selection file
    }
    selection.AddCandidate(&ctrl);
    selection.AddCandidate(&disk);
    hal::DeviceSet selected;
    selection.SelectDevices(selected); // raises if an id did not survive
    if (selected.size() != 2) {
        std::abort();
    }
    return 0;
}
