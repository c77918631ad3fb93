/*
 * Builds logical-drive devices and the helpers that read logical-drive BMIC replies: status text
 * from a status reply, and data offset and blocks per drive from a configuration reply. A drive's
 * identity is its drive number, kept as a decimal attribute set at construction. The block-count
 * reader and the same-volume test both depend on the owning controller's capability attributes,
 * found through findArrayController or passed in by the caller. The same-volume test runs its
 * cheap checks first (drive number, signatures, RAID levels) before comparing geometry and
 * encryption state.
 */
#include "storage_library/schema/logicalDrive.h"

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/parentController.h"

#include <initializer_list>
#include "storage_library/schema/arrayControllerFunctions.h"
#include "storage_library/schema/schemaDevice.h"

namespace Schema {

using Operations::constantText;
using Operations::hasValue;

namespace {

constexpr std::size_t kEraseByte = 538;
constexpr std::size_t kDataOffset32 = 66;
constexpr std::size_t kBlocksPerDrive32 = 78;
constexpr std::size_t kDataOffset64 = 234;
constexpr std::size_t kBlocksPerDrive64 = 242;
// A 32-bit field holding this value means the real count must be read from the matching 64-bit
// field.
constexpr uint64_t kDoesNotFit = 0xFFFFFFFF;
constexpr uint8_t kEraseInProgress = 0x80;

// Indexed by the status code at byte 0 of the reply; the 28 entries cover codes 0 to 27.
const char* const kStatusTexts[] = {
    ATTR_VALUE_STATUS_OK,
    ATTR_VALUE_STATUS_FAILED,
    ATTR_VALUE_STATUS_NOT_CONFIGURED,
    ATTR_VALUE_STATUS_INTERIM_RECOVERY,
    ATTR_VALUE_STATUS_READY_FOR_RECOVERY,
    ATTR_VALUE_STATUS_RECOVERING,
    ATTR_VALUE_STATUS_WRONG_DRIVE_REPLACED,
    ATTR_VALUE_STATUS_DRIVE_IMPROPERLY_CONNECTED,
    ATTR_VALUE_STATUS_HARDWARE_IS_OVERHEATING,
    ATTR_VALUE_STATUS_HARDWARE_HAS_OVERHEATED,
    ATTR_VALUE_STATUS_EXPANDING,
    ATTR_VALUE_STATUS_NOT_YET_AVAILABLE,
    ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION,
    ATTR_VALUE_STATUS_DISABLED_FROM_SCSI_ID_CONFLICT,
    ATTR_VALUE_STATUS_EJECTED,
    ATTR_VALUE_STATUS_ERASE_IN_PROGRESS,
    ATTR_VALUE_STATUS_UNKNOWN,
    ATTR_VALUE_STATUS_UNKNOWN,
    ATTR_VALUE_STATUS_RPI_IN_PROGRESS,
    ATTR_VALUE_STATUS_RPI_QUEUED,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_WITHOUT_KEY,
    ATTR_VALUE_STATUS_PLAINTEXT_VOLUME_REJECTED_IN_ENCRYPTING_MODE,
    ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_ENCRYPTION_OFF,
    ATTR_VALUE_STATUS_VOLUME_ENCODE_REQUESTED,
    ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEY_REQUESTED,
    ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER,
};

} // namespace

LogicalDrive::LogicalDrive(const uint16_t& driveNumber, const std::string& address)
    : ConcreteSCSIDevice(address), ConcreteLogicalIODevice(address)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE));
    // The number is stored as decimal text, e.g. 3 becomes "3", which is the text Equals compares
    // and GetUniqueIdImpl appends.
    setAttribute(Core::AttributePair(ATTR_NAME_DRIVE_NUMBER, Common::toString(static_cast<unsigned int>(driveNumber))));
}

