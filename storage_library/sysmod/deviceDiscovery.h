// Discovery of the devices behind a controller, by asking the controller:
// the SIS controllers' "AACAPI" controller address (more discoveries join
// this file as they are built).
#pragma once

#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

// Asks a SIS adapter for the SCSI address of its virtual SEP; on success
// fields 21 and 24 become "SCSI:" + bus + ":" + target + ":" + LUN.
bool AACAPIDiscoverDevices(TransportAddress& adapter);

} // namespace SysMod
} // namespace Core
