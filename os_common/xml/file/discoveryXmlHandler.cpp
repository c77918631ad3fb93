/*
 * Builds the discovery XML for one component, listing each registered flashable device with its
 * running and offered firmware versions and the action an update would take. The component
 * handler, devices, user options and firmware folders are supplied first. Generate then clears the
 * root and writes the header values, the user options (non-host components only) and one device
 * entry per device. Offered versions come from the component's image files, searched in the
 * folders in the order they were added. The action comes from comparing the running version with
 * the offered one.
 */
#include "os_common/xml/file/discoveryXmlHandler.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/generic/versionBase.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/xml/file/componentXmlHandler.h"

namespace VelaComponent {

namespace {

const char kValue[] = "value";
const char kImmediate[] = "immediate";
const char kDeferred[] = "deferred";
// Product ids starting with this text lose it, and the spaces after it, for every device type
// other than controllers and SEPs.
const std::string kVendorPrefix = "ZV ";

// A child element carrying its value in a "value" attribute.
Xml::XmlHandlerElement* AddValueElement(Xml::XmlHandlerElement* parent, const std::string& name,
                                        const std::string& value)
{
    Xml::XmlHandlerElement* element = parent->CreateElement(name, std::string());
    element->CreateAttribute(kValue, value);
    return element;
}

} // namespace

// WriteRoot writes the component's type, English alt name and version, so their absence raises
// here at construction rather than during Generate.
DiscoveryXmlHandler::DiscoveryXmlHandler(const ComponentXmlHandler* component) : component(component)
{
    if (component == nullptr) {
        VELA_THROW_DETAIL(ComponentXmlHandlerMissingTagException, "Missing component XML");
    }
    if (component->GetComponentType().empty()) {
        VELA_THROW_DETAIL(ComponentXmlHandlerMissingTagException, "Missing component type");
    }
    if (component->GetAltName("en").empty()) {
        VELA_THROW_DETAIL(ComponentXmlHandlerMissingTagException, "Missing component alt name");
    }
    if (component->GetVersion().empty()) {
        VELA_THROW_DETAIL(ComponentXmlHandlerMissingTagException, "Missing component version");
    }
}

DiscoveryXmlHandler::~DiscoveryXmlHandler() = default;

// True only when every device takes effect immediately; an empty device list also answers true.
// The static_cast relies on AddDevice admitting only flash devices.
bool DiscoveryXmlHandler::IsImmediateOnly() const
{
    for (hal::DeviceBase* device : devices) {
        if (static_cast<hal::FlashDeviceBase*>(device)->GetTakesEffect() != hal::TakesEffectImmediate) {
            return false;
        }
    }
    return true;
}

// The header's takes_effect turns "deferred" as soon as any one device defers.
void DiscoveryXmlHandler::WriteRoot(Xml::XmlHandlerElement* rootElement)
{
    rootElement->SetName("zv_rom_discovery");
    rootElement->CreateAttribute("version", "2.0.2.0");
    AddValueElement(rootElement, "type", component->GetComponentType());
    AddValueElement(rootElement, "alt_name", component->GetAltName("en"));
    AddValueElement(rootElement, "version", component->GetVersion());
    AddValueElement(rootElement, "takes_effect", IsImmediateOnly() ? kImmediate : kDeferred);
}

void DiscoveryXmlHandler::WriteDeviceSelectOptions(Xml::XmlHandlerElement* rootElement)
{
    rootElement->CreateElement("enable_device_select", "true");
    Xml::XmlHandlerElement* options = rootElement->CreateElement("user_options", std::string());
    for (const UserOption& option : userOptions) {
        WriteUserOption(options, option);
    }
}

void DiscoveryXmlHandler::WriteUserOption(Xml::XmlHandlerElement* parent, const UserOption& option)
{
    Xml::XmlHandlerElement* element = parent->CreateElement("user_option", std::string());
    element->CreateAttribute("name", option.first);
    element->CreateAttribute("value", option.second);
}

void DiscoveryXmlHandler::WriteDevices(Xml::XmlHandlerElement* rootElement)
{
    Xml::XmlHandlerElement* devicesElement = rootElement->CreateElement("devices", std::string());
    for (hal::DeviceBase* device : devices) {
        WriteDevice(devicesElement, static_cast<hal::FlashDeviceBase*>(device));
    }
}

// device_id appears only for host components, controller_id is empty for a device without a host,
// and product_id keeps its vendor prefix only for controllers and SEPs.
void DiscoveryXmlHandler::WriteDevice(Xml::XmlHandlerElement* devicesElement, hal::FlashDeviceBase* device)
{
    Xml::XmlHandlerElement* element = devicesElement->CreateElement("device", std::string());
    element->CreateAttribute("id", device->GetId());
    if (component->IsHostComponent()) {
        AddValueElement(element, "device_id", device->GetId());
    }
    const hal::DeviceBase* host = device->GetHost();
    AddValueElement(element, "controller_id", host != nullptr ? host->GetId() : std::string());
    const hal::DeviceType type = hal::GetDeviceType(*device);
    const std::string productId = device->GetProductId();
    AddValueElement(element, "product_id",
                    type == hal::Controller || type == hal::SEP ? productId : StripVendorPrefix(productId));

    Xml::XmlHandlerElement* fwItem = element->CreateElement("fw_item", std::string());
    AddValueElement(fwItem, "type", GetFirmwareType(component->GetComponentType()));
    AddValueElement(fwItem, "firmware_id", std::string());
    AddValueElement(fwItem, "takes_effect",
                    device->GetTakesEffect() == hal::TakesEffectImmediate ? kImmediate : kDeferred);
    WriteVersions(fwItem, device);
    // The duration is the whole device count times three, written alike in every entry: with 4
    // devices each says "12".
    AddValueElement(fwItem, "duration", ::ToString(static_cast<unsigned long long>(devices.size()) * 3u));
    AddValueElement(fwItem, "shared", "no");
}

// Disks compare staged or running drive versions, controllers and SEPs compare simple versions,
// and any other flash device always gets "upgrade" without a comparison.
void DiscoveryXmlHandler::WriteVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device)
{
    if (dynamic_cast<hal::FlashDevice::Disk*>(device) != nullptr) {
        WriteDiskVersions(fwItem, device);
    } else if (dynamic_cast<hal::FlashDevice::Ctrl*>(device) != nullptr ||
               dynamic_cast<hal::FlashDevice::SEP*>(device) != nullptr) {
        WriteDeviceVersions(fwItem, device);
    } else {
        AddValueElement(fwItem, "version", component->FindImageVersion(device, firmwareFolders));
        AddValueElement(fwItem, "active_version", device->GetFirmwareVersion());
        AddValueElement(fwItem, "action", "upgrade");
    }
}

