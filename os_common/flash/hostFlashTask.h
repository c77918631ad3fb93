// Flash task of one controller group: the array controller itself and the
// enclosure processors (SEPs) behind it. Both kinds end as deferred
// successes: the new firmware runs after the next reboot.
#pragma once

#include "os_common/flash/flashTask.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hal {
class DeviceBase;
class FlashDeviceBase;
}

namespace VelaComponent {

class HostFlashTask : public FlashTask {
public:
    class FailedPauseHotplugEvents : public FlashTask::CommandFailureException {
    public:
        explicit FailedPauseHotplugEvents(const std::string& file)
            : CommandFailureException("A failure occurred when pausing hot-plug events on the controller", file,
                                      __LINE__)
        {
        }
    };

    class FailedResumeHotplugEvents : public FlashTask::CommandFailureException {
    public:
        FailedResumeHotplugEvents(const std::string& file, int line)
            : CommandFailureException("A failure occurred when resuming hot-plug events on the controller", file,
                                      line)
        {
        }
        FailedResumeHotplugEvents()
            : CommandFailureException("A failure occurred when resuming hot-plug events on the controller")
        {
        }
    };

    // (subsystem id, storage-blade SEP product) -> image file name.
    typedef std::map<std::pair<std::string, std::string>, std::string> BladeImageMap;

    // Subsystem ids of controllers not flashed under any refused version of
    // the faulty Windows controller driver.
    static const std::vector<std::string> DriverGuardIds;
    // Subsystem ids of controllers not flashed under its version 100.18.2.64.
    static const std::vector<std::string> DriverGuardIds100;
    // Controllers whose boot-strap downshift byte is adjusted after a flash.
    static const std::vector<std::string> BootStrapIds;
    // Controllers serving a storage blade get the blade's own image.
    static const BladeImageMap BladeImageTable;
    // The storage-blade SEPs that may be flashed behind the chip vendor's
    // controller.
    static const std::vector<std::string> StorageBladeProducts;

    static constexpr std::size_t kBootStrapSize = 2048;
    static constexpr std::size_t kDownshiftOffset = 0x7FD;
    static constexpr std::size_t kDownshiftChecksumOffset = 0x7FE;

    // Builds the base, then puts every controller before the devices behind
    // it. A device without interface or host raises (no task is made).
    HostFlashTask(const std::vector<hal::FlashDeviceBase*>& devices, const Decoder& decoder,
                  const std::string& imageFolder, ComponentXmlHandler* componentXml, TaskXmlHandler* taskXml,
                  ComponentLogger* logger, OptionParser* options);
    ~HostFlashTask() override;

    void Flash(hal::FlashDeviceBase* device) override;
    void CheckDevice(hal::FlashDeviceBase* device) override;
    std::string FindImageFile(hal::FlashDeviceBase* device) override;
    std::string GetImageVersion(hal::FlashDeviceBase* device) override;

    virtual void FlashController(hal::FlashDeviceBase* controller);
    virtual void FlashCtrl(hal::FlashDeviceBase* controller);
    virtual void FlashSEP(hal::FlashDeviceBase* sep);
    virtual void UpdateBootStrap(hal::FlashDeviceBase* controller);
    // True when the downshift byte and its checksum must be rewritten.
    virtual bool ComputeBootStrapValues(hal::FlashDeviceBase* controller, uint8_t current, uint8_t& downshift,
                                        uint8_t& checksum);

    // Reorders the device list: one group per controller, the controller
    // first, groups in the order their first device appears.
    void GroupDevicesByController();

    // Whether the faulty driver, as the node reports it, must not carry a
    // flash: any refused version (withIds: of a controller in the guard
    // lists). Hands back the driver version.
    static bool IsRefusedDriver(const hal::DeviceBase& driverNode, bool withIds, std::string& version);

private:
    void LogRefusedDriver(const std::string& version);
};

} // namespace VelaComponent
