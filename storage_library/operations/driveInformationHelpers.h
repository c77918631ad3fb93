// Helpers that the drive discoveries and the drive and enclosure reads
// share: a drive's location hint and nominal capacity, the disks an adapter
// shows to the operating system, and the NVMe data read through the
// operating system's storage-property query.
#pragma once

#include "storage_library/common/copy_ptr.h"
#include "storage_library/common/list.h"
#include "storage_library/core/attributeSource.h"
#include "storage_library/core/device.h"

#include <cstdint>
#include <string>

namespace Operations {

// The data buffers of the NVMe queries.
struct NVMeHealthLogData {
    uint8_t bytes[512];
};
struct NVMeIdentifyData {
    uint8_t bytes[4096];
};
typedef Common::copy_ptr<NVMeHealthLogData> NVMeHealthLogBuffer;
typedef Common::copy_ptr<NVMeIdentifyData> NVMeIdentifyBuffer;

// ATTR_NAME_LOCATION_HINT of a drive below the controller.
std::string locationHintText(Core::DevicePtr controller, const Core::AttributeSource& drive);
// ATTR_NAME_MARKETING_BLOCKS of a drive: the nominal block count of its
// ATTR_NAME_TOTAL_BLOCKS, or "" when it has none.
std::string nominalCapacityText(const Core::AttributeSource& drive);
// The transport addresses of the disks the operating system shows below the
// adapter (memoised by the read cache while it is on).
Common::list<std::string> readIDEChannelList(const std::string& adapterAddress);

// NVMe data of the drive with the given transport address (its node path is
// opened; the query counts as one of the drive's commands), through the
// storage-property query. On true the buffer holds the data; on false it is
// unchanged, and the drive counts as not read in the calling thread's command
// pass (NoteDiscoveryGaveUp), whatever failed: the open, the query, or a
// reply without the data.
bool queryNVMeHealthLog(NVMeHealthLogBuffer& buffer, const std::string& driveAddress);
bool queryNVMeIdentifyController(NVMeIdentifyBuffer& buffer, const std::string& driveAddress);
bool queryNVMeIdentifyNamespace(NVMeIdentifyBuffer& buffer, const std::string& driveAddress);

} // namespace Operations