// version is the offered image version, or the component version when no image fits; GetAction
// compares it with the running version, both read as SimpleVersion.
void DiscoveryXmlHandler::WriteDeviceVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device)
{
    const std::string image = component->FindImageVersion(device, firmwareFolders);
    AddValueElement(fwItem, "version", image);
    const std::string running = device->GetFirmwareVersion();
    AddValueElement(fwItem, "active_version", running);
    AddValueElement(fwItem, "action", GetAction(SimpleVersion(running), SimpleVersion(image)));
}

void DiscoveryXmlHandler::WriteControllerVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device)
{
    WriteDeviceVersions(fwItem, device);
}

void DiscoveryXmlHandler::WriteSepVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device)
{
    WriteDeviceVersions(fwItem, device);
}

// A staged deferred firmware, when present, is reported as the version in place of the image
// version and is also what the image version is compared against.
void DiscoveryXmlHandler::WriteDiskVersions(Xml::XmlHandlerElement* fwItem, hal::FlashDeviceBase* device)
{
    hal::StorageApiInterface* hw = device->GetHwInterface();
    const std::string image = component->FindImageVersion(device, firmwareFolders);
    const std::string staged = device->GetAttribute(hw->PhysicalDriveAttrDeferredFirmware);
    AddValueElement(fwItem, "version", staged.empty() ? image : staged);
    AddValueElement(fwItem, "active_version", device->GetFirmwareVersion());

    hal::FlashDevice::Disk* disk = dynamic_cast<hal::FlashDevice::Disk*>(device);
    const bool sata = disk != nullptr && disk->MatchesFlags(hal::FlashDevice::Disk::InterfaceSata);
    // Drives that are neither SATA nor report the ZV vendor get "upgrade" without a comparison;
    // the rest compare as ZVDriveVersion values.
    if (!sata && device->GetAttribute(hw->PhysicalDriveAttrVendor) != hw->PhysicalDriveAttrVendorValueZV) {
        AddValueElement(fwItem, "action", "upgrade");
        return;
    }
    const std::string current = staged.empty() ? device->GetAttribute(hw->PhysicalDriveAttrFirmware) : staged;
    AddValueElement(fwItem, "action", GetAction(ZVDriveVersion(current), ZVDriveVersion(image)));
}

