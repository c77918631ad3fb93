// The controller's surface status reply as it concerns one fault-tolerant
// logical drive: parity initialisation, and the background surface
// analysis's pass time, pass count, reassigned blocks and uncorrected
// errors. The reply covers every logical drive; the drive's entries are
// taken by its logical-drive number.
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/logicalDriveInfo/replyArrays.h"

#include <optional>

namespace Operations {

namespace {

using namespace ReplyFields;

// _SURFACE_STATUS.
constexpr std::size_t kLegacyParityDrive = 1390;
constexpr std::size_t kLegacyParityPercent = 1392;
constexpr std::size_t kPercentagesField = 1442;

// Surface flags.
constexpr uint16_t kParityCompleted = 1u << 0;
constexpr uint16_t kParityFailed = 1u << 1;
constexpr uint16_t kParityNotStarted = 1u << 2;
constexpr uint16_t kParityValid = 1u << 3;
constexpr uint16_t kErrorPreviousPass = 1u << 4;
constexpr uint16_t kErrorCurrentPass = 1u << 5;
constexpr uint16_t kParityRunningNoPercent = 1u << 7;
constexpr uint16_t kParityRunning = 1u << 9;

const char* uncorrectedError(uint16_t flags)
{
    const bool previous = (flags & kErrorPreviousPass) != 0;
    const bool current = (flags & kErrorCurrentPass) != 0;
    if (previous && current) {
        return ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_BOTH_PASSES;
    }
    if (current) {
        return ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_CURRENT_PASS;
    }
    return previous ? ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_PREVIOUS_PASS
                    : ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_NONE;
}

// The parity-initialisation percentage of the drive: from the extended
// percentages where the record has them, else from the one drive the
// legacy fields name.
std::optional<uint8_t> parityPercent(Schema::LogicalDrive& drive, ReplyBytes surface, uint16_t number)
{
    const std::optional<uint32_t> header = word32At(surface, SurfaceStatusRecord::HEADER_LENGTH);
    if (header && *header > kPercentagesField) {
        const DriveArrays::ParityPercentages percentages(drive, surface.data(), surface.size());
        const std::optional<uint32_t> percent = percentages.entry(number);
        return percent ? std::optional<uint8_t>(static_cast<uint8_t>(*percent)) : std::nullopt;
    }
    if (word16At(surface, kLegacyParityDrive) == number) {
        return byteAt(surface, kLegacyParityPercent);
    }
    return std::nullopt;
}

} // namespace

void ReadLogicalDriveInfo::publishSurfaceAnalysisAttributes(Schema::LogicalDrive& drive, ReplyBytes surface)
{
    erase(drive, {ATTR_NAME_PARITY_INITIALIZATION_STATUS, ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME,
                  ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT, ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED,
                  ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE});
    if (drive.attributeEquals(ATTR_NAME_RAID, ATTR_VALUE_RAID_0) ||
        drive.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED)) {
        return;
    }
    const uint16_t number = Schema::GetDriveNumberAttribute(drive);
    const DriveArrays::SurfaceFlags flagArray(drive, surface.data(), surface.size());
    if (const std::optional<uint32_t> entryFlags = flagArray.entry(number)) {
        const uint16_t flags = static_cast<uint16_t>(*entryFlags);
        drive.setAttribute(Core::AttributePair(ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR, uncorrectedError(flags)));
        if ((flags & kParityValid) != 0) {
            const char* state = ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED;
            if ((flags & kParityFailed) != 0) {
                state = ATTR_VALUE_PARITY_INITIALIZATION_STATUS_FAILED;
            } else if ((flags & kParityCompleted) != 0) {
                state = ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED;
            } else if ((flags & (kParityRunning | kParityRunningNoPercent)) != 0) {
                state = ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS;
                if ((flags & kParityRunningNoPercent) == 0) {
                    setNumber(drive, ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE,
                              parityPercent(drive, surface, number));
                }
            } else if ((flags & kParityNotStarted) != 0) {
                state = ATTR_VALUE_PARITY_INITIALIZATION_STATUS_NOT_STARTED;
            }
            drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_PARITY_INITIALIZATION_STATUS, state));
        }
    }

    setNumber(drive, ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME,
              DriveArrays::SurfacePassTimes(drive, surface.data(), surface.size()).entry(number));
    setNumber(drive, ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT,
              DriveArrays::SurfacePassCounts(drive, surface.data(), surface.size()).entry(number));
    setNumber(drive, ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED,
              DriveArrays::SurfaceBlocksReassigned(drive, surface.data(), surface.size()).entry(number));
}

} // namespace Operations
