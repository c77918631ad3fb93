/*
 * Reports rebuild and expansion progress for a logical drive by sending a logical-drive status
 * command and reading the reply. visit hands the drive to readProgress as both device and
 * transport. readProgress clears the old progress attributes, sends the command and rewrites the
 * status text. Then, by state, it derives the blocks left (blocksLeft) and a percentage
 * (percentComplete) against the drive's block totals. Each value is set on the drive and in the
 * returned result; the filter limits the operation to drives that already carry a status, both
 * block sizes and a blocks-left attribute.
 */
#include "storage_library/operations/arrayInfo/readExpandRebuildInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/filter.h"
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"

namespace Operations {

namespace {

// Fields of the logical-drive status record read here.
constexpr std::size_t kBlocksLeft32 = 421;
// Positions in the status reply: a 4-byte count at kBlocksLeft32, and an 8-byte count here that is
// consulted only when the 4-byte one holds kSaturated32.
constexpr std::size_t kBlocksLeft64 = 988;
constexpr uint64_t kSaturated32 = 0xFFFFFFFFu;

// Offered on a logical drive that has its status, sizes and a blocks-left
// attribute from the logical-drive read.
class ReadExpandRebuildInfoFilter : public Core::Filter {
private:
    // Not applicable unless status, blocks per drive and useable blocks are all present, plus at
    // least one of the two blocks-left attributes; otherwise the default verdict leaves the
    // operation available.
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        const bool applies = device && device->hasAttribute(constantText(ATTR_NAME_STATUS)) &&
                             device->hasAttribute(constantText(ATTR_NAME_BLOCKS_PER_DRIVE)) &&
                             device->hasAttribute(constantText(ATTR_NAME_USEABLE_BLOCKS)) &&
                             (device->hasAttribute(constantText(ATTR_NAME_BLOCKS_LEFT_TO_EXPAND)) ||
                              device->hasAttribute(constantText(ATTR_NAME_BLOCKS_LEFT_TO_REBUILD)));
        if (!applies) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        }
        return verdict;
    }
};

// Sets the attribute on the drive and in the result.
void publish(Core::Device& drive, Core::OperationReturn& result, const char* name, const std::string& value)
{
    drive.setAttributeIfNotEmpty(Core::AttributePair(name, value));
    result.setAttributeIfNotEmpty(Core::AttributePair(name, value));
}

void publishPercent(Core::Device& drive, Core::OperationReturn& result, const char* name,
                    std::optional<double> percent)
{
    if (percent) {
        // Nothing is published for an absent percentage, e.g. when the total was 0.
        publish(drive, result, name, Common::toString(*percent));
    }
}

} // namespace

ReadExpandRebuildInfo::ReadExpandRebuildInfo() : Core::DeviceOperation(0) {}

std::string ReadExpandRebuildInfo::nameImpl() const
{
    return OPERATION_READ_EXPAND_REBUILD_INFO;
}

Common::shared_ptr<Core::Filter> ReadExpandRebuildInfo::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadExpandRebuildInfoFilter());
}

Core::OperationReturn ReadExpandRebuildInfo::visit(Schema::LogicalDrive& drive)
{
    // The logical drive is itself the transport for the command.
    return readProgress(drive, drive);
}

std::optional<uint64_t> ReadExpandRebuildInfo::blocksLeft(Schema::ReplyBytes status)
{
    // E.g. if the 4-byte field holds 0xFFFFFFFF and the 8-byte field holds 5000000000, the latter
    // is returned; if the 8-byte field is 0 or absent, 4294967295 is returned. A missing 4-byte
    // field fails the comparison and gives none.
    const std::optional<uint64_t> left = replyField(status, kBlocksLeft32, 4);
    if (left == kSaturated32) {
        const std::optional<uint64_t> large = replyField(status, kBlocksLeft64, 8);
        if (large && *large != 0) {
            return large;
        }
    }
    return left;
}

std::optional<double> ReadExpandRebuildInfo::percentComplete(uint64_t total, uint64_t left)
{
    if (total == 0) {
        return std::nullopt;
    }
    // More left than total makes done 0 instead of wrapping; e.g. total 1000 and left 250 give
    // 75.0.
    const uint64_t done = left < total ? total - left : 0;
    return static_cast<double>(done) * 100.0 / static_cast<double>(total);
}

