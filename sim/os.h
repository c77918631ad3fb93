// Operating-system facts, environment and file-system sandbox of the
// simulated machine: the "os", "environment" and "sandbox" parts of the
// machine description.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// Environment variable naming the host folder that the system drive maps to.
inline constexpr const char* kSandboxVariable = "VELA_SIM_SANDBOX";

struct OsDescription {
    std::string productName = "Windows Server 2019 Standard";
    uint32_t majorVersion = 10;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 17763;
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    std::string csdVersion;        // service-pack text, "" when none
    uint8_t productType = 3;       // 1 workstation, 2 domain controller, 3 server
    uint16_t suiteMask = 0x0110;   // single-user terminal services + terminal
    uint16_t processorArchitecture = 9; // 0 x86, 5 ARM, 9 x64, 12 ARM64
    uint32_t processorCount = 32;
    uint16_t processorLevel = 6;
    uint16_t processorRevision = 0x5504;
    uint32_t pageSize = 4096;
    uint32_t allocationGranularity = 65536;
    std::string hostName = "VELA-SRV01";
    bool hostLookup = true;        // false: the host-name lookup finds nothing
    std::string timeZoneName = "Coordinated Universal Time";
    int32_t utcOffsetMinutes = 0;  // local time = UTC + offset (no daylight saving)
    std::string windowsDirectory = "C:\\Windows";
    // What GetModuleFileName reports for the host program.
    std::string programPath = "C:\\Program Files\\Vela\\Update Manager\\vela_host.exe";
    uint64_t diskTotalBytes = 479559680000ull;
    uint64_t diskFreeBytes = 312440004608ull;
};

class JsonReader;

// Reads an "os" section strictly (unknown keys and out-of-range numbers are
// refused with their path).
OsDescription ReadOs(const JsonReader& section);

// The "os" section of the machine in use, missing keys at their defaults.
// Throws sim::MachineError when a value has the wrong type.
OsDescription Os();

// The "environment" section of the machine in use, in description order.
std::vector<std::pair<std::string, std::string>> MachineEnvironment();

// The letter of the system drive ("SystemDrive" of the environment, "C" by
// default).
char SystemDriveLetter();

// The host folder the system drive maps to, absolute and existing: the
// folder given to UseSandbox, else the one named by VELA_SIM_SANDBOX, else the description's "sandbox" value
// (relative to the current folder), else a folder of its own under the
// temporary folder, made on first use and removed when the process ends.
std::string SandboxFolder();

// Makes folder the sandbox whatever the environment and the description
// say (tests); an empty text takes that back.
void UseSandbox(const std::string& folder);

} // namespace sim
