// The installer's final device filters, applied to the selected devices: the
// vendor filter and the two firmware-version filters (downgrade, rewrite).
//
// They are declared in InstallerDeviceFilters, a base of the installer, so
// that they are reached as Installer::DeviceVendorFilter and so on.
#pragma once

#include "os_common/flash/filter/filterInterface.h"

#include <string>

class VersionBase;

namespace VelaComponent {

class ComponentXmlHandler;

struct InstallerDeviceFilters {
    // True for the maker's devices: every device with an interface except a
    // SAS drive whose vendor attribute is not the maker's.
    static bool IsMakerDevice(const hal::DeviceBase* device);

    // Base of the final filters: they never make the finder refuse a
    // subtree, so the status cause is left as the caller set it.
    class DeviceFilter : public FilterInterface {
    public:
        using FilterInterface::IsRejected;
        bool IsRejected(const hal::DeviceBase* device, bool& statusCause) override { return IsRejected(device); }
        bool IsRejected(const hal::DeviceBase* device) override = 0;
    };

    // Refuses the devices of other vendors.
    class DeviceVendorFilter : public DeviceFilter {
    public:
        std::string GetDescription() const override;
        bool IsRejected(const hal::DeviceBase* device) override;
    };

    // Compares a maker device's current firmware with its image's version;
    // other vendors' devices are left to the vendor filter.
    class DeviceFirmwareFilter : public DeviceFilter {
    public:
        DeviceFirmwareFilter(const ComponentXmlHandler* componentXml, const std::string& imageFolder);
        bool IsRejected(const hal::DeviceBase* device) override;
        virtual bool IsVersionRejected(const VersionBase& deviceVersion, const VersionBase& imageVersion) = 0;

    protected:
        const ComponentXmlHandler* componentXml;
        std::string imageFolder;
    };

    // Refuses a device whose firmware is newer than the image.
    class DowngradeFilter : public DeviceFirmwareFilter {
    public:
        using DeviceFirmwareFilter::DeviceFirmwareFilter;
        std::string GetDescription() const override;
        bool IsVersionRejected(const VersionBase& deviceVersion, const VersionBase& imageVersion) override;
    };

    // Refuses a device whose firmware equals the image.
    class RewriteFilter : public DeviceFirmwareFilter {
    public:
        using DeviceFirmwareFilter::DeviceFirmwareFilter;
        std::string GetDescription() const override;
        bool IsVersionRejected(const VersionBase& deviceVersion, const VersionBase& imageVersion) override;
    };
};

} // namespace VelaComponent
