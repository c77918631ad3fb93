// The walk over the storage adapters the operating system reports: every
// present storage-port interface is classified by its driver service and PCI
// identity (through a discovery predicate), gets a transport address filled
// from configuration-manager properties and, for controllers that speak CSMI,
// from CSMI requests, and is appended to one of four lists: array
// controllers, CSMI host bus adapters, NVMe devices, other adapters.
// Reached through Core::SysMod::GetStorageAdapters (the read cache's memo).
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/sysmod/transportAddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

enum EnStorageAdapterType : int32_t {
    STORAGE_ADAPTER_CISS = 0,
    STORAGE_ADAPTER_UNUSED = 1,
    STORAGE_ADAPTER_SIS = 2,
    STORAGE_ADAPTER_PQI = 3,
    STORAGE_ADAPTER_BAD_DRIVER = 4,
    STORAGE_ADAPTER_CSMI_HBA = 5,
    STORAGE_ADAPTER_NVME = 6,
    STORAGE_ADAPTER_OTHER = 9,
};

// The classifier the walk asks about each adapter. The base takes every
// adapter as "other".
class StorageAdapterDiscoveryPredicate {
public:
    virtual ~StorageAdapterDiscoveryPredicate() = default;
    // True takes the adapter with the type written; false leaves it out.
    virtual bool Classify(const Core::SysMod::TransportAddress& address, EnStorageAdapterType& type);
};

// Appends to the four lists; answers the number of addresses appended.
unsigned int DiscoverStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiHbas,
                                     Common::list<std::string>& nvmeDevices, Common::list<std::string>& others,
                                     StorageAdapterDiscoveryPredicate& predicate);

// Upper-case driver service name -> adapter type; filled on first use.
Common::map<std::string, EnStorageAdapterType>& DriverServiceTable();

// A present interface of a device-interface class: its path and its
// device's instance id, each NUL-terminated.
struct PresentInterface {
    std::vector<WCHAR> path;
    std::vector<WCHAR> instanceId;
};
// The present interfaces of the class whose instance id can be read, in the
// configuration manager's order: of every device, or of the one device whose
// NUL-terminated instance id is given.
std::vector<PresentInterface> PresentInterfaces(const GUID& interfaceClass, const WCHAR* deviceId = nullptr);
// UTF-16 text of the operating system as UTF-8; "" when it does not convert.
std::string WideToUtf8(const WCHAR* text, size_t length);

// Steps of the walk, exposed for their own tests.
// "PCI bus %d, device %d, function %d" -> "FFFF" + bus + device + function
// (two hex digits each); anything else "FFFFFFFFFF".
std::string PciLocationParse(const std::string& locationText);
// The location form of a UI number (field 5); readable false: "UNKNOWN".
std::string LocationFromUiNumber(bool readable, uint32_t uiNumber, bool cellSystem);
// A subkey of HARDWARE\ACPI\DSDT\ZV whose name begins with "CELL".
bool IsCellSystem();
// " Pass <n>" when the FileVersion text names a pass number other than 0.
std::string PassNumberSuffix(const std::string& fileVersionText);
// The version text with the pass number of the driver file's FileVersion
// appended; a name that is not a plain file name keeps the version text.
std::string DriverFileVersion(const std::string& driverFileName, const std::string& versionText);
// PCI identity of the first hardware id (fields 0 and 1); an ATAPI channel
// gets "00000000" twice.
bool ParseHardwareId(const std::string& hardwareId, const std::string& service,
                     Core::SysMod::TransportAddress& address);

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
