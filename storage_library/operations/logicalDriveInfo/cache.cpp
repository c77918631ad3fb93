// The cache attributes of a logical drive: whether the controller cache
// accelerates it, its part in SSD caching (the cache drive of a pair or the
// primary drive such a cache serves) with the pair's state, statistics and
// policies, and the summary accelerator in effect.
#include "storage_library/operations/logicalDriveInfo/readLogicalDriveInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/parentController.h"

#include <optional>

namespace Operations {

namespace {

// Configuration reply.
constexpr std::size_t kConfigFlags26 = 26;
// Bit in the byte at kConfigFlags26 that makes the summary accelerator I/O bypass, but only when
// neither an SSD cache nor the controller cache is in effect.
constexpr uint8_t kIoBypass = 0x08;
// The 32-bit value at 264 tells how far the SSD caching block reaches. publishWithoutSsdCaching
// treats a value of at most kCachingFlags as no caching at all.
constexpr std::size_t kCachingHeaderLength = 264;
constexpr std::size_t kCachingFlags = 268;
constexpr std::size_t kPartner = 271;
constexpr std::size_t kAlgorithm = 273;
constexpr std::size_t kWritePolicy = 274;
constexpr std::size_t kLineSize = 275;
// Role bits in the byte at kCachingFlags. A drive with both bits set takes the cache-drive branch
// in applyAssociation, because that bit is tested first.
constexpr uint8_t kCacheDrive = 0x01;
constexpr uint8_t kPrimaryDrive = 0x02;

// Cache configuration status reply.
constexpr std::size_t kLegacyMap = 0;
constexpr std::size_t kLegacyMapLength = 4;
// If this byte is nonzero, or the reply is too short to hold it, isArrayAcceleratorOn reports the
// accelerator off whatever the drive map says.
constexpr std::size_t kNoneAccelerated = 8;
constexpr std::size_t kExtendedMapPosition = 9;
constexpr std::size_t kExtendedMapCount = 20;
constexpr std::size_t kStatusHeaderLength = 24;
// A header length of at least 10 at kStatusHeaderLength switches isArrayAcceleratorOn from the
// 4-byte map to the extended map.
constexpr uint32_t kExtendedMapHeaderLength = 10;

// SSD-cache statistics and settings replies.
constexpr std::size_t kPairState = 3;
constexpr std::size_t kDirtyLines = 4;
constexpr std::size_t kStartingDirtyLines = 108;
// luCacheStateText names this value destroyed. readStatistics compares the byte at kPairState
// against it to decide whether the pair steps run.
constexpr uint8_t kPairDestroyed = 16;
constexpr std::size_t kRequestedPolicy = 13;
constexpr std::size_t kPolicyStatus = 14;

using ReplyFields::byteAt;
using ReplyFields::receivedReply;
using ReplyFields::word16At;
using ReplyFields::word32At;

// Only exact values are named, so a byte with several of these bits set reads as unknown.
const char* luCacheStateText(uint8_t code)
{
    switch (code) {
    case 1: return ATTR_VALUE_LU_CACHE_STATE_GOOD;
    case 2: return ATTR_VALUE_LU_CACHE_STATE_LIMITED;
    case 3: return ATTR_VALUE_LU_CACHE_STATE_DDR_UNSAFE;
    case 4: return ATTR_VALUE_LU_CACHE_STATE_CACHE_LUN_OFFLINE;
    case 8: return ATTR_VALUE_LU_CACHE_STATE_PRIMARY_LUN_OFFLINE;
    case 16: return ATTR_VALUE_LU_CACHE_STATE_DESTROYED;
    case 32: return ATTR_VALUE_LU_CACHE_STATE_FLUSHING;
    case 64: return ATTR_VALUE_LU_CACHE_STATE_CONFIGURING;
    case 128: return ATTR_VALUE_LU_CACHE_STATE_PAIR_FAIL_AT_POWERUP;
    default: return ATTR_VALUE_LU_CACHE_STATE_UNKNOWN;
    }
}

const char* algorithmText(uint8_t code)
{
    switch (code) {
    case 1: return ATTR_VALUE_CACHE_ALGORITHM_HASHING;
    case 2: return ATTR_VALUE_CACHE_ALGORITHM_HASHING2;
    case 3: return ATTR_VALUE_CACHE_ALGORITHM_REGIONAL;
    case 4: return ATTR_VALUE_CACHE_ALGORITHM_SIMPLE;
    default: return ATTR_VALUE_CACHE_ALGORITHM_UNKNOWN;
    }
}

const char* writePolicyText(uint8_t code)
{
    switch (code) {
    case 1: return ATTR_VALUE_CACHE_WRITE_POLICY_READONLY;
    case 2: return ATTR_VALUE_CACHE_WRITE_POLICY_WRITETHROUGH;
    case 3: return ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK;
    default: return ATTR_VALUE_CACHE_WRITE_POLICY_UNKNOWN;
    }
}

const char* requestedPolicyText(uint8_t code)
{
    switch (code) {
    case 1: return ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_READONLY;
    case 2: return ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_WRITETHROUGH;
    case 3: return ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_WRITEBACK;
    default: return ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_UNKNOWN;
    }
}

// Codes 1 and 4 name single conditions and 5 names both together. Any other code, including 2 or
// 3, reads as unknown.
const char* policyStatusText(uint8_t code)
{
    switch (code) {
    case 0: return ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_OK;
    case 1: return ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE;
    case 4: return ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_CACHE_LUN_DEGRADED;
    case 5: return ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE_AND_LUN_DEGRADED;
    default: return ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_UNKNOWN;
    }
}

// One visit's view of the drive's SSD caching: its configuration fields
// and what the steps have learnt so far.
class SsdCaching {
public:
    // The flags byte and partner number are read once from the configuration reply. A missing
    // flags byte becomes 0, which publish treats as no association. A missing partner stays empty,
    // which makes applyAssociation do nothing.
    SsdCaching(Schema::LogicalDrive& drive, ReplyBytes config, Core::DevicePtr controller)
        : drive_(drive), config_(config), controller_(controller), number_(Schema::GetDriveNumberAttribute(drive)),
          flags_(byteAt(config, kCachingFlags).value_or(0)), partner_(word16At(config, kPartner))
    {
    }

