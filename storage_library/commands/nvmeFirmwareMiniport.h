// NVMe firmware download and activation through the operating system's
// firmware miniport request ("FIRMWARE" signature) on the drive's node (the
// node path of the drive's transport address), in place of NVMe
// pass-through. The requests count as the drive's commands.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/commands/nvmeCommand.h"

namespace Core {
namespace SysMod {
class DeviceNode;
} // namespace SysMod
} // namespace Core

class WindowsSDK10NVMEFirmwareDownload : public NVMEFirmwareDownload {
public:
    WindowsSDK10NVMEFirmwareDownload(const std::string& driveAddress, const unsigned char* image, uint32_t totalDwords,
                                     uint32_t chunkDwords);
    // Sends the image in segments of the chunk size rounded down to 8 bytes;
    // when the first pass fails, a second pass without the first and last
    // segment flags decides.
    bool send(NVMEDevice& device) override;

private:
    bool sendPass(Core::SysMod::DeviceNode& node, bool segmentFlags);

    std::string m_address;
};

class WindowsSDK10NVMEFirmwareCommit : public NVMEFirmwareCommit {
public:
    WindowsSDK10NVMEFirmwareCommit(const std::string& driveAddress, uint32_t slot, uint32_t unused);
    // Activates the slot; a drive that needs a power cycle fails the command
    // with completion status 0x110 (NVM subsystem reset).
    bool send(NVMEDevice& device) override;

private:
    std::string m_address;
};
