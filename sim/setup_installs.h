// What the setup API's install calls did on the simulated machine: devices
// created under ROOT and installed by the class installer, and the INF
// sections whose non-file directives were applied. Runtime state, reset with
// the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::setup_installs {

struct RootDevice {
    std::string instanceId;          // "ROOT\LEGACY_X\0000"
    std::string classGuid;
    std::vector<std::string> hardwareIds;
    std::string inf;                 // set by the class installer
    std::string section;
    bool installed = false;
};

struct SectionInstall {
    std::string inf;
    std::string section;
    uint32_t flags = 0;
};

void Reset();
bool DeviceExists(const std::string& instanceId);
void AddDevice(const RootDevice& device);
void UpdateDevice(const RootDevice& device);
std::vector<RootDevice> Devices();
void RecordSection(const SectionInstall& install);
std::vector<SectionInstall> Sections();

} // namespace sim::setup_installs
