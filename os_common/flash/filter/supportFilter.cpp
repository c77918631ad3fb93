/*
 * Builds a list of requirements from the software keys of the component XML, one requirement for
 * each "sw_keys_and" group. A device is accepted as soon as any requirement matches it. An empty
 * list therefore refuses every device and has an empty description. Drives are matched on their
 * product id and their drive type; SEPs and controllers are matched on their product id alone.
 */
#include "os_common/flash/filter/supportFilter.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/xml/xmlHandlerBase.h"

namespace VelaComponent {

namespace {

const char* const DrivePathPrefix = "firmware:sd:";

// The drive type a requirement's expected path is compared with.
std::string DriveTypeText(const hal::DeviceBase* device)
{
    hal::StorageApiInterface* hw = device->GetHwInterface();
    // The generic type attribute is the result for any device that is not a disk.
    std::string type = device->GetAttribute(hw->AttrType);
    auto* disk = dynamic_cast<hal::FlashDevice::Disk*>(const_cast<hal::DeviceBase*>(device));
    if (disk != nullptr) {
        switch (disk->GetInterfaceFlag()) {
        case hal::FlashDevice::Disk::InterfaceSas:
            type = "SAS";
            break;
        case hal::FlashDevice::Disk::InterfaceSata:
            type = "SATA";
            break;
        case hal::FlashDevice::Disk::InterfaceNvme:
            type = "NVME";
            break;
        // For an interface flag not listed above, the drive's own interface attribute is used.
        default:
            type = device->GetAttribute(hw->PhysicalDriveAttrInterface);
            break;
        }
    }
    return type;
}

} // namespace

SupportFilter::Requirement::Requirement(const std::string& name, const std::string& expectedPath)
    : name(name), expectedPath(expectedPath)
{
}

std::string SupportFilter::Requirement::ToString() const
{
    return name + "/" + expectedPath;
}

bool SupportFilter::Requirement::Matches(const hal::DeviceBase* device) const
{
    if (device == nullptr || device->GetHwInterface() == nullptr) {
        return false;
    }
    const std::string productId = device->GetProductId();
    switch (hal::GetDeviceType(*device)) {
    case hal::SEP:
    case hal::Controller:
        // SEPs and controllers compare name and product id after ToUpper and ignore expectedPath;
        // a missing name or product id never matches.
        return !name.empty() && !productId.empty() && ToUpper(name) == ToUpper(productId);
    case hal::PhysicalDrive:
    case hal::NonVelaDrive: {
        if (name.empty() || expectedPath.empty() || productId.empty()) {
            return false;
        }
        const std::string type = DriveTypeText(device);
        // For a drive, the type text must contain expectedPath and the product id must equal name
        // exactly. For example, the requirement "X/SATA" matches a SATA drive whose product id is
        // "X".
        return !type.empty() && StringContains(type, expectedPath, false) && productId == name;
    }
    default:
        // Any other device type matches no requirement.
        return false;
    }
}

SupportFilter::SupportFilter(const Xml::XmlHandlerBase* componentXml)
{
    if (componentXml == nullptr) {
        return;
    }
    const Xml::XmlHandlerElement* keys = componentXml->GetElement("/sw_keys");
    // Groups are read by index until the first missing or null one, so a gap in the sequence ends
    // the list.
    for (unsigned int i = 0;; ++i) {
        const Xml::XmlHandlerElement* group = keys->GetElement("sw_keys_and", i);
        if (group == nullptr || group->IsNull()) {
            break;
        }
        const std::string name = group->GetAttributeText("sw_key/name");
        std::string expectedPath = group->GetElementText("sw_key/sw_key_expectedpath");
        if (StartsWith(expectedPath, DrivePathPrefix, false)) {
            // Example: "firmware:sd:SATA" becomes "SATA", the text that DriveTypeText is compared
            // against.
            expectedPath = expectedPath.substr(std::string(DrivePathPrefix).size());
        }
        requirements.emplace_back(name, expectedPath);
    }
}

std::string SupportFilter::GetDescription() const
{
    if (requirements.empty()) {
        return std::string();
    }
    // Example of the result: "Requires ANY of Model/Type: A/SAS,B/SATA".
    std::string text = "Requires ANY of Model/Type: ";
    for (size_t i = 0; i < requirements.size(); ++i) {
        if (i > 0) {
            text += ",";
        }
        text += requirements[i].ToString();
    }
    return text;
}

bool SupportFilter::IsRejected(const hal::DeviceBase* device, bool& statusCause)
{
    // statusCause is never set here, so a refusal never extends to the device's subtree.
    for (const Requirement& requirement : requirements) {
        if (requirement.Matches(device)) {
            return false;
        }
    }
    return true;
}

} // namespace VelaComponent
