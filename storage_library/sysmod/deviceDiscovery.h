// Discovery of the devices behind a controller, by asking the controller:
// CISS report-LUN lists for array controllers, the CSMI phy and SMP walk for
// CSMI host bus adapters, the "AACAPI" controller address of SIS controllers.
// Each found device gets a transport address below its controller's.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/sysmod/transportAddress.h"

#include <string>

namespace Core {
namespace SysMod {

// Device-type code (0 physical drive, 1 tape drive, 5 expander, 6 SEP,
// 7 external array controller) -> addresses.
typedef Common::map<unsigned short, Common::list<std::string>> DeviceTypeAddressMap;
// Logical-drive number -> local logical drive address.
typedef Common::map<unsigned short, std::string> LogicalDriveAddressMap;

// Clears the map; CISS physical discovery for an "ARRAY_CONTROLLER", CSMI
// otherwise. Answers the number of addresses added.
unsigned int DiscoverUnmaskedPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices);
// One 24-byte entry of the physical report: its device type name, code and
// drive number; false for an entry that is not listed.
bool ClassifyCISSPhysicalEntry(const unsigned char* entry, const char*& typeName, unsigned short& code,
                               unsigned short& number);
unsigned int DiscoverCISSPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices);
unsigned int DiscoverCSMIPhysicalDevices(const std::string& controller, DeviceTypeAddressMap& devices);

// Appends a placeholder address (protocol "9", own id "CISS:") for a drive
// number of an array controller; false for any other address.
bool AddControllerChildAddress(const std::string& controller, unsigned short number, Common::list<std::string>& out);

// Clears both outputs; answers the number of report entries.
unsigned int DiscoverLogicalDevices(const std::string& controller, Common::list<std::string>& external,
                                    LogicalDriveAddressMap& local);
// Stores under the number a synthesised address (own id "BMIC:" + number).
void AddBMICLogicalDriveAddress(const std::string& controller, unsigned short number, LogicalDriveAddressMap& local);

// Asks a SIS adapter for the SCSI address of its virtual SEP; on success
// fields 21 and 24 become "SCSI:" + bus + ":" + target + ":" + LUN. When
// given, unread tells whether it failed because the adapter could not be
// asked (its node would not open, or a request failed), rather than because
// the adapter has no virtual SEP.
bool AACAPIDiscoverDevices(TransportAddress& adapter, bool* unread = nullptr);

} // namespace SysMod
} // namespace Core
