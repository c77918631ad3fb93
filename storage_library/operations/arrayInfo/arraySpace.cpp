// The geometry and space steps of the array read: the data drives' sizes,
// block and alignment sizes, and the logical drives' extents on the drives
// with the gaps, alignment, free and used space they leave.
#include "storage_library/operations/arrayInfo/readArrayInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/operations/setText.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

namespace Operations {

namespace {

using Schema::ReplyBytes;

// Fields of the identify-physical-drive record read here.
namespace IdentifyField {
// Byte offsets into the identify reply. Widths are given where each is read: 2 bytes for the block
// size, 4 for blocks and RIS blocks, 8 for large blocks.
constexpr std::size_t BLOCK_SIZE = 2;
constexpr std::size_t BLOCKS = 4;
constexpr std::size_t RIS_BLOCKS = 8;
constexpr std::size_t FAILURE_REASON = 102;
constexpr std::size_t STATE = 103; // bit 0: online
constexpr std::size_t LARGE_BLOCKS = 122;
constexpr std::size_t DRIVE_FLAGS = 1222; // bit 4: erase running
constexpr std::size_t PHYSICAL_BLOCK_EXPONENT = 1795; // low 6 bits
} // namespace IdentifyField

// Fields of the logical-drive configuration and status records read here.
namespace LogicalDriveField {
// STATUS_FLAGS is read from the status reply; the other offsets are read from the configuration
// reply.
constexpr std::size_t FAULT_TOLERANCE = 12; // 16 bits, 0: none
constexpr std::size_t FLAGS = 26; // bit 0 roaming spares, bit 3 I/O bypass
constexpr std::size_t STRIP_EXPONENT = 88; // strip = 2^(value + 9) bytes
constexpr std::size_t STATUS_FLAGS = 1027; // bit 1: multi-domain path failure
} // namespace LogicalDriveField

// Failure-reason byte that marks a bad drive as a hot-plug error drive; such a drive's block size
// is not adopted.
constexpr uint8_t kHotPlugDriveTypeMix = 0x25;
// Starting value for the smallest drive. When no data drive is set, this value is what gets
// published as the total blocks.
constexpr uint64_t kNoDataDrive = std::numeric_limits<uint64_t>::max();
// Less space than this per drive (in blocks) counts as full.
constexpr uint64_t kSmallestUsableSpace = 32130;

// One logical drive's place on each drive of the array.
struct _LogicalDriveInfo {
    // Length of the extent in drive blocks.
    uint64_t blockCount;
    // Byte alignment that the extent's start keeps.
    uint64_t alignmentBytes;
};
// Keyed by start block, so iteration runs in ascending start order, which publishGaps and usedEnd
// rely on. A second drive with the same start replaces the first.
typedef std::map<uint64_t, _LogicalDriveInfo> ExtentMap;

uint64_t field(ReplyBytes reply, std::size_t offset, unsigned int width)
{
    // A field the reply cannot supply reads as 0.
    return replyField(reply, offset, width).value_or(0);
}

void setNumber(Core::Device& device, const char* name, uint64_t value)
{
    // Stored as a number, whereas setText with decimal stores text.
    device.setAttributeIfNotEmpty(Core::AttributePair(name, static_cast<unsigned long long>(value)));
}

std::string decimal(uint64_t value)
{
    return Common::toString(static_cast<unsigned long long>(value));
}

std::string percentText(double value)
{
    char text[32];
    // Two decimals, e.g. 37.5 gives "37.50".
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

// The first array controller at or below the array's parent controller.
Core::DevicePtr arrayController(Schema::Array& array)
{
    const Core::DevicePtr start = findParentController(array.GetSharedSelf());
    if (!start) {
        // No parent controller means no controller; the callers' flags then read false.
        return Core::DevicePtr();
    }
    Core::DeviceFinder finder(start);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    // Searches downward from the parent controller.
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

// The controller's boolean attribute is ..._TRUE.
bool controllerFlag(const Core::DevicePtr& controller, const char* name)
{
    // A null controller counts as false.
    return controller && controller->isAttributeTrue(name);
}

// The least common multiple of a drive's physical and logical block sizes;
// the logical size alone when a size is 0 or the multiple does not fit 16
// bits.
uint64_t blockMultiple(uint64_t physical, uint64_t logical)
{
    // Example: physical 4096 and logical 512 give lcm 4096. A physical size of 0 (unknown) gives
    // 512.
    if (physical == 0 || logical == 0 || physical > 0xFFFF || logical > 0xFFFF) {
        return logical;
    }
    const uint64_t multiple = std::lcm(physical, logical);
    return multiple > 0xFFFF ? logical : multiple;
}

// The value rounded up to a multiple of unit (unit not 0).
uint64_t roundUp(uint64_t value, uint64_t unit)
{
    // Example: roundUp(1000, 256) has rest 232 and returns 1024. A unit of 0 would divide by zero,
    // so callers check it first.
    const uint64_t rest = value % unit;
    return rest == 0 ? value : value + (unit - rest);
}

// What the walk over the logical drives learns.
struct LogicalDriveWalk {
    ExtentMap extents;
    // Stays empty unless some logical drive has fault tolerance.
    std::string faultTolerant;
    std::string transforming;
    // 0 means no start has been seen yet.
    uint64_t maxAligned = 0;
    // lastStart, lastBlocks and lastNumber describe the drive with the highest start; on a tie,
    // the later index wins.
    uint64_t lastStart = 0;
    uint64_t lastBlocks = 0;
    uint64_t lastNumber = 0;
    bool unaligned = false;
    bool roaming = false;
    bool pathFailure = false;
};

bool isTransforming(const std::string& status)
{
    for (const char* state :
         {ATTR_VALUE_STATUS_INTERIM_RECOVERY, ATTR_VALUE_STATUS_READY_FOR_RECOVERY, ATTR_VALUE_STATUS_RECOVERING,
          ATTR_VALUE_STATUS_EXPANDING, ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION, ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION,
          ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING, ATTR_VALUE_STATUS_VOLUME_ENCODE_REQUESTED,
          ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEY_REQUESTED}) {
        if (status == state) {
            return true;
        }
    }
    return false;
}

// The largest block size that every logical drive's first block is a
// multiple of, counted from the lowest set bit of the start (bits 0 to 20).
void lowerMaxAligned(uint64_t start, uint64_t blockSize, uint64_t& maxAligned)
{
    // A start of 0 is aligned to every size and leaves the value unchanged.
    if (start == 0) {
        return;
    }
    uint64_t size = blockSize;
    // Example: block size 512 and start 24 (binary 11000): the lowest set bit is 3, so the size is
    // 512·8 = 4096, and the smaller of that and the running value is kept. A start with no bit set
    // in 0 to 20 leaves the value unchanged.
    for (unsigned bit = 0; bit <= 20; ++bit, size *= 2) {
        if ((start & (uint64_t{1} << bit)) == 0) {
            continue;
        }
        if (maxAligned == 0) {
            maxAligned = size;
        } else if (size != 0) {
            maxAligned = std::min(maxAligned, size);
        }
        return;
    }
}

struct Units {
    uint64_t blockSize;   // t, bytes
    uint64_t alignment;   // A, bytes
    uint64_t perUnit;     // b = A / t (1 when t is 0; 0 when A < t)
};

// Reads status and configuration of every logical drive of the array while
// the result stays successful.
void walkLogicalDrives(Schema::Array& array, const Units& u, bool multipath, bool ioBypassSupported,
                       bool& erasing, bool& initialising, LogicalDriveWalk& w, Core::OperationReturn& result)
{
    LogicalDriveMap& logicalDrives = array.GetLogicalDriveMap();
    const uint64_t count = logicalDrives.entryCount();
    // Once the result fails, later logical drives are not read.
    for (uint64_t i = 0; i < count && result.isSuccess(); ++i) {
        if (!logicalDrives.isSet(i)) {
            continue;
        }
        // The map index is used as the 16-bit drive number for the commands.
        const uint16_t number = static_cast<uint16_t>(i);
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(number);
        // A drive whose status command fails is skipped.
        if (!executeCommandAndPublishStatus(status, array, result)) {
            continue;
        }
        const ReplyBytes statusReply = ReceivedReply(status);
        const std::string state = Schema::GetLogicalDriveStatusText(statusReply);
        // Transforming states take precedence. The caller's erasing and initialising flags are
        // only ever raised here, never cleared.
        if (isTransforming(state)) {
            w.transforming = ATTR_VALUE_IS_ARRAY_TRANSFORMING_TRUE;
        } else if (state == ATTR_VALUE_STATUS_ERASE_IN_PROGRESS) {
            erasing = true;
        } else if (state == ATTR_VALUE_STATUS_RPI_IN_PROGRESS || state == ATTR_VALUE_STATUS_RPI_QUEUED) {
            initialising = true;
        }
        // Path failure is checked only on multipath controllers.
        if (multipath && (field(statusReply, LogicalDriveField::STATUS_FLAGS, 1) & 0x02) != 0) {
            w.pathFailure = true;
        }
        // A failed logical drive holds no space the figures could count.
        if (state == ATTR_VALUE_STATUS_FAILED) {
            continue;
        }

        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(number);
        if (!executeCommandAndPublishStatus(config, array, result)) {
            continue;
        }
        const ReplyBytes configReply = ReceivedReply(config);
        if (field(configReply, LogicalDriveField::FAULT_TOLERANCE, 2) != 0) {
            w.faultTolerant = ATTR_VALUE_HAS_FAULT_TOLERANT_DRIVE_TRUE;
        }
        uint64_t start = 0;
        uint64_t blocks = 0;
        // Fills start and blocks, both counted in drive blocks.
        Schema::GetLogicalDriveBlockCounts(array, configReply, start, blocks);

        // The modulo keeps the shift inside 64 bits. Example: value 7 gives 2^16 = 65536 bytes.
        const uint64_t strip = uint64_t{1} << ((field(configReply, LogicalDriveField::STRIP_EXPONENT, 1) + 9) % 64);
        // Alignment is at least one block. Example: strip 65536 and block 512 give 128 blocks; a
        // start of 2048 keeps 65536, while a start of 100 falls back to 512.
        uint64_t alignmentBytes = std::max(strip, u.blockSize);
        if (u.blockSize != 0) {
            if (start % (alignmentBytes / u.blockSize) != 0) {
                alignmentBytes = u.blockSize;
            }
            // Example: alignment 4096, block 512, perUnit 8; a start of 100 has alignmentBytes 512
            // < 4096 and 100 % 8 = 4, so the array is marked unaligned.
            if (alignmentBytes < u.alignment && start != 0 && u.perUnit != 0 && start % u.perUnit != 0) {
                w.unaligned = true;
            }
        }
        lowerMaxAligned(start, u.blockSize, w.maxAligned);
        w.extents[start] = _LogicalDriveInfo{blocks, alignmentBytes};
        // >= lets a later drive with an equal start replace the earlier one.
        if (start >= w.lastStart) {
            w.lastStart = start;
            w.lastBlocks = blocks;
            w.lastNumber = i;
        }
        const uint64_t flags = field(configReply, LogicalDriveField::FLAGS, 1);
        // Roaming when any drive has bit 0 set.
        w.roaming = w.roaming || (flags & 0x01) != 0;
        if (ioBypassSupported && (flags & 0x08) != 0) {
            // Only ever set true here; the caller resets it to false before the walk.
            array.SetIoBypassEnabled(true);
        }
    }
}

// Publishes the gaps between the extents; true when one is larger than
// its logical drive's alignment allows.
bool publishGaps(Schema::Array& array, const ExtentMap& extents, uint64_t blockSize, uint64_t& largestGap)
{
    uint64_t end = 0;
    // Gaps are measured in blocks, between the end of one extent and the start of the next.
    largestGap = 0;
    for (const auto& [start, info] : extents) {
        bool gaps = false;
        // An extent that starts inside the one before it is not contiguous
        // either: the difference wraps around and counts as a gap.
        if (start != end) {
            const uint64_t gap = start - end;
            // The gap tolerated is the alignment in blocks minus one, e.g. 65536 / 512 − 1 = 127
            // blocks. With a block size of 0, any gap counts.
            const uint64_t allowed = blockSize != 0 ? info.alignmentBytes / blockSize - 1 : 0;
            if (gap > allowed) {
                setText(array, ATTR_NAME_ARRAY_HAS_GAPS, ATTR_VALUE_ARRAY_HAS_GAPS_TRUE);
                gaps = true;
            }
            // Tolerated gaps also count toward the largest gap.
            largestGap = std::max(largestGap, gap);
        }
        end = start + info.blockCount;
        // Stops at the first oversized gap, so the largest gap covers only the extents up to that
        // point.
        if (gaps) {
            return true;
        }
    }
    return false;
}

// The block after the used space on each drive: the extents packed from the
// first one, each on its alignment. None when an alignment unit is 0.
std::optional<uint64_t> usedEnd(const LogicalDriveWalk& w, const Units& u, bool gaps)
{
    // With gaps, or with no geometry, used space ends where the highest-starting drive ends.
    if (gaps || u.blockSize == 0 || w.extents.empty()) {
        return w.lastStart + w.lastBlocks;
    }
    // perUnit is 0 when the alignment is smaller than the block size; publishUsage then removes
    // the space figures.
    if (u.perUnit == 0) {
        return std::nullopt;
    }
    uint64_t end = w.extents.begin()->first;
    for (const auto& [start, info] : w.extents) {
        static_cast<void>(start);
        uint64_t unit = u.perUnit;
        // A drive's own alignment replaces the array's when it is a larger whole multiple of it.
        // Example: perUnit 8 (4096 / 512) and alignmentBytes 65536 give a unit of 128.
        if (u.alignment != 0 && info.alignmentBytes > u.alignment && info.alignmentBytes % u.alignment == 0) {
            unit = info.alignmentBytes / u.blockSize;
        }
        // Example with unit 8: starting at 0, two extents of 1000 blocks give 1000 and then
        // roundUp(1000, 8) + 1000 = 2000.
        end = roundUp(end, unit) + info.blockCount;
    }
    // Rounds the final end to the array's alignment.
    return roundUp(end, u.perUnit);
}

void removeSpaceFigures(Schema::Array& array)
{
    for (const char* name : {ATTR_NAME_FREE_BLOCKS, ATTR_NAME_FREE_KB, ATTR_NAME_USED_KB, ATTR_NAME_TOTAL_KB,
                             ATTR_NAME_PERCENT_USED, ATTR_NAME_PERCENT_FREE}) {
        array.removeAttribute(constantText(name));
    }
}

// Free, used and total space of an array with logical drives.
void publishUsage(Schema::Array& array, std::optional<uint64_t> used, uint64_t blockSize)
{
    if (!used) {
        removeSpaceFigures(array);
        return;
    }
    const uint64_t P = *used;
    // R is the usable blocks per drive: the total minus the RIS blocks.
    const uint64_t R = static_cast<uint64_t>(attributeAsLongLong(array, ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE)) -
                       static_cast<uint32_t>(attributeAsInt(array, ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE));
    const uint64_t n = array.GetDataDriveMap().countSet();
    // Example: R = 1,000,000, P = 400,000 and n = 3 give 1,800,000 free blocks, which with
    // 512-byte blocks is 900,000 KB.
    const uint64_t free = P < R ? n * (R - P) : 0;
    const uint64_t freeKb = (free * blockSize) >> 10;
    const uint64_t totalKb = (n * R * blockSize) >> 10;
    setText(array, ATTR_NAME_FREE_BLOCKS, decimal(free));
    setNumber(array, ATTR_NAME_FREE_KB, freeKb);
    // Used space is whatever of the total is not free.
    setNumber(array, ATTR_NAME_USED_KB, totalKb - freeKb);
    setNumber(array, ATTR_NAME_TOTAL_KB, totalKb);

    // With R = 0 a percentage has no base, so the percentage attributes are removed.
    if (R == 0) {
        array.removeAttribute(constantText(ATTR_NAME_PERCENT_USED));
        array.removeAttribute(constantText(ATTR_NAME_PERCENT_FREE));
        return;
    }
    double usedPercent = static_cast<double>(P) / static_cast<double>(R) * 100.0;
    // Too little left on each drive for another logical drive counts as full.
    if (P >= R || (((R - P) * blockSize) >> 10) < ((kSmallestUsableSpace * blockSize) >> 10)) {
        usedPercent = 100.0;
    }
    setText(array, ATTR_NAME_PERCENT_USED, percentText(usedPercent));
    setText(array, ATTR_NAME_PERCENT_FREE, percentText(100.0 - usedPercent));
}

// An array without logical drives: all of its usable space is free.
void publishEmptyArraySpace(Schema::Array& array, uint64_t blockSize)
{
    // Geometry not yet published means nothing is published here.
    if (!array.hasAttribute(ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE)) {
        return;
    }
    const uint64_t usable =
        static_cast<uint64_t>(attributeAsLongLong(array, ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE)) -
        static_cast<uint32_t>(attributeAsInt(array, ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE));
    const uint64_t n = array.GetDataDriveMap().countSet();
    setText(array, ATTR_NAME_NEXT_DATA_OFFSET, "0");
    setText(array, ATTR_NAME_FREE_BLOCKS, decimal(usable * n));
    setNumber(array, ATTR_NAME_FREE_KB, (blockSize * n * usable) >> 10);
    // Written through AttributePair rather than setText, like the other KB figures.
    array.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_USED_KB, 0));
    setText(array, ATTR_NAME_PERCENT_USED, "0.00");
    setText(array, ATTR_NAME_PERCENT_FREE, "100.00");
}

} // namespace

// Identifies each data drive and stops after the first one that is not good. Returns whether every
// drive read was good, and raises erasing when a drive reports an erase in progress.
bool ReadArrayInfo::publishPhysicalDriveGeometry(Schema::Array& array, bool& erasing)
{
    // Removed first so the attribute reflects only this read.
    array.removeAttribute(constantText(ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE));
    const Core::DevicePtr controller = arrayController(array);
    const bool largeDrives = controllerFlag(controller, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED);

    // smallest becomes the smallest good drive, and ris is taken from that same drive.
    uint64_t smallest = kNoDataDrive;
    uint64_t ris = 0;
    uint64_t blockSize = 0;
    uint64_t alignment = 0;
    std::string interfaceText;
    std::string smrText;
    bool good = true;

    PhysicalDriveMap& data = array.GetDataDriveMap();
    const uint64_t count = data.entryCount();
    for (uint64_t i = 0; i < count && good; ++i) {
        if (!data.isSet(i)) {
            continue;
        }
        Schema::IdentifyPhysicalDriveReply reply;
        const bool answered =
            Schema::SendIdentifyPhysicalDrive(controller, array, static_cast<uint16_t>(i), reply).isSuccess();
        const ReplyBytes identify = identifyBytes(reply);
        // Good requires both an answer and the online bit.
        good = answered && (identifyByte(identify, IdentifyField::STATE) & 0x01) != 0;
        erasing = erasing || (identifyByte(identify, IdentifyField::DRIVE_FLAGS) & 0x10) != 0;
        uint64_t blocks = identifyField(identify, IdentifyField::BLOCKS, 4);
        // An all-ones 4-byte count on a controller that supports large drives means the count is
        // in the 8-byte field.
        if (largeDrives && blocks == 0xFFFFFFFFu) {
            blocks = identifyField(identify, IdentifyField::LARGE_BLOCKS, 8);
        }
        const uint64_t driveBlockSize = identifyField(identify, IdentifyField::BLOCK_SIZE, 2);
        if (good) {
            if (blocks < smallest) {
                smallest = blocks;
                ris = identifyField(identify, IdentifyField::RIS_BLOCKS, 4);
            }
            // The last good drive with a nonzero block size decides the block size.
            if (driveBlockSize != 0) {
                blockSize = driveBlockSize;
            }
            const unsigned exponent = identifyByte(identify, IdentifyField::PHYSICAL_BLOCK_EXPONENT) % 64;
            // Example: block size 512 with exponent 3 gives 4096 physical. An exponent of 48 or
            // more gives 0, so blockMultiple falls back to the logical size.
            const uint64_t physical = exponent < 48 ? driveBlockSize << exponent : 0;
            // The array alignment is the largest over the drives read.
            alignment = std::max(alignment, blockMultiple(physical, blockSize));
        } else {
            // A bad drive zeroes the sizes, so the published totals are 0.
            smallest = 0;
            ris = 0;
            // A hot-plug error drive keeps the earlier block size; any other bad drive supplies
            // its own.
            if (identifyByte(identify, IdentifyField::FAILURE_REASON) == kHotPlugDriveTypeMix) {
                setText(array, ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE, ATTR_VALUE_ARRAY_HAS_HOTPLUG_ERROR_DRIVE_TRUE);
            } else {
                blockSize = driveBlockSize;
            }
            // The alignment resets to the bad drive's block size.
            alignment = driveBlockSize;
        }
        // Each drive read overwrites the texts, so they come from the last drive read.
        interfaceText = Schema::GetPhysicalDriveInterfaceText(reply);
        smrText = Schema::GetSmrSupportText(reply);
    }

    // A drive that is not good describes nothing: take the texts from the
    // first online data drive.
    for (uint64_t i = 0; !good && i < count; ++i) {
        if (!data.isSet(i)) {
            continue;
        }
        Schema::IdentifyPhysicalDriveReply reply;
        Schema::SendIdentifyPhysicalDrive(controller, array, static_cast<uint16_t>(i), reply);
        const ReplyBytes identify = identifyBytes(reply);
        // Offline drives are skipped.
        if ((identifyByte(identify, IdentifyField::STATE) & 0x01) == 0) {
            continue;
        }
        smrText = Schema::GetSmrSupportText(reply);
        interfaceText = Schema::GetPhysicalDriveInterfaceText(reply);
        const uint64_t driveBlockSize = identifyField(identify, IdentifyField::BLOCK_SIZE, 2);
        // The block size is replaced only by a nonzero size from a drive that is not a hot-plug
        // error drive.
        if (driveBlockSize != 0 && identifyByte(identify, IdentifyField::FAILURE_REASON) != kHotPlugDriveTypeMix) {
            blockSize = driveBlockSize;
        }
        break;
    }

    setText(array, ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE, decimal(smallest));
    setNumber(array, ATTR_NAME_TOTAL_KB_PER_PHYSICAL_DRIVE, (blockSize * smallest) >> 10);
    setText(array, ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE, decimal(ris));
    setNumber(array, ATTR_NAME_RIS_KB_PER_PHYSICAL_DRIVE, static_cast<uint32_t>(blockSize * ris) >> 10);
    setText(array, ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE, decimal(blockSize));
    setText(array, ATTR_NAME_INTERFACE, interfaceText);
    setText(array, ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT, smrText);
    // publishSpaceAndAlignment reads the block size and alignment back from these attributes, so
    // this must run first.
    setText(array, ATTR_NAME_ALIGNMENT_SIZE, decimal(alignment));
    return good;
}

void ReadArrayInfo::publishSpaceAndAlignment(Schema::Array& array, bool drivesBad, bool& erasing, bool& initialising,
                                             Core::OperationReturn& result)
{
    // Removed so values from an earlier read do not survive when they are not published again.
    for (const char* name : {ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, ATTR_NAME_IS_ARRAY_TRANSFORMING,
                             ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, ATTR_NAME_ARRAY_HAS_GAPS,
                             ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES}) {
        array.removeAttribute(constantText(name));
    }
    // Defaults used when the drives are bad: 512-byte blocks and alignment, one block per unit.
    Units u{512, 512, 1};
    if (!drivesBad) {
        u.blockSize = attributeAsUnsignedShort(array, ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE);
        u.alignment = static_cast<uint64_t>(attributeAsLongLong(array, ATTR_NAME_ALIGNMENT_SIZE));
    }
    // Example: 4096 / 512 = 8. A block size of 0 gives 1.
    u.perUnit = u.blockSize != 0 ? u.alignment / u.blockSize : 1;
    const Core::DevicePtr controller = arrayController(array);
    const bool multipath = controllerFlag(controller, ATTR_NAME_MULTI_PATH_SUPPORTED);

    if (array.GetLogicalDriveMap().countSet() == 0) {
        publishEmptyArraySpace(array, u.blockSize);
    } else {
        // Reset because the walk can only set bypass to true.
        array.SetIoBypassEnabled(false);
        array.removeAttribute(constantText(ATTR_NAME_SPARE_REBUILD_MODE));
        LogicalDriveWalk w;
        walkLogicalDrives(array, u, multipath,
                          controllerFlag(controller, ATTR_NAME_IO_BYPASS_SUPPORTED),
                          erasing, initialising, w, result);
        // The multi-domain status is published only for multipath controllers.
        if (multipath) {
            array.setAttribute(Core::AttributePair(ATTR_NAME_MULTI_DOMAIN_STATUS,
                                                   w.pathFailure ? ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                                 : ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        }
        array.setAttribute(Core::AttributePair(ATTR_NAME_SPARE_REBUILD_MODE, w.roaming
                                                                                 ? ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING
                                                                                 : ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED));
        // The space figures are published only when every command in the walk succeeded.
        if (result.isSuccess()) {
            uint64_t largestGap = 0;
            const bool gaps = publishGaps(array, w.extents, u.blockSize, largestGap);
            const std::optional<uint64_t> used = usedEnd(w, u, gaps);
            setText(array, ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, w.faultTolerant);
            setText(array, ATTR_NAME_IS_ARRAY_TRANSFORMING, w.transforming);
            setText(array, ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, decimal(w.lastNumber));
            setText(array, ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES,
                    w.unaligned ? ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_TRUE
                                : ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_FALSE);
            // Example with unit 8: lastStart 2000 and lastBlocks 1001 end at 3001, so the next
            // offset is 3008. A unit of 0 removes the attribute.
            const uint64_t nextUnit = u.blockSize != 0 ? u.alignment / u.blockSize : 1;
            if (nextUnit != 0) {
                setText(array, ATTR_NAME_NEXT_DATA_OFFSET, decimal(roundUp(w.lastStart + w.lastBlocks, nextUnit)));
            } else {
                array.removeAttribute(constantText(ATTR_NAME_NEXT_DATA_OFFSET));
            }
            setText(array, ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, decimal(w.maxAligned));
            setNumber(array, ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, largestGap);
            // Bad drives give zero figures instead of computed ones.
            if (drivesBad) {
                setText(array, ATTR_NAME_FREE_BLOCKS, "0");
                setText(array, ATTR_NAME_PERCENT_USED, "0");
                setText(array, ATTR_NAME_PERCENT_FREE, "0");
            } else {
                publishUsage(array, used, u.blockSize);
            }
        }
    }
    // Published in both branches. For an array without logical drives it reflects whatever bypass
    // state the array already held.
    setText(array, ATTR_NAME_ACCELERATION_MODE,
            array.IsIoBypassEnabled() != 0 ? ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH
                                           : ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT);
}

} // namespace Operations
