/*
 * Evaluates a boolean expression against one device at a time. Match stores the device and then
 * evaluates the tree. Operands prefixed "attr:" or "device:" are resolved through the device's
 * hardware interface. The firmware_* operators compare the device's running firmware version with
 * the element's text, choosing the version type from the device. The device stays stored after
 * Match returns, until the next call.
 */
#include "os_common/xml/xmlDeviceMatcher.h"

#include "os_common/generic/versionBase.h"
#include "os_common/hal/deviceBase.h"
#include "os_common/hal/storageApiInterface.h"

namespace Xml {

namespace {

const std::string kAttrPrefix = "attr:";
const std::string kDevicePrefix = "device:";

} // namespace

XmlDeviceMatcher::XmlDeviceMatcher(const XmlHandlerElement* root) : XmlBooleanExpression(root), device(nullptr)
{
    RegisterOperator("firmware_eq", this, &XmlDeviceMatcher::FirmwareEq);
    RegisterOperator("firmware_ne", this, &XmlDeviceMatcher::FirmwareNe);
    RegisterOperator("firmware_lt", this, &XmlDeviceMatcher::FirmwareLt);
    RegisterOperator("firmware_le", this, &XmlDeviceMatcher::FirmwareLe);
    RegisterOperator("firmware_gt", this, &XmlDeviceMatcher::FirmwareGt);
    RegisterOperator("firmware_ge", this, &XmlDeviceMatcher::FirmwareGe);
}

XmlDeviceMatcher::~XmlDeviceMatcher() = default;

bool XmlDeviceMatcher::Match(hal::DeviceBase* newDevice)
{
    device = newDevice;
    return Evaluate();
}

std::string XmlDeviceMatcher::ResolveAttributeSymbol(const std::string& name)
{
    std::string identifier;
    hal::StorageApiInterface* hw = device != nullptr ? device->GetHwInterface() : nullptr;
    // Raises when there is no device, no hardware interface, an empty name, or a name the
    // interface does not know; so "attr:" with nothing after it is refused here.
    if (hw == nullptr || name.empty() || !hw->LookupIdentifier(name, identifier)) {
        VELA_THROW_DETAIL(InvalidAttributeSymbol, "Attribute symbol: " << name);
    }
    return identifier;
}

std::string XmlDeviceMatcher::GetSymbolValue(const std::string& operand)
{
    // "attr:" yields the identifier the interface gives for the name. "device:" goes one step
    // further and returns the device's attribute under that identifier. Operands with neither
    // prefix are literals.
    if (operand.compare(0, kAttrPrefix.size(), kAttrPrefix) == 0) {
        return ResolveAttributeSymbol(operand.substr(kAttrPrefix.size()));
    }
    if (operand.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
        // Resolving refuses a missing device before it is asked anything.
        const std::string identifier = ResolveAttributeSymbol(operand.substr(kDevicePrefix.size()));
        return device->GetAttribute(identifier);
    }
    return operand;
}

std::unique_ptr<VersionBase> XmlDeviceMatcher::MakeVersion(const std::string& text) const
{
    // CompareFirmware builds both of its versions here for the same device, so running and
    // expected are of one type.
    if (device != nullptr && device->GetHwInterface() != nullptr) {
        const hal::DeviceType type = hal::GetDeviceType(*device);
        if ((type == hal::PhysicalDrive || type == hal::NonVelaDrive) &&
            device->GetAttribute(device->GetHwInterface()->PhysicalDriveAttrVendor) ==
                device->GetHwInterface()->PhysicalDriveAttrVendorValueZV) {
            return std::make_unique<ZVDriveVersion>(text);
        }
    }
    return std::make_unique<SimpleVersion>(text);
}

int XmlDeviceMatcher::CompareFirmware(const XmlHandlerElement* element)
{
    // A null element gives an empty expected version; a null device gives an empty running
    // version.
    const std::string operand = element != nullptr ? element->GetValue() : std::string();
    const std::unique_ptr<VersionBase> expected = MakeVersion(operand);
    const std::unique_ptr<VersionBase> running =
        MakeVersion(device != nullptr ? device->GetFirmwareVersion() : std::string());
    // The running version is compared with the expected one, so firmware_lt is true when Compare
    // returns a negative value.
    return running->Compare(*expected);
}

bool XmlDeviceMatcher::FirmwareEq(const XmlHandlerElement* element)
{
    return CompareFirmware(element) == 0;
}

bool XmlDeviceMatcher::FirmwareNe(const XmlHandlerElement* element)
{
    return CompareFirmware(element) != 0;
}

bool XmlDeviceMatcher::FirmwareLt(const XmlHandlerElement* element)
{
    return CompareFirmware(element) < 0;
}

bool XmlDeviceMatcher::FirmwareLe(const XmlHandlerElement* element)
{
    return CompareFirmware(element) <= 0;
}

bool XmlDeviceMatcher::FirmwareGt(const XmlHandlerElement* element)
{
    return CompareFirmware(element) > 0;
}

bool XmlDeviceMatcher::FirmwareGe(const XmlHandlerElement* element)
{
    return CompareFirmware(element) >= 0;
}

} // namespace Xml
