/*
 * Implements four device filters, each deciding through the two-argument IsRejected, and every one
 * of them refuses a null device. Only StatusFilter sets statusCause, and only when the device's
 * own status or its ancestors' status is bad. SpecFilter also records the devices it refuses as
 * not answering, so that they can be reported with their own reason.
 */
#include "os_common/flash/filter/statusFilters.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"
#include "storage_library/core/attributeNames.h"

namespace VelaComponent {

std::string StatusFilter::GetDescription() const
{
    return "Requires device and all attached and associated devices to have \"OK\" status";
}

bool StatusFilter::IsRejected(const hal::DeviceBase* device, bool& statusCause)
{
    if (device == nullptr) {
        return true;
    }
    std::string status;
    // Short-circuiting means the ancestors are checked only when the device itself is OK; either
    // failure marks the whole subtree as refused.
    if (!device->IsStatusOk(status) || !device->AreParentsStatusOk(status)) {
        statusCause = true;
        return true;
    }
    // A bad associate refuses only this device: statusCause stays untouched, so the devices below
    // it are still judged on their own.
    if (!device->AreAssociatesStatusOk(status) || !device->AreAttachedToAssociatesStatusOk(status)) {
        return true;
    }
    return false;
}

std::string HostStatusFilter::GetDescription() const
{
    return "Requires host device and its parent device to have \"OK\" status";
}

bool HostStatusFilter::IsRejected(const hal::DeviceBase* device, bool& statusCause)
{
    if (device == nullptr) {
        return true;
    }
    const hal::DeviceBase* host = device->GetHost();
    // A device without a host cannot pass the host check and is refused.
    if (host == nullptr) {
        return true;
    }
    std::string status;
    // The same test is asked of the device and then of the host itself.
    return !device->IsHostStatusOk(status) || !host->IsHostStatusOk(status);
}

std::string SEPZoningFilter::GetDescription() const
{
    return "SEP Flash in Zoned environment is not allowed";
}

bool SEPZoningFilter::IsRejected(const hal::DeviceBase* device, bool& statusCause)
{
    if (device == nullptr) {
        return true;
    }
    // Only a SEP can be refused here; every other device type passes.
    return hal::GetDeviceType(*device) == hal::SEP && !device->IsSepZoningAllowed();
}

std::string SpecFilter::GetDescription() const
{
    return "Disk devices must have SPC-2, SPC-3, or SPC-4";
}

std::string SpecFilter::NotAnsweringDescription()
{
    return "Device is not answering: a command to it timed out";
}

bool SpecFilter::IsRejected(const hal::DeviceBase* device, bool& statusCause)
{
    if (device == nullptr || device->GetHwInterface() == nullptr) {
        return true;
    }
    // A controller is never set apart: its own checks tell what it answers.
    // Nor is a storage volume: the operating system's view of a drive, which
    // is named itself.
    hal::StorageApiInterface* hw = device->GetHwInterface();
    // Three conditions must all hold: the device is not a controller, it is not a storage volume,
    // and it has a nonzero count of unread parts. Such a device is recorded in notAnswering_ and
    // refused before its SPC revision is read.
    if (dynamic_cast<const hal::FlashDevice::Ctrl*>(device) == nullptr &&
        device->GetAttribute(hw->AttrType) != ATTR_VALUE_TYPE_STORAGE_VOLUME && hw->UnreadParts(device->GetId()) != 0) {
        notAnswering_.insert(const_cast<hal::DeviceBase*>(device));
        return true;
    }
    auto* disk = dynamic_cast<hal::FlashDevice::Disk*>(const_cast<hal::DeviceBase*>(device));
    // Anything that is not a SAS drive is accepted without a version check.
    if (disk == nullptr || !disk->MatchesFlags(hal::FlashDevice::Disk::InterfaceSas)) {
        return false;
    }
    // The revision attribute is parsed as hexadecimal: "06" gives 6 and is accepted, while "07"
    // gives 7 and is refused.
    const int version = StringToInt(device->GetAttribute(device->GetHwInterface()->PhysicalDriveAttrSPCRev), 16);
    return version != 4 && version != 5 && version != 6;
}

} // namespace VelaComponent
