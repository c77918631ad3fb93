/*
 * Decides which selected devices the installer's final filters refuse. IsMakerDevice treats a
 * device without a hardware interface as foreign, and any device other than a SAS disk as the
 * maker's. A SAS disk counts as the maker's only when its vendor attribute equals the interface's
 * maker value. The vendor filter refuses whatever IsMakerDevice rejects. The firmware filters
 * build version objects for a maker device's current firmware and for its image, and the
 * subclass's IsVersionRejected compares them.
 */
#include "os_common/installer/deviceFilters.h"

#include "os_common/generic/versionBase.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/xml/file/componentXmlHandler.h"

#include <memory>

namespace VelaComponent {

bool InstallerDeviceFilters::IsMakerDevice(const hal::DeviceBase* device)
{
    if (device == nullptr || device->GetHwInterface() == nullptr) {
        return false;
    }
    // A device that is not a disk, or a disk without the SAS interface flag, counts as the maker's
    // without checking its vendor.
    auto* disk = dynamic_cast<hal::FlashDevice::Disk*>(const_cast<hal::DeviceBase*>(device));
    if (disk == nullptr || !disk->MatchesFlags(hal::FlashDevice::Disk::InterfaceSas)) {
        return true;
    }
    hal::StorageApiInterface* hw = device->GetHwInterface();
    // The vendor attribute is read through the device's own interface and compared with that
    // interface's maker value.
    return device->GetAttribute(hw->PhysicalDriveAttrVendor) == hw->PhysicalDriveAttrVendorValueZV;
}

std::string InstallerDeviceFilters::DeviceVendorFilter::GetDescription() const
{
    return "Non-ZV devices require /force on command-line";
}

bool InstallerDeviceFilters::DeviceVendorFilter::IsRejected(const hal::DeviceBase* device)
{
    return !IsMakerDevice(device);
}

InstallerDeviceFilters::DeviceFirmwareFilter::DeviceFirmwareFilter(const ComponentXmlHandler* componentXml,
                                                                   const std::string& imageFolder)
    : componentXml(componentXml), imageFolder(imageFolder)
{
}

bool InstallerDeviceFilters::DeviceFirmwareFilter::IsRejected(const hal::DeviceBase* device)
{
    if (!IsMakerDevice(device)) {
        // Foreign devices pass this filter; the vendor filter decides them.
        return false;
    }
    auto* flashable = dynamic_cast<const hal::FlashDeviceBase*>(device);
    // Without a component XML the image version text is empty.
    const std::string imageText =
        componentXml != nullptr ? componentXml->GetImageVersion(flashable, imageFolder) : std::string();
    const std::string deviceText = device->GetFirmwareVersion();
    std::unique_ptr<VersionBase> imageVersion;
    std::unique_ptr<VersionBase> deviceVersion;
    // Disks are compared with ZVDriveVersion rules, and every other device with SimpleVersion.
    if (dynamic_cast<const hal::FlashDevice::Disk*>(device) != nullptr) {
        imageVersion = std::make_unique<ZVDriveVersion>(imageText);
        deviceVersion = std::make_unique<ZVDriveVersion>(deviceText);
    } else {
        imageVersion = std::make_unique<SimpleVersion>(imageText);
        deviceVersion = std::make_unique<SimpleVersion>(deviceText);
    }
    return IsVersionRejected(*deviceVersion, *imageVersion);
}

std::string InstallerDeviceFilters::DowngradeFilter::GetDescription() const
{
    return "Device(s) have newer firmware versions and can only be updated with /force or /downgrade";
}

bool InstallerDeviceFilters::DowngradeFilter::IsVersionRejected(const VersionBase& deviceVersion,
                                                                const VersionBase& imageVersion)
{
    // Only a device version greater than the image version is refused. An equal version passes
    // here and is left to RewriteFilter.
    return deviceVersion.Compare(imageVersion) > 0;
}

std::string InstallerDeviceFilters::RewriteFilter::GetDescription() const
{
    return "Device(s) are up-to-date and can only be updated with /force or /rewrite";
}

bool InstallerDeviceFilters::RewriteFilter::IsVersionRejected(const VersionBase& deviceVersion,
                                                              const VersionBase& imageVersion)
{
    // Only an exact match is refused; an older device firmware passes both version filters.
    return deviceVersion.Compare(imageVersion) == 0;
}

} // namespace VelaComponent