LogicalDrive::LogicalDrive(const LogicalDrive& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, LogicalDrive>(other),
      BMICForwardDevice(),
      ConcreteSCSIDevice(other),
      ConcreteLogicalIODevice(other),
      DeviceOperationRegistry<LogicalDrive>()
{
}

LogicalDrive::~LogicalDrive() = default;

bool LogicalDrive::Equals(const Core::Device& other) const
{
    const std::string& number = constantText(ATTR_NAME_DRIVE_NUMBER);
    return hasValue(other, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE)
        && other.getAttributeString(number) == getAttributeString(number);
}

std::string LogicalDrive::GetUniqueIdImpl() const
{
    return parentControllerId(*this) + ",LD:" + getAttributeString(constantText(ATTR_NAME_DRIVE_NUMBER));
}

Core::OperationReturn LogicalDrive::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorLogicalDrive>(visitor, *this);
}

uint16_t GetDriveNumberAttribute(const Core::Device& device)
{
    return static_cast<uint16_t>(
        Common::toUnsignedShort(device.getAttributeString(constantText(ATTR_NAME_DRIVE_NUMBER))));
}

std::string GetLogicalDriveStatusText(ReplyBytes status)
{
    const uint8_t code = replyByte(status, 0);
    // Codes past the end of the table map to unknown instead of indexing beyond the array.
    std::string text = code < sizeof(kStatusTexts) / sizeof(kStatusTexts[0]) ? kStatusTexts[code]
                                                                            : ATTR_VALUE_STATUS_UNKNOWN;
    // The erase bit is consulted only for a drive reported OK: code 0 with byte 538 at 0x81 gives
    // erase in progress, while code 1 with the same byte stays failed.
    if (text == ATTR_VALUE_STATUS_OK && (replyByte(status, kEraseByte) & kEraseInProgress) != 0) {
        text = ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    }
    return text;
}

void AppendStateAttribute(Core::Device& device, const std::string& value)
{
    // Starts empty when the device has no state list yet, so the first call creates a one-element
    // list.
    Core::AttributeValue::List states;
    if (device.hasAttribute(ATTR_NAME_STATE)) {
        states = device.getAttribute(ATTR_NAME_STATE).toAttributeList();
    }
    // There is no duplicate check; appending the same value twice leaves it in the list twice.
    states.push_back(Core::AttributeValue(value));
    device.setAttribute(Core::AttributePair(ATTR_NAME_STATE, Core::AttributeValue(states)));
}

namespace {

uint64_t replyField(ReplyBytes reply, std::size_t offset, unsigned int width)
{
    uint64_t value = 0;
    // The bytes are read little-endian, so bytes 10 00 00 00 at the offset with width 4 read as
    // 16.
    if (!readLittleEndian(reply.data(), reply.size(), offset, width, value)) {
        // A failed read yields 0 as well, which callers cannot tell apart from a stored zero.
        return 0;
    }
    return value;
}

// The array controller of a logical drive: the controller above it, then
// the first array controller at or below that one.
Core::DevicePtr findArrayController(Core::Device& logicalDrive)
{
    // A drive not yet placed in the tree has no parent to search from and gets an empty pointer.
    if (!logicalDrive.HasParent()) {
        return Core::DevicePtr();
    }
    const Core::DevicePtr controller = Operations::findParentController(logicalDrive.GetParent());
    if (!controller) {
        return controller;
    }
    Core::DeviceFinder finder(controller);
    finder.addAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

// Both devices have the attribute and its texts are equal.
bool bothEqual(const Core::Device& a, const Core::Device& b, const char* name)
{
    return a.hasAttribute(name) && b.hasAttribute(name) && a.getAttributeString(name) == b.getAttributeString(name);
}

bool allEqual(const Core::Device& a, const Core::Device& b, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (!bothEqual(a, b, name)) {
            return false;
        }
    }
    return true;
}

// a's attribute `mine` exists and b's attribute `theirs` exists with its text.
bool crossMatches(const Core::Device& a, const char* mine, const Core::Device& b, const char* theirs)
{
    return a.hasAttribute(mine) && b.hasAttribute(theirs) && a.getAttributeString(mine) == b.getAttributeString(theirs);
}

} // namespace