    // Steps 4 to 8 of the cache read; true when the drive is a primary drive
    // served by an SSD cache.
    bool publish()
    {
        // Clears everything an earlier visit may have set, so a drive that left its pair or lost
        // support keeps no stale roles, lines or progress.
        ReplyFields::erase(drive_, {ATTR_NAME_CACHING_ASSOCIATION, ATTR_NAME_PRIMARY_LUN, ATTR_NAME_CACHE_LUN,
                                    ATTR_NAME_LU_CACHE_STATE, ATTR_NAME_CACHE_ALGORITHM, ATTR_NAME_CACHE_WRITE_POLICY,
                                    ATTR_NAME_SSD_CACHING_CACHE_LINE_SIZE_KB, ATTR_NAME_DIRTY_CACHE_LINES,
                                    ATTR_NAME_STARTING_DIRTY_CACHE_LINES, ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT});
        const bool supported = controller_ && controller_->attributeEquals(ATTR_NAME_SSD_CACHING_SUPPORTED,
                                                                           ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE);
        // Without controller SSD-caching support, only the configuration reply is used. With
        // support but no role bits, the drive is marked unassociated. Otherwise the statistics are
        // read, and the pair attributes follow unless the pair is destroyed.
        if (!supported) {
            publishWithoutSsdCaching();
        } else if (flags_ == 0) {
            setAssociation(ATTR_VALUE_CACHING_ASSOCIATION_NONE);
        } else if (readStatistics()) {
            publishPair();
        }
        return ssdCached_;
    }

private:
    void setAssociation(const char* value)
    {
        drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHING_ASSOCIATION, value));
    }

    bool isCacheDrive() const { return (flags_ & kCacheDrive) != 0; }
    bool isPrimaryDrive() const { return (flags_ & kPrimaryDrive) != 0; }

    void publishWithoutSsdCaching()
    {
        // A missing header length becomes 0, so it takes the unassociated branch, just like a
        // header length at or below the flags offset.
        const uint32_t headerLength = word32At(config_, kCachingHeaderLength).value_or(0);
        if (headerLength <= kCachingFlags || flags_ == 0) {
            setAssociation(ATTR_VALUE_CACHING_ASSOCIATION_NONE);
        } else if (isCacheDrive() || isPrimaryDrive()) {
            applyAssociation();
            applyWritePolicy();
        }
    }