Core::OperationReturn ReadExpandRebuildInfo::readProgress(Core::Device& drive, BMICDevice& transport)
{
    // Progress attributes are cleared first, so an early return (failed command, short reply, or a
    // state without progress) leaves no stale values.
    for (const char* name : {ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD,
                             ATTR_NAME_EXPAND_PERCENT_COMPLETE, ATTR_NAME_REBUILD_PERCENT_COMPLETE,
                             ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE}) {
        drive.removeAttribute(constantText(name));
    }
    SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> command(Schema::GetDriveNumberAttribute(drive));
    command.setBypassReadCache(true);
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // A failed send or a non-success status ends the read, with the result carrying it.
    if (!executeCommandAndPublishStatus(command, transport, result) || !result.isSuccess()) {
        return result;
    }
    // Only what the controller sent is read: without the status byte the
    // drive keeps its status and no progress is known; without the blocks-left
    // count no count or percentage is published.
    const Schema::ReplyBytes status = ReceivedReply(command);
    if (!replyField(status, 0, 1)) {
        return result;
    }
    // The status text is written before the branch, and the branch reads it back from the drive.
    drive.setAttribute(Core::AttributePair(ATTR_NAME_STATUS, Schema::GetLogicalDriveStatusText(status)));
    const std::optional<uint64_t> left = blocksLeft(status);
    const std::string state = drive.getAttributeString(constantText(ATTR_NAME_STATUS));

    if (state == ATTR_VALUE_STATUS_RECOVERING) {
        if (!left) {
            return result;
        }
        // Rebuild progress is measured against blocks per drive, while expansion below uses
        // useable blocks.
        const uint64_t total = static_cast<uint64_t>(attributeAsLongLong(drive, ATTR_NAME_BLOCKS_PER_DRIVE));
        const std::optional<double> percent = percentComplete(total, *left);
        const DriveMaps::RebuildProgressDrives rebuilding(transport, command.getBuffer(), command.replyLength());
        const uint64_t stillRebuilding = rebuilding.countSet();
        const uint64_t n = attributeAsUnsignedShort(drive, ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE);
        // n is the fault-tolerance drive count: each finished drive adds 100/n and the one in
        // progress adds its share. E.g. n 2, 1 still rebuilding, 40% gives 1*50 + 20 = 70. The
        // stillRebuilding <= n test keeps n - stillRebuilding from wrapping.
        if (percent && n != 0 && stillRebuilding <= n) {
            const double faultTolerance =
                static_cast<double>(n - stillRebuilding) * (100.0 / static_cast<double>(n)) + *percent / n;
            publish(drive, result, ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE,
                    Common::toString(faultTolerance));
        }
        publishPercent(drive, result, ATTR_NAME_REBUILD_PERCENT_COMPLETE, percent);
        publish(drive, result, ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, Common::toString(static_cast<unsigned long long>(*left)));
    } else if (state == ATTR_VALUE_STATUS_READY_FOR_RECOVERY) {
        // A drive waiting to rebuild reports 0 percent and no blocks-left count.
        publishPercent(drive, result, ATTR_NAME_REBUILD_PERCENT_COMPLETE, 0.0);
    } else if (state == ATTR_VALUE_STATUS_EXPANDING || state == ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING ||
               state == ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION) {
        if (!left) {
            return result;
        }
        // Expansion, rekeying and encryption migration all share the expansion attributes and
        // measure against the drive's useable blocks.
        const uint64_t total = static_cast<uint64_t>(attributeAsLongLong(drive, ATTR_NAME_USEABLE_BLOCKS));
        publishPercent(drive, result, ATTR_NAME_EXPAND_PERCENT_COMPLETE, percentComplete(total, *left));
        publish(drive, result, ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, Common::toString(static_cast<unsigned long long>(*left)));
    } else if (state == ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION) {
        publishPercent(drive, result, ATTR_NAME_EXPAND_PERCENT_COMPLETE, 0.0);
    }
    return result;
}

} // namespace Operations