void GetLogicalDriveBlockCounts(Core::Device& logicalDrive, ReplyBytes config, uint64_t& dataOffset,
                                uint64_t& blocksPerDrive)
{
    dataOffset = replyField(config, kDataOffset32, 4);
    blocksPerDrive = replyField(config, kBlocksPerDrive32, 4);
    const Core::DevicePtr controller = findArrayController(logicalDrive);
    // Without a controller, or on one lacking the 2 TiB capability, the 32-bit values stand even
    // when they read 0xFFFFFFFF.
    if (!controller || !controller->attributeEquals(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                                                    ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE)) {
        return;
    }
    // Each field is replaced on its own: a data offset of 0xFFFFFFFF with 1000 blocks per drive
    // replaces only the offset, from its 64-bit field.
    if (dataOffset == kDoesNotFit) {
        dataOffset = replyField(config, kDataOffset64, 8);
    }
    if (blocksPerDrive == kDoesNotFit) {
        blocksPerDrive = replyField(config, kBlocksPerDrive64, 8);
    }
}

bool LogicalDrivesDescribeSameVolume(Core::Device& a, Core::DevicePtr controller, Core::Device& b)
{
    // Equal drive numbers mean a drive compared with itself, which is never a pair of copies.
    if (!controller || GetDriveNumberAttribute(a) == GetDriveNumberAttribute(b)) {
        return false;
    }
    // Each drive must carry the other's signature in its other-signature attribute, in both
    // directions; a missing attribute on either side fails the test.
    if (!crossMatches(a, ATTR_NAME_SIGNATURE_OTHER, b, ATTR_NAME_SIGNATURE) ||
        !crossMatches(a, ATTR_NAME_SIGNATURE, b, ATTR_NAME_SIGNATURE_OTHER)) {
        return false;
    }
    const bool nway = controller->attributeEquals(ATTR_NAME_NWAY_MIRRORING_ENABLED,
                                                  ATTR_VALUE_NWAY_MIRRORING_ENABLED_TRUE);
    const auto striped = [](const Core::Device& d) { return hasValue(d, ATTR_NAME_RAID, ATTR_VALUE_RAID_0); };
    const auto mirrored = [](const Core::Device& d) {
        return hasValue(d, ATTR_NAME_RAID, ATTR_VALUE_RAID_1) ||
               hasValue(d, ATTR_NAME_RAID, ATTR_VALUE_RAID_10);
    };
    // Two RAID 0 drives always qualify; RAID 0 paired with RAID 1 or 10 qualifies only when the
    // controller has n-way mirroring enabled.
    if (!((striped(a) && striped(b)) || (nway && striped(a) && mirrored(b)) ||
          (nway && mirrored(a) && striped(b)))) {
        return false;
    }
    long long totalA = Common::toLongLong(a.getAttributeString(constantText(ATTR_NAME_TOTAL_BLOCKS)));
    long long totalB = Common::toLongLong(b.getAttributeString(constantText(ATTR_NAME_TOTAL_BLOCKS)));
    if (nway) {
        // Halving lets a mirror be compared with a stripe: RAID 0 with 1000 blocks and RAID 1 with
        // 2000 blocks give 1000 and 1000.
        if (mirrored(a)) totalA >>= 1;
        if (mirrored(b)) totalB >>= 1;
    }
    // Each geometry attribute must exist on both drives with equal text; one missing on either
    // side fails the match.
    if (totalA != totalB ||
        !allEqual(a, b, {ATTR_NAME_STRIPE_SIZE, ATTR_NAME_SECTORS, ATTR_NAME_ARRAY_ACCELERATOR,
                         ATTR_NAME_DATA_OFFSET})) {
        return false;
    }
    // Without controller encryption, the geometry checks alone decide.
    if (!hasValue(*controller, ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE)) {
        return true;
    }
    if (!bothEqual(a, b, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION)) {
        return false;
    }
    // Only when the shared encryption setting is on do the key-wait, rekey and encode states need
    // to match.
    if (!hasValue(a, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON)) {
        return true;
    }
    if (!allEqual(a, b,
                  {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT,
                   ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING,
                   ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING,
                   ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING})) {
        return false;
    }
    const bool volatileA = a.hasAttribute(constantText(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE));
    const bool volatileB = b.hasAttribute(constantText(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE));
    // Neither drive having volatile keys matches; only one having them fails; both having them
    // requires equal text.
    if (!volatileA && !volatileB) {
        return true;
    }
    return volatileA && volatileB && bothEqual(a, b, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE);
}

} // namespace Schema
