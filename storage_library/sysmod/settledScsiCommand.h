// A SCSI command of discovery sent until its outcome is settled: a status
// that a retry clears (a unit attention, a device busy or not ready yet) is
// no outcome, a device refusing the command as one it does not take is an
// answer, and anything else that is not GOOD is a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "storage_library/sysmod/clearedByRetry.h"

namespace Core {
namespace SysMod {

enum class SettledEnd {
    Good,     // the device answered GOOD
    NotTaken, // ILLEGAL REQUEST: the device does not take the command as asked
    Failed,   // the request failed, or the device answered otherwise
};

// One send of the command: false when the request itself failed; otherwise
// the device's SCSI status, and its sense code when the status is CHECK
// CONDITION.
typedef std::function<bool(uint8_t& scsiStatus, SenseCode& sense)> ScsiSend;

// Sends the command, and again, at most ten times more, while the device
// answers with a unit attention, or as busy (BUSY, TASK SET FULL) or not
// ready yet (NOT READY, logical unit not ready), the last two after a
// second's pause.
SettledEnd SendSettledScsiCommand(const ScsiSend& send);

} // namespace SysMod
} // namespace Core
