// The configuration attributes of a logical drive: identity, RAID layout,
// geometry and capacity, alignment and the full-stripe sizes, from the
// sense-logical-drive-configuration reply and the identify-logical-drive
// reply.
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/commands/vpdPage83.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/raidLevels.h"

#include <array>
#include <optional>

namespace Operations {

namespace {

// Configuration reply.
constexpr std::size_t kSignature = 0;
constexpr std::size_t kParityLayout = 6;
constexpr std::size_t kDriveCount = 10;
constexpr std::size_t kFaultTolerance = 12;
constexpr std::size_t kDrivesForFaultTolerance = 14;
constexpr std::size_t kUsableBlocks64 = 16;
constexpr std::size_t kBlockSize = 24;
constexpr std::size_t kConfigFlags26 = 26;
constexpr std::size_t kParityGroupCount = 29;
constexpr std::size_t kCylinders = 30;
constexpr std::size_t kHeads = 32;
constexpr std::size_t kSectors = 44;
constexpr std::size_t kStripeSize = 50;
constexpr std::size_t kStripeLockUp = 57;
constexpr std::size_t kSignatureOther = 58;
constexpr std::size_t kDataOffset32 = 66;
constexpr std::size_t kParityDistribution = 71;
constexpr std::size_t kParityShift = 72;
constexpr std::size_t kVolumeFlags = 73;
constexpr std::size_t kUsableBlocks32 = 74;
constexpr std::size_t kBlocksPerDrive32 = 78;
constexpr std::size_t kConfigFlags87 = 87;
constexpr std::size_t kBackupTimestamp = 89;
constexpr std::size_t kDriveMix = 131;

// The parity-layout value for which the group count at kParityGroupCount is published.
constexpr uint8_t kSeveralParityGroups = 7;
// When the 32-bit usable-block field holds this all-ones value, the count is read from the 64-bit
// field instead.
constexpr uint64_t kDoesNotFit32 = 0xFFFFFFFF;
// Bits of the byte at kConfigFlags87. The second marks an SSD cache drive, which
// publishFullStripeAttributes exempts from the transformation check.
constexpr uint8_t kBigLogicalDrive = 0x01;
constexpr uint8_t kSsdCacheDrive = 0x04;

// Identify-logical-drive reply.
constexpr std::size_t kName = 30;
constexpr std::size_t kNameLength = 64;
constexpr std::size_t kVolumeIdentifier = 102;
constexpr std::size_t kVolumeIdentifierLength = 16;

using ReplyFields::byteAt;
using ReplyFields::receivedReply;
using ReplyFields::word16At;
using ReplyFields::word32At;

// A parentless device gives null, so the find-parent lookups that use this find nothing.
Core::DevicePtr selfOf(Core::Device& device)
{
    return device.HasParent() ? device.GetSharedSelf() : Core::DevicePtr();
}

std::string decimal(uint64_t value)
{
    return Common::toString(static_cast<unsigned long long>(value));
}

// Does nothing when the field was missing from the reply, so any earlier value of the attribute
// stays.
void setIfPresent(Core::Device& drive, const char* name, std::optional<Core::AttributeValue> value)
{
    if (value) {
        drive.setAttributeIfNotEmpty(Core::AttributePair(name, *value));
    }
}

// Applies f only to a present field and keeps a missing field as nullopt, so setIfPresent can skip
// it.
template <class T, class F>
std::optional<Core::AttributeValue> mapped(std::optional<T> field, F f)
{
    return field ? std::optional<Core::AttributeValue>(f(*field)) : std::nullopt;
}

const char* choose(bool condition, const char* whenTrue, const char* whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

// The usable-block count: the 32-bit field, or the 64-bit one when the
// 32-bit field says it does not fit (whatever the controller supports).
std::optional<uint64_t> usableBlocks(ReplyBytes config)
{
    // A 32-bit value of 1000 is used as it is. 0xFFFFFFFF switches to the 8-byte field at 16, and
    // the result is empty if that field lies outside the reply.
    const std::optional<uint64_t> narrow = replyField(config, kUsableBlocks32, 4);
    if (narrow && *narrow == kDoesNotFit32) {
        return replyField(config, kUsableBlocks64, 8);
    }
    return narrow;
}

// Data offset and blocks per drive, when the reply holds their 32-bit
// fields.
bool blockCounts(Core::Device& drive, ReplyBytes config, uint64_t& dataOffset, uint64_t& blocksPerDrive)
{
    // Both 32-bit fields must lie inside the reply before the counts are read. On false, the
    // outputs keep the caller's zeros.
    if (!replyField(config, kDataOffset32, 4) || !replyField(config, kBlocksPerDrive32, 4)) {
        return false;
    }
    Schema::GetLogicalDriveBlockCounts(drive, config, dataOffset, blocksPerDrive);
    return true;
}

// Only codes 0, 4 and 64 are named; any other byte reads as unknown.
const char* parityShiftText(uint8_t code)
{
    switch (code) {
    case 0: return ATTR_VALUE_PARITY_SHIFT_EVERY_STRIPE;
    case 4: return ATTR_VALUE_PARITY_SHIFT_EVERY_16_STRIPES;
    case 64: return ATTR_VALUE_PARITY_SHIFT_NEVER;
    default: return ATTR_VALUE_PARITY_SHIFT_UNKNOWN;
    }
}

const char* parityDistributionText(uint8_t code)
{
    static const char* const texts[] = {
        ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_ASYMMETRIC, ATTR_VALUE_PARITY_DISTRIBUTION_RIGHT_ASYMMETRIC,
        ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_SYMMETRIC, ATTR_VALUE_PARITY_DISTRIBUTION_RIGHT_SYMMETRIC};
    // Only the low two bits index the table, so every byte maps to one of the four texts.
    return texts[code & 0x03];
}

bool hasParityLayout(const std::string& raid)
{
    // Levels 0, 1, 10 and 1E get no parity shift or distribution.
    return raid != ATTR_VALUE_RAID_0 && raid != ATTR_VALUE_RAID_1 && raid != ATTR_VALUE_RAID_10 &&
           raid != ATTR_VALUE_RAID_1E;
}

void publishRaidLayout(Core::Device& drive, ReplyBytes config)
{
    const std::optional<uint8_t> faultTolerance = byteAt(config, kFaultTolerance);
    const std::optional<uint8_t> layout = byteAt(config, kParityLayout);
    const std::optional<uint16_t> ftDrives = word16At(config, kDrivesForFaultTolerance);
    std::optional<std::string> raid;
    // The RAID text needs all three fields. If any is missing, raid stays empty and the parity
    // shift and distribution below are left removed.
    if (faultTolerance && layout && ftDrives) {
        raid = Schema::GetRaidLevelText(*faultTolerance, *layout, *ftDrives);
        drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_RAID, *raid));
    }

