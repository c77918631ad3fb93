// A SCSI command of discovery sent until its outcome is settled: a status
// that a retry clears (a unit attention, a device busy or not ready yet) is
// no outcome, a device refusing the command as one it does not take is an
// answer, and anything else that is not GOOD is a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Core {
namespace SysMod {

// The sense key, additional sense code and qualifier of fixed or descriptor
// sense data of the given length; zero when there is none.
struct SenseCode {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};
SenseCode ReadSenseCode(const unsigned char* sense, size_t length);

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
