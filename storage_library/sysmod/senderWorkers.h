// The workers behind the public senders, on an opened node and the parsed
// address; the ATA and logical-drive workers reuse the SCSI worker and the
// BMIC CDB route.
#pragma once

#include "storage_library/sysmod/commandSenders.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

bool SendBMICToController(const TransportAddress& fields, DeviceNode& node, BMICRequest& request);
bool SendSCSIToNode(const TransportAddress& fields, DeviceNode& node, SCSIRequest& request);
bool SendATAToNode(const TransportAddress& fields, DeviceNode& node, ATARequest& request);
bool SendLogicalIOToNode(const TransportAddress& fields, DeviceNode& node, LogicalIORequest& request);

} // namespace SysMod
} // namespace Core