    // Removing before the conditional set keeps an earlier visit's count off a drive whose layout
    // no longer has several parity groups.
    drive.removeAttribute(constantText(ATTR_NAME_PARITY_GROUP_COUNT));
    if (layout && *layout == kSeveralParityGroups) {
        setIfPresent(drive, ATTR_NAME_PARITY_GROUP_COUNT,
                     mapped(byteAt(config, kParityGroupCount), [](uint8_t v) { return Core::AttributeValue(v); }));
    }

    const std::optional<uint16_t> stripe = word16At(config, kStripeSize);
    setIfPresent(drive, ATTR_NAME_STRIPE_SIZE,
                 mapped(stripe, [](uint16_t v) { return Core::AttributeValue(static_cast<unsigned int>(v)); }));
    const std::optional<uint16_t> blockSize = word16At(config, kBlockSize);
    if (stripe && blockSize) {
        // Stripe size in bytes, then in KB: 512 blocks of 512 bytes are 262144 bytes, and shifting
        // right by 10 gives 256.
        const uint32_t bytes = static_cast<uint32_t>(*stripe) * static_cast<uint32_t>(*blockSize);
        drive.setAttribute(Core::AttributePair(ATTR_NAME_STRIPE_SIZE_KB, static_cast<unsigned int>(bytes >> 10)));
    }