    // The pair's roles: the cache drive and the primary drive it serves.
    void applyAssociation()
    {
        // Without a partner number, neither role is published and ssdCached_ stays false, so the
        // summary cannot become SSD cache.
        if (!partner_) {
            return;
        }
        const unsigned short partner = *partner_;
        const unsigned short own = number_;
        if (isCacheDrive()) {
            setAssociation(ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN);
            // Each side names both ends of the pair. Take a drive numbered 5 whose partner is 2:
            // as a cache drive it gets primary 2 and cache 5; as a primary drive it gets cache 2
            // and primary 5.
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_PRIMARY_LUN, partner));
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHE_LUN, own));
        } else if (isPrimaryDrive()) {
            setAssociation(ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN);
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHE_LUN, partner));
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_PRIMARY_LUN, own));
            // Only the primary side counts as SSD cached for the summary accelerator; a cache
            // drive does not.
            ssdCached_ = true;
        }
    }

    void applyWritePolicy()
    {
        if (const std::optional<uint8_t> policy = byteAt(config_, kWritePolicy)) {
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHE_WRITE_POLICY, writePolicyText(*policy)));
        }
    }

    // The pair's state and dirty lines; false when the pair is destroyed
    // (the pair steps are then skipped).
    bool readStatistics()
    {
        SenseControllerCacheConfigStatistics statistics(number_);
        // If the statistics command fails, or the reply is too short for the state byte, this
        // returns true, so publishPair still runs from the configuration reply alone.
        if (!statistics.execute(drive_)) {
            return true;
        }
        const ReplyBytes reply = receivedReply(statistics);
        const std::optional<uint8_t> state = byteAt(reply, kPairState);
        if (!state) {
            return true;
        }
        const bool destroyed = *state == kPairDestroyed;
        // For a destroyed pair, the cache drive still shows its state, dirty lines and flush
        // progress. The primary drive shows none of them and is marked unassociated below.
        if (!destroyed || isCacheDrive()) {
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_LU_CACHE_STATE, luCacheStateText(*state)));
        }
        const std::optional<uint32_t> dirty = word32At(reply, kDirtyLines);
        if (dirty && (isCacheDrive() || (isPrimaryDrive() && !destroyed))) {
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_DIRTY_CACHE_LINES,
                                                    Common::toString(static_cast<unsigned int>(*dirty))));
        }
        // A starting count that is 0 or absent leaves out both the starting count and the
        // progress, which also keeps the division below from dividing by zero.
        const uint32_t starting = word32At(reply, kStartingDirtyLines).value_or(0);
        if (dirty && starting != 0 && (isCacheDrive() || !destroyed)) {
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_STARTING_DIRTY_CACHE_LINES,
                                                    Common::toString(static_cast<unsigned int>(starting))));
            // 1000 starting lines with 250 still dirty give (1000 - 250) / 1000 = 0.75.
            const double progress = (static_cast<double>(starting) - static_cast<double>(*dirty)) / starting;
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT, Common::toString(progress)));
        }
        if (destroyed && isPrimaryDrive()) {
            setAssociation(ATTR_VALUE_CACHING_ASSOCIATION_NONE);
        }
        return !destroyed;
    }

    void publishPair()
    {
        if (!isCacheDrive() && !isPrimaryDrive()) {
            return;
        }
        applyAssociation();
        applyWritePolicy();
        // The settings command is addressed by the cache drive's number. A primary drive uses its
        // partner, or its own number if no partner was reported; a cache drive uses its own
        // number.
        const uint16_t cacheDrive = isPrimaryDrive() ? partner_.value_or(number_) : number_;
        SenseControllerCacheConfigSettings settings(cacheDrive);
        // controller_ cannot be null here, because publishPair runs only on the supported path.
        // The settings are published only when the controller's SSD caching version is not "1".
        if (settings.execute(drive_) &&
            controller_->getAttributeString(ATTR_NAME_SSD_CACHING_VERSION) != "1") {
            const ReplyBytes reply = receivedReply(settings);
            if (const std::optional<uint8_t> status = byteAt(reply, kPolicyStatus)) {
                drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHE_WRITE_POLICY_STATUS, policyStatusText(*status)));
            }
            if (const std::optional<uint8_t> requested = byteAt(reply, kRequestedPolicy)) {
                drive_.setAttribute(
                    Core::AttributePair(ATTR_NAME_CACHE_WRITE_POLICY_REQUESTED, requestedPolicyText(*requested)));
            }
        }
        if (const std::optional<uint8_t> algorithm = byteAt(config_, kAlgorithm)) {
            drive_.setAttribute(Core::AttributePair(ATTR_NAME_CACHE_ALGORITHM, algorithmText(*algorithm)));
        }
        if (const std::optional<uint32_t> lineSize = word32At(config_, kLineSize)) {
            drive_.setAttribute(
                Core::AttributePair(ATTR_NAME_SSD_CACHING_CACHE_LINE_SIZE_KB, static_cast<unsigned int>(*lineSize >> 1)));
        }
    }

    Schema::LogicalDrive& drive_;
    ReplyBytes config_;
    Core::DevicePtr controller_;
    uint16_t number_;
    uint8_t flags_;
    std::optional<uint16_t> partner_;
    // Set only by applyAssociation, for a primary drive; publish returns it.
    bool ssdCached_ = false;
};

} // namespace

