// A SCSI command object of discovery sent until its outcome is settled
// (Core::SysMod::SendSettledScsiCommand): a status a retry clears (a unit
// attention, a device busy or becoming ready) is asked again.
#pragma once

#include "storage_library/commands/scsiCommand.h"
#include "storage_library/commands/scsiDevice.h"
#include "storage_library/sysmod/settledScsiCommand.h"

namespace Operations {

// Executes the command on the device, as the caller set it up (time-out,
// read cache), and again while it meets such a status.
Core::SysMod::SettledEnd sendSettledCommand(ScsiCommand& command, SCSIDevice& device);

} // namespace Operations