    uint64_t dataOffset = 0;
    uint64_t blocksPerDrive = 0;
    if (blockCounts(drive, config, dataOffset, blocksPerDrive)) {
        drive.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_DATA_OFFSET, decimal(dataOffset)));
    }
    setIfPresent(drive, ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE,
                 mapped(ftDrives, [](uint16_t v) { return Core::AttributeValue(decimal(v)); }));

    // Both are removed first and set only for a parity level, so a drive changed to a level
    // without parity loses them.
    drive.removeAttribute(constantText(ATTR_NAME_PARITY_SHIFT));
    drive.removeAttribute(constantText(ATTR_NAME_PARITY_DISTRIBUTION));
    if (raid && hasParityLayout(*raid)) {
        setIfPresent(drive, ATTR_NAME_PARITY_SHIFT, mapped(byteAt(config, kParityShift), [](uint8_t v) {
                         return Core::AttributeValue(parityShiftText(v));
                     }));
        setIfPresent(drive, ATTR_NAME_PARITY_DISTRIBUTION, mapped(byteAt(config, kParityDistribution), [](uint8_t v) {
                         return Core::AttributeValue(parityDistributionText(v));
                     }));
    }
}

// The name and the volume unique identifier: from the identify reply, the
// identifier else from the drive's device-identification page.
void publishNameAndIdentifier(Schema::LogicalDrive& drive)
{
    // Removed first, so this visit's identify reply and device-identification page are the only
    // sources.
    drive.removeAttribute(constantText(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER));
    SenseLogicalDriveCommand<IdentifyLogicalDriveTrait> identify(Schema::GetDriveNumberAttribute(drive));
    if (identify.execute(drive)) {
        const ReplyBytes reply = receivedReply(identify);
        drive.setAttributeIfNotEmpty(
            Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_NAME, ReadLogicalDriveInfo::logicalDriveName(reply)));
        // The identifier is taken only if the reply holds all 16 bytes. It is skipped if every
        // byte is zero, in which case the page below is tried.
        if (reply.size() >= kVolumeIdentifier + kVolumeIdentifierLength) {
            const ReplyBytes identifier = reply.subspan(kVolumeIdentifier, kVolumeIdentifierLength);
            bool allZero = true;
            for (unsigned char byte : identifier) {
                allZero = allZero && byte == 0;
            }
            if (!allZero) {
                drive.setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
                                                       Common::bytesToHex(identifier.data(), identifier.size())));
            }
        }
    }
    // The page is read only when the identify reply gave no identifier.
    if (drive.hasAttribute(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER)) {
        return;
    }
    VolumeIdentification::Record record{};
    VolumeIdentification page(record);
    if (page.execute(static_cast<SCSIDevice&>(drive))) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
                                               Common::bytesToHex(record.identifier, sizeof(record.identifier))));
    }
}

void publishMixingWarning(Core::Device& drive)
{
    // The warning is cleared, then set again only if three things hold: the parent array uses the
    // accelerated I/O path, the drive is encrypted, and the controller reports mixing unsupported.
    // A missing controller, or one that reports no value, leaves no warning.
    drive.removeAttribute(constantText(ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_WARNING));
    const Core::DevicePtr self = selfOf(drive);
    const Core::DevicePtr array = findParentArray(self);
    if (!array ||
        !array->attributeEquals(ATTR_NAME_ACCELERATION_MODE, ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH) ||
        !drive.attributeEquals(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON)) {
        return;
    }
    const Core::DevicePtr controller = findParentArrayController(self);
    if (controller && controller->attributeEquals(ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_SUPPORTED,
                                                  ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_FALSE)) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_WARNING,
                                               ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_WARNING_TRUE));
    }
}