// Returns false if the cache is permanently disabled, the status reply is too short for the byte
// at kNoneAccelerated, or that byte is nonzero. Otherwise, a set bit for the drive number means
// that drive is not accelerated.
bool ReadLogicalDriveInfo::isArrayAcceleratorOn(bool cachePermanentlyDisabled, uint16_t driveNumber,
                                                ReplyBytes cacheStatus)
{
    const std::optional<uint8_t> noneAccelerated = byteAt(cacheStatus, kNoneAccelerated);
    if (cachePermanentlyDisabled || !noneAccelerated || *noneAccelerated != 0) {
        return false;
    }
    // One bit per logical drive: the 4-byte map of 32 drives, or the
    // extended map of the reported count at its stored position. A map not
    // wholly received reads as clear.
    const uint32_t headerLength = word32At(cacheStatus, kStatusHeaderLength).value_or(0);
    DriveMap map(kLegacyMapLength, kLegacyMap);
    if (headerLength >= kExtendedMapHeaderLength) {
        const uint16_t count = word16At(cacheStatus, kExtendedMapCount).value_or(0);
        // The extended map length is rounded up to whole bytes: 33 drives need (33 + 7) / 8 = 5
        // bytes.
        map = DriveMap((static_cast<uint64_t>(count) + 7) / 8, kExtendedMapPosition, 0, 2);
    }
    map.loadFromReply(cacheStatus.data(), cacheStatus.size());
    return !map.isSet(driveNumber);
}

void ReadLogicalDriveInfo::publishCacheAttributes(Schema::LogicalDrive& drive, ReplyBytes config)
{
    // A drive without a parent gives a null pointer. No controller is then found, so the cache
    // does not count as permanently disabled and SSD caching counts as unsupported.
    const Core::DevicePtr self = drive.HasParent() ? drive.GetSharedSelf() : Core::DevicePtr();
    const Core::DevicePtr controller = findParentArrayController(self);
    const bool cacheDisabled =
        controller && controller->attributeEquals(ATTR_NAME_CACHE_STATUS, ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED);

    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> status(0, 0, 0);
    // A failed status command leaves an empty reply, which makes isArrayAcceleratorOn return
    // false.
    const ReplyBytes cacheStatus = status.execute(drive) ? receivedReply(status) : ReplyBytes();
    const bool accelerated = isArrayAcceleratorOn(cacheDisabled, Schema::GetDriveNumberAttribute(drive), cacheStatus);
    drive.setAttribute(Core::AttributePair(
        ATTR_NAME_ARRAY_ACCELERATOR, accelerated ? ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED : ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED));

    const bool ssdCached = SsdCaching(drive, config, controller).publish();

    // The summary prefers SSD cache, then controller cache, then I/O bypass; otherwise everything
    // counts as disabled.
    const char* summary = ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_ALL_DISABLED;
    if (ssdCached) {
        summary = ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_SSD_CACHE;
    } else if (accelerated) {
        summary = ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE;
    } else if ((byteAt(config, kConfigFlags26).value_or(0) & kIoBypass) != 0) {
        summary = ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_IO_BYPASS;
    }
    drive.setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, summary));
}

} // namespace Operations
