// Flash task of a group of physical drives. Each drive is flashed directly
// (WRITE BUFFER, or DOWNLOAD MICROCODE for SATA drives behind a host bus
// adapter) or, when its array controller can take it, through a
// deferred-update image that the controller applies itself. The drive's
// download modes are tried in order until one succeeds.
#pragma once

#include "os_common/flash/deviceFlashTask.h"
#include "os_common/hal/flashDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VelaComponent {

class DiskFlashTask : public DeviceFlashTask<hal::FlashDevice::Disk> {
public:
    class DirectFlashFailedException : public FlashTask::FlashFailedException {
    public:
        explicit DirectFlashFailedException(const std::string& file)
            : FlashFailedException("Direct flash failed", file, __LINE__)
        {
        }
    };

    class MuvraFlashFailedException : public FlashTask::FlashFailedException {
    public:
        MuvraFlashFailedException(const std::string& file, int line)
            : FlashFailedException("Muvra flash failed", file, line)
        {
        }
    };

    // Deferred-update status values.
    static constexpr unsigned kStatusPending = 2;
    static constexpr unsigned kStatusCancel = 8;
    static constexpr unsigned kStatusImmediateDone = 0x100000;
    // Largest fixed part of an image the controller takes.
    static constexpr uint32_t kSmallMuvraLimit = 1024;
    static constexpr uint32_t kLargeMuvraLimit = 4096;

    using DeviceFlashTask<hal::FlashDevice::Disk>::DeviceFlashTask;
    ~DiskFlashTask() override;

    void CheckDevice(hal::FlashDeviceBase* device) override;
    std::string GetImageVersion(hal::FlashDeviceBase* device) override;
    void FlashDisk(hal::FlashDevice::Disk* disk) override;
    virtual void FlashDirect(hal::FlashDevice::Disk* disk);
    virtual void FlashDeferred(hal::FlashDevice::Disk* disk);
    // Whether a drive that did not take the new revision at once will run it
    // after the next reboot.
    virtual bool ActivatesOnReboot(hal::FlashDevice::Disk* disk, uint8_t mode);

    std::vector<hal::FlashDevice::Disk::FlashMode> ChooseDownloadModes(hal::FlashDevice::Disk* disk);
    // Whether the controller holds an image of this firmware version for the
    // drive, and its record says the image is pending: an image the
    // controller holds but did not mark pending is not applied.
    bool IsDeferredUpdateQueued(hal::FlashDevice::Disk* disk);

protected:
    // After a failed flash: what the drive runs, and for a drive whose image
    // the controller was told to keep pending (and not told to cancel), what
    // the controller holds for it.
    hal::FlashDeviceBase::HeldFirmware AskHeldFirmware(hal::FlashDeviceBase* device,
                                                       const std::string& version) override;

private:
    // Reads the controller's deferred-update record of the drive: whether it
    // names this firmware version, and the record's status.
    bool ReadDeferredUpdateStatus(hal::FlashDevice::Disk* disk, uint32_t& status);

    // The drive in hand once its image was marked pending, until a cancel of
    // it succeeded.
    hal::FlashDevice::Disk* markedPending = nullptr;
};

} // namespace VelaComponent