// (p x data offset) mod a over the parent array's alignment size a and
// physical block size p; aligned when a is 0 (or there is no array).
bool isAligned(Core::Device& drive, uint64_t dataOffset)
{
    const Core::DevicePtr array = findParentArray(selfOf(drive));
    if (!array) {
        return true;
    }
    const uint64_t alignment = static_cast<uint64_t>(attributeAsLongLong(*array, ATTR_NAME_ALIGNMENT_SIZE));
    const uint64_t blockSize = static_cast<uint64_t>(attributeAsLongLong(*array, ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE));
    // Block size 512 and data offset 2048 with alignment 1048576 give 1048576 mod 1048576 = 0, so
    // the drive is aligned. An offset of 63 gives 32256, which is not aligned.
    return alignment == 0 || (blockSize * dataOffset) % alignment == 0;
}

// blocks x block size / 1024 without overflowing for counts near 2^64.
uint64_t kilobytes(uint64_t blocks, uint64_t blockSize)
{
    // Splits the count into whole 1024-block units plus a remainder. For example, 1500 blocks of
    // 512 bytes give 1 × 512 + ((476 × 512) >> 10) = 512 + 238 = 750.
    return (blocks >> 10) * blockSize + (((blocks & 0x3FF) * blockSize) >> 10);
}

} // namespace

void ReadLogicalDriveInfo::publishConfigurationAttributes(Schema::LogicalDrive& drive, ReplyBytes config)
{
    setIfPresent(drive, ATTR_NAME_SIGNATURE,
                 mapped(word32At(config, kSignature), [](uint32_t v) { return Core::AttributeValue(decimal(v)); }));
    setIfPresent(drive, ATTR_NAME_SIGNATURE_OTHER, mapped(word32At(config, kSignatureOther), [](uint32_t v) {
                     return Core::AttributeValue(decimal(v));
                 }));
    // One flags byte feeds two attributes: bit 0x02 gives hidden here, and bit 0x01 gives boot
    // support further down, where a set bit means disabled.
    const std::optional<uint8_t> volumeFlags = byteAt(config, kVolumeFlags);
    setIfPresent(drive, ATTR_NAME_IS_VOLUME_HIDDEN, mapped(volumeFlags, [](uint8_t v) {
                     return Core::AttributeValue(
                         choose((v & 0x02) != 0, ATTR_VALUE_IS_VOLUME_HIDDEN_TRUE, ATTR_VALUE_IS_VOLUME_HIDDEN_FALSE));
                 }));
    // The drive-mix byte is published twice: once as true only for the value 1, and once as the
    // raw byte.
    const std::optional<uint8_t> mix = byteAt(config, kDriveMix);
    setIfPresent(drive, ATTR_NAME_DRIVE_MIX, mapped(mix, [](uint8_t v) {
                     return Core::AttributeValue(choose(v == 1, ATTR_VALUE_DRIVE_MIX_TRUE, ATTR_VALUE_DRIVE_MIX_FALSE));
                 }));
    setIfPresent(drive, ATTR_NAME_DRIVE_MIX_FLAG, mapped(mix, [](uint8_t v) { return Core::AttributeValue(v); }));

    publishRaidLayout(drive, config);

    setIfPresent(drive, ATTR_NAME_BOOT_SUPPORT, mapped(volumeFlags, [](uint8_t v) {
                     return Core::AttributeValue(
                         choose((v & 0x01) != 0, ATTR_VALUE_BOOT_SUPPORT_DISABLED, ATTR_VALUE_BOOT_SUPPORT_ENABLED));
                 }));
    // Appended to the drive's state only when bit 0 is set; a missing byte reads as clear.
    if ((byteAt(config, kStripeLockUp).value_or(0) & 0x01) != 0) {
        Schema::AppendStateAttribute(drive, ATTR_VALUE_STATE_POTENTIAL_STRIPE_SIZE_LOCK_UP);
    }

    publishNameAndIdentifier(drive);

    // A zero or missing field publishes no timestamp.
    const uint32_t backup = word32At(config, kBackupTimestamp).value_or(0);
    if (backup != 0) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_BACKUP_TIMESTAMP, backupTimestampText(backup)));
    }
    setIfPresent(drive, ATTR_NAME_SPARE_REBUILD_MODE, mapped(byteAt(config, kConfigFlags26), [](uint8_t v) {
                     return Core::AttributeValue(choose((v & 0x01) != 0, ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING,
                                                        ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED));
                 }));
    publishMixingWarning(drive);
}

