// What the setup API's source files share: device information sets, their
// entries (devices of the machine, or devices being created), and opened
// INF files.
#pragma once

#include "platform/handle_object.h"
#include "platform/inf_text.h"
#include "platform/win_setupapi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::setupapi {

// A driver an INF offers for its device class: a line of a models section.
struct ClassDriver {
    std::string description;
    std::string manufacturer;
    std::string section;
    std::string hardwareId;
};

struct SetEntry {
    uint32_t devInst = 0;
    GUID classGuid{};
    SP_DEVINSTALL_PARAMS_W params{};
    bool driverList = false;
    // A device made by SetupDiCreateDeviceInfoW: not in the machine's tree
    // until it is registered.
    bool created = false;
    bool registered = false;
    std::string instanceId;
    std::vector<std::string> hardwareIds;
    std::vector<ClassDriver> classDrivers;
    int selected = -1;
};

class DeviceSet : public platform::HandleObject {
public:
    std::vector<SetEntry> entries;
    GUID classGuid{};
};

class InfFile : public platform::HandleObject {
public:
    platform::inf::Document document;
};

// "{xxxxxxxx-xxxx-...}" or the same digits without punctuation.
bool ParseGuid(const std::string& text, GUID& guid);

DeviceSet* SetOf(HDEVINFO set);
// The set's entry for a device record, with the last error set on failure.
SetEntry* EntryOf(HDEVINFO set, const SP_DEVINFO_DATA* data);
InfFile* InfOf(const void* inf);

// Reads the class drivers of a created device from the INF its install
// parameters name.
BOOL BuildClassDriverList(SetEntry& entry);
// The class drivers of a created device (its list was built); the driver
// record's Reserved names its index.
BOOL EnumClassDriver(SetEntry& entry, DWORD index, PSP_DRVINFO_DATA_W driver);
// The hardware ids of a created device; empty until its class installer ran.
std::vector<std::string> CreatedHardwareIds(const SetEntry& entry);

} // namespace platform::setupapi