// The root is cleared first, so a repeated call replaces the previous document; any std::exception
// raised while writing is rethrown as FailedToGenerateXmlException.
void DiscoveryXmlHandler::Generate()
{
    try {
        root.Clear();
        WriteRoot(&root);
        if (!component->IsHostComponent()) {
            WriteDeviceSelectOptions(&root);
        }
        WriteDevices(&root);
    } catch (const std::exception& caught) {
        throw FailedToGenerateXmlException(caught);
    }
}

void DiscoveryXmlHandler::AddUserOption(const std::string& name, const std::string& value)
{
    userOptions.emplace_back(name, value);
}

// Rejects a null device and one without a hardware interface, which WriteDiskVersions
// dereferences.
void DiscoveryXmlHandler::AddDevice(hal::FlashDeviceBase* device)
{
    if (device == nullptr) {
        VELA_THROW(InvalidNullDeviceException);
    }
    if (device->GetHwInterface() == nullptr) {
        VELA_THROW(NullHwInterfaceException);
    }
    devices.insert(device);
}

// A non-null device that cannot be flashed raises with its id, while a null entry reaches
// AddDevice and raises there; devices added before the failing one stay registered.
void DiscoveryXmlHandler::AddDevices(hal::DeviceSet set)
{
    for (hal::DeviceBase* device : set) {
        hal::FlashDeviceBase* flashable = dynamic_cast<hal::FlashDeviceBase*>(device);
        if (flashable == nullptr && device != nullptr) {
            VELA_THROW_DETAIL(InvalidNullDeviceException, "Device " << device->GetId() << " cannot be flashed");
        }
        AddDevice(flashable);
    }
}

// Folders keep their order, which is the order FindImageVersion searches them in.
void DiscoveryXmlHandler::AddFirmwareDirectory(const std::string& folder)
{
    if (folder.empty()) {
        VELA_THROW(InvalidFirmwareDirectoryException);
    }
    firmwareFolders.push_back(folder);
}

void DiscoveryXmlHandler::AddFirmwareDirectories(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        AddFirmwareDirectory(folder);
    }
}

// A negative Compare result (running before image) gives "upgrade", a positive one "downgrade",
// and equal versions "rewrite".
std::string DiscoveryXmlHandler::GetAction(const VersionBase& running, const VersionBase& image)
{
    const int compared = running.Compare(image);
    if (compared < 0) {
        return "upgrade";
    }
    if (compared > 0) {
        return "downgrade";
    }
    return "rewrite";
}

// E.g. "ZV   X100" gives "X100" and "ZV " alone gives the empty text; text not starting with "ZV
// ", shorter text included, comes back unchanged.
std::string DiscoveryXmlHandler::StripVendorPrefix(const std::string& text)
{
    if (text.compare(0, kVendorPrefix.size(), kVendorPrefix) != 0) {
        return text;
    }
    const size_t start = text.find_first_not_of(' ', kVendorPrefix.size());
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Text without a colon is returned whole; otherwise the third colon-separated piece is taken, e.g.
// "a:b:fw" gives "fw", and the whole text when there are fewer than three pieces.
std::string DiscoveryXmlHandler::GetFirmwareType(const std::string& text)
{
    if (text.find(':') == std::string::npos) {
        return text;
    }
    const std::vector<std::string> pieces = Split(text, ":", true);
    return pieces.size() >= 3 ? pieces[2] : text;
}

} // namespace VelaComponent