void ReadLogicalDriveInfo::publishGeometryAttributes(Core::Device& drive, ReplyBytes config)
{
    setIfPresent(drive, ATTR_NAME_HEADS,
                 mapped(byteAt(config, kHeads), [](uint8_t v) { return Core::AttributeValue(decimal(v)); }));
    setIfPresent(drive, ATTR_NAME_SECTORS,
                 mapped(byteAt(config, kSectors), [](uint8_t v) { return Core::AttributeValue(decimal(v)); }));
    setIfPresent(drive, ATTR_NAME_CYLINDERS,
                 mapped(word16At(config, kCylinders), [](uint16_t v) { return Core::AttributeValue(decimal(v)); }));

    uint64_t dataOffset = 0;
    uint64_t blocksPerDrive = 0;
    const bool haveCounts = blockCounts(drive, config, dataOffset, blocksPerDrive);
    const std::optional<uint16_t> driveCount = word16At(config, kDriveCount);
    if (haveCounts && driveCount) {
        // Total blocks are drive count × blocks per drive; for example, 4 drives of 1000000 blocks
        // give 4000000.
        drive.setAttribute(Core::AttributePair(ATTR_NAME_TOTAL_BLOCKS, decimal(*driveCount * blocksPerDrive)));
    }
    if (haveCounts) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_BLOCKS_PER_DRIVE, decimal(blocksPerDrive)));
    }
    const std::optional<uint16_t> blockSize = word16At(config, kBlockSize);
    setIfPresent(drive, ATTR_NAME_BLOCK_SIZE,
                 mapped(blockSize, [](uint16_t v) { return Core::AttributeValue(decimal(v)); }));
    const std::optional<uint64_t> usable = usableBlocks(config);
    if (usable) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_USEABLE_BLOCKS, static_cast<unsigned long long>(*usable)));
    }
    // The volume size needs both the usable count and the block size. kilobytes keeps the product
    // within 64 bits.
    if (usable && blockSize) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_VOLUME_SIZE_KB,
                                               static_cast<unsigned long long>(kilobytes(*usable, *blockSize))));
    }
    if ((byteAt(config, kConfigFlags87).value_or(0) & kBigLogicalDrive) != 0) {
        drive.setAttribute(Core::AttributePair(ATTR_NAME_IS_BIG_LOGICAL_DRIVE, ATTR_VALUE_IS_BIG_LOGICAL_DRIVE_TRUE));
    }
    // Alignment is judged only when the data offset was read from the reply.
    if (haveCounts) {
        drive.setAttribute(Core::AttributePair(
            ATTR_NAME_ALIGNED, choose(isAligned(drive, dataOffset), ATTR_VALUE_ALIGNED_TRUE, ATTR_VALUE_ALIGNED_FALSE)));
    }
}

