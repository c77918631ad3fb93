/*
 * Reads the sense key, ASC and ASCQ from sense data and decides from them, together with the SCSI
 * status, whether a retry clears the condition.
 */
#include "storage_library/sysmod/clearedByRetry.h"

namespace Core {
namespace SysMod {

namespace {

constexpr uint8_t kNotReadyCause = 0x04;

} // namespace

SenseCode SenseCodeOf(const unsigned char* sense, std::size_t length)
{
    SenseCode code;
    if (sense == nullptr || length == 0) {
        return code;
    }
    // The top bit of the response code is masked off. Fixed format holds key, ASC and ASCQ in
    // bytes 2, 12 and 13; descriptor format holds them in bytes 1 to 3. So 13 fixed-format bytes
    // yield key and ASC, with ASCQ left at 0.
    switch (sense[0] & 0x7F) {
    case 0x70:
    case 0x71:
        if (length > 12) {
            code.key = sense[2] & 0x0F;
            code.asc = sense[12];
        }
        if (length > 13) {
            code.ascq = sense[13];
        }
        break;
    case 0x72:
    case 0x73:
        if (length > 2) {
            code.key = sense[1] & 0x0F;
            code.asc = sense[2];
        }
        if (length > 3) {
            code.ascq = sense[3];
        }
        break;
    default:
        break;
    }
    return code;
}

bool IsBecomingReady(const SenseCode& sense)
{
    return sense.key == kSenseNotReady && sense.asc == kNotReadyCause;
}

bool IsClearedByRetry(uint8_t scsiStatus, const SenseCode& sense)
{
    return scsiStatus == kScsiCheckCondition && (sense.key == kSenseUnitAttention || IsBecomingReady(sense));
}

} // namespace SysMod
} // namespace Core
