// The statuses a device gives that a retry clears: a unit attention (the
// device reset or its microcode changed), a device becoming ready. A command
// that meets one is sent again; it is an answer, never a reason to give up
// on the device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Core {
namespace SysMod {

// The SCSI statuses and sense keys the senders of discovery judge by.
inline constexpr uint8_t kScsiCheckCondition = 0x02;
inline constexpr uint8_t kScsiBusy = 0x08;
inline constexpr uint8_t kScsiTaskSetFull = 0x28;
inline constexpr uint8_t kSenseNotReady = 0x02;
inline constexpr uint8_t kSenseIllegalRequest = 0x05;
inline constexpr uint8_t kSenseUnitAttention = 0x06;

// How often a command that met such a status is sent again at most.
inline constexpr unsigned int kMostResendsAfterClearedStatus = 10;
// The pause before sending again to a device that is becoming ready (none
// after a unit attention).
inline constexpr uint32_t kBecomingReadyPauseMilliseconds = 1000;

// The sense key, additional sense code and qualifier of sense data in fixed
// (0x70, 0x71) or descriptor (0x72, 0x73) format, of which length bytes came
// back; each field the bytes do not hold (all of them when the format is
// neither) is 0.
struct SenseCode {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};
SenseCode SenseCodeOf(const unsigned char* sense, std::size_t length);

// Whether a command whose SCSI status and sense data are these met a status
// that a retry clears: CHECK CONDITION with UNIT ATTENTION, or with NOT
// READY and the not-ready cause code (04h).
bool IsClearedByRetry(uint8_t scsiStatus, const SenseCode& sense);
// Whether the device was becoming ready (worth a pause before the retry).
bool IsBecomingReady(const SenseCode& sense);

} // namespace SysMod
} // namespace Core