void ReadLogicalDriveInfo::publishFullStripeAttributes(Core::Device& drive, ReplyBytes config)
{
    // Cleared first, so an early return below leaves no too-large verdict from an earlier visit.
    ReplyFields::erase(drive, {ATTR_NAME_STRIPE_SIZE_FULL_VOLUME, ATTR_NAME_STRIPE_SIZE_FULL_VOLUME_KB,
                               ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM});
    const uint16_t anyGroups = 0xFFFF;
    const int64_t dataDrives = Schema::GetDataDriveCount(drive, 0, std::string(), anyGroups);
    // These values come from the stripe attributes already on the drive, as publishRaidLayout set
    // them, not from the reply. Full-volume sizes are data drives × stripe: 3 × 512 = 1536, and 3
    // × 256 = 768 KB.
    const long long stripe = Common::toLongLong(drive.getAttributeString(ATTR_NAME_STRIPE_SIZE));
    const long long stripeKb = Common::toLongLong(drive.getAttributeString(ATTR_NAME_STRIPE_SIZE_KB));
    drive.setAttribute(Core::AttributePair(ATTR_NAME_STRIPE_SIZE_FULL_VOLUME,
                                           static_cast<unsigned long long>(dataDrives * stripe)));
    drive.setAttribute(Core::AttributePair(ATTR_NAME_STRIPE_SIZE_FULL_VOLUME_KB,
                                           static_cast<unsigned long long>(dataDrives * stripeKb)));

    const std::optional<uint8_t> flags = byteAt(config, kConfigFlags87);
    // No verdict is given for an SSD cache drive, a reply without this byte, a drive with no
    // controller above it, or a transformation cache size of 0.
    if (!flags || (*flags & kSsdCacheDrive) != 0) {
        return;
    }
    const Core::DevicePtr controller = findParentArrayController(selfOf(drive));
    if (!controller) {
        return;
    }
    const uint64_t cacheKb =
        static_cast<uint64_t>(Common::toLongLong(controller->getAttributeString(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB)));
    if (cacheKb == 0) {
        return;
    }
    const uint16_t checked = Schema::GetDataDriveCountChecked(drive, 0, std::string(), anyGroups);
    // The verdict is true when the cache holds less than one full stripe: 256 KB × 4 data drives
    // need 1024 KB, so a 512 KB cache gives true.
    const uint64_t needed = static_cast<uint64_t>(stripeKb) * checked;
    drive.setAttribute(Core::AttributePair(ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM,
                                           choose(cacheKb < needed, ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_TRUE,
                                                  ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_FALSE)));
}

std::string ReadLogicalDriveInfo::logicalDriveName(ReplyBytes identify)
{
    // Returns empty when the reply is too short for all 64 name bytes.
    if (identify.size() < kName + kNameLength) {
        return std::string();
    }
    std::array<char, kNameLength> name{};
    // Scans from the end. While trailing holds, non-printable bytes become NUL and are cut off.
    // After the first printable byte, or whenever the last byte is not 0, they become spaces
    // instead. So "AB", 0x01 and then zeros gives "AB", while "A", 0x01, "B" and then zeros gives
    // "A B".
    bool trailing = identify[kName + kNameLength - 1] == 0;
    for (std::size_t i = kNameLength; i-- > 0;) {
        const unsigned char byte = identify[kName + i];
        if (byte >= 0x20 && byte <= 0x7E) {
            name[i] = static_cast<char>(byte);
            trailing = false;
        } else {
            name[i] = trailing ? '\0' : ' ';
        }
    }
    std::string text(name.data(), name.size());
    return text.substr(0, text.find('\0'));
}

std::string ReadLogicalDriveInfo::backupTimestampText(uint32_t packed)
{
    const auto twoDigits = [](uint32_t value) {
        return (value < 10 ? std::string("0") : std::string()) + Common::toString(static_cast<unsigned int>(value));
    };
    // Unpacks five bit fields (the top 12 bits, then 4, 5, 5 and 6 bits), with every field after
    // the first padded to two digits. For example, (2 << 20) | (3 << 16) | (4 << 11) | (5 << 6) |
    // 7 gives "2-03-04 05:07".
    return Common::toString(static_cast<unsigned int>(packed >> 20)) + "-" + twoDigits((packed >> 16) & 0x0F) + "-" +
           twoDigits((packed >> 11) & 0x1F) + " " + twoDigits((packed >> 6) & 0x1F) + ":" + twoDigits(packed & 0x3F);
}

} // namespace Operations
