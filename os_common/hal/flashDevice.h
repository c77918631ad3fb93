// Flashable nodes of the device tree: the takes-effect choice, a log text,
// and per kind whether and how new firmware can reach the device.
#pragma once

#include "os_common/hal/deviceBase.h"
#include "os_common/logging/ioInterfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hal {

class FlashDeviceBase : public DeviceBase, public OutputStreamableInterface {
public:
    FlashDeviceBase(const std::string& id, StorageApiInterface* hwInterface);
    ~FlashDeviceBase() override;

    // The detail text: the node's details, then its log text.
    std::string PrintDetails() const override;

    // After an immediate update: whether the device now runs the revision.
    virtual bool VerifyFirmwareRevision(std::string expected);

    // What a device holds of a firmware version, as it reports it.
    enum HeldFirmware {
        HoldsNeither = 0, // also when the device cannot tell
        HoldsStaged = 1,  // kept for the next reboot
        HoldsRunning = 2,
        HoldsUnknown = 3, // the device could not be read
        // The device could not be read, but its controller accepted the
        // image for the next reboot and was not told to cancel it.
        HoldsAcceptedForReboot = 4,
        // The device tells only the firmware it runs, and runs nothing new:
        // whether it kept the image for its next restart it cannot tell.
        HoldsUntold = 5,
    };
    // Asks the device once what it holds of the version (after a flash
    // whose command failed, the image may have reached it all the same).
    virtual HeldFirmware ReadHeldFirmware(const std::string& version);
    virtual bool SupportsTakesEffect(int32_t value);

    // Appends to the log text.
    int64_t Write(const char* data, uint64_t length) override;
    int64_t Write(const char* text) override;

    // Stores the value when it is supported, or when forced; returns whether
    // it is supported.
    bool SetTakesEffect(int32_t value, bool force);
    int32_t GetTakesEffect() const { return takesEffect; }
    std::string& PrintFlashDetails(std::string& output) const;
    const std::string& GetLogText() const { return logText; }

protected:
    // PrintDetails' text, appended.
    void AppendDetails(std::string& text) const override;

public:
    // Read and set directly by the installer and the selection steps.
    std::string logText;
    int32_t takesEffect;
};

// The node kinds that the tree builder creates.
struct FlashDevice {
    // Devices of any other kind.
    typedef FlashDeviceBase Base;

    // Array controllers and host bus adapters.
    class Ctrl : public FlashDeviceBase {
    public:
        using FlashDeviceBase::FlashDeviceBase;
        bool SupportsTakesEffect(int32_t value) override;
        // Staged: the firmware the controller's identify record names as
        // pending.
        HeldFirmware ReadHeldFirmware(const std::string& version) override;
        // Whether drives behind the controller can be flashed through it.
        virtual bool IsFlashable(int32_t value);
    };

    // Enclosure processors.
    class SEP : public FlashDeviceBase {
    public:
        using FlashDeviceBase::FlashDeviceBase;
        bool SupportsTakesEffect(int32_t value) override;
        // Untold: an enclosure processor reports only the firmware it runs,
        // and a flash keeps the image for its next restart.
        HeldFirmware ReadHeldFirmware(const std::string& version) override;
    };

    // Physical drives.
    class Disk : public FlashDeviceBase {
    public:
        // One usable firmware-download mode.
#pragma pack(push, 1)
        struct FlashMode {
            int32_t driveDeferred;  // the drive itself defers activation
            uint8_t mode;           // WRITE BUFFER mode 05h, 07h, 0Dh or 0Eh
            uint8_t modeSpecific;   // MODE SPECIFIC field value
        };
#pragma pack(pop)

        enum DiskFlag : int32_t {
            InterfaceUnknown = 1,
            InterfaceSas = 2,
            InterfaceSata = 4,
            InterfaceNvme = 8,
            MediaUnknown = 16,
            MediaSolidState = 32,
            MediaRotating = 64,
        };

        using FlashDeviceBase::FlashDeviceBase;
        bool VerifyFirmwareRevision(std::string expected) override;
        // Running: the revision the drive reports now; an NVMe drive's
        // firmware slots tell the running and the staged one apart.
        HeldFirmware ReadHeldFirmware(const std::string& version) override;
        bool SupportsTakesEffect(int32_t value) override;
        virtual bool GetCurrentFlashModes(std::vector<FlashMode>& modes);
        virtual int32_t GetInterfaceFlag();
        virtual int32_t GetMediaFlag();
        virtual bool MatchesFlags(int32_t mask);
        virtual bool CanFlashThroughController(int32_t value);
        virtual bool IsSataBehindHba();

        bool GetFlashModes(int32_t value, std::vector<FlashMode>& modes);
        std::size_t CountFlashModes(int32_t value);

    private:
        std::vector<uint8_t> CandidateModes(int32_t value);
        // Whether the revision the drive reports now is the one expected;
        // unread, when given, tells whether the drive could not be read.
        bool RevisionMatchesOnce(const std::string& expected, bool* unread = nullptr);
        // From the firmware slot log: running when the active slot holds
        // the version, staged when the slot activated at the next reset
        // does.
        HeldFirmware NvmeHeldFirmware(const std::string& version);
    };
};

static_assert(sizeof(FlashDevice::Disk::FlashMode) == 6, "packed download-mode record");

} // namespace hal
