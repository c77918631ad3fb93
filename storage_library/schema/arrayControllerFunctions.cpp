/*
 * Reads little-endian bytes and words from controller replies, with every out-of-range read
 * yielding 0, so the decoders never index past a short reply. On that it builds a walk over the
 * page records of a feature-pages reply and a check for extended identify data. Other helpers
 * classify a device by its text attributes (OFA status, controller name, type), treating a missing
 * device or attribute as no match. The rest map raw priority and drive-support codes onto
 * attribute value texts.
 */
#include "storage_library/schema/arrayControllerFunctions.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"

#include <string_view>

namespace Schema {

namespace {

// Page records begin at offset 4, each with a 4-byte header whose bytes 2 and 3 hold the length of
// the data after it.
constexpr std::size_t kPagesStart = 4;
constexpr std::size_t kPageHeaderSize = 4;
constexpr uint32_t kExtendedIdentifyBit = 0x100000;
constexpr std::size_t kExtendedIdentifyLengthWord = 240;
constexpr uint32_t kExtendedIdentifyMinimumLength = 292;
// Priority values at or above this mark count as high.
constexpr uint8_t kHighPriority = 0x76;

// The attribute's text, or none where the device or the attribute is missing;
// a value that is no text is rendered into spare.
std::optional<std::string_view> attributeOf(const Core::DevicePtr& device, const char* name, std::string& spare)
{
    std::string_view text;
    // When the value is not text it is rendered into spare and the view points there, so each
    // caller keeps spare alive in its own scope for as long as it uses the view.
    if (!device || !device->readAttributeText(Operations::constantText(name), text, spare)) {
        return std::nullopt;
    }
    return text;
}

// Medium while the setting is off; otherwise low for zero, high from the high mark up.
std::string levelText(uint16_t enabled, uint8_t priority, const char* low, const char* medium, const char* high)
{
    // Example: enabled 1 with priority 0 gives low, 0x50 gives medium, 0x76 or 0x80 gives high;
    // enabled 0 gives medium whatever the priority.
    if (enabled == 0) {
        return medium;
    }
    if (priority == 0) {
        return low;
    }
    return priority >= kHighPriority ? high : medium;
}

} // namespace

uint8_t replyByte(ReplyBytes reply, std::size_t offset)
{
    // Any offset at or past the end, including every offset of an empty reply, reads as 0.
    return offset < reply.size() ? reply[offset] : 0;
}

uint16_t replyWord16(ReplyBytes reply, std::size_t offset)
{
    // Low byte first: bytes 0x34, 0x12 give 0x1234; if only the first byte exists, the high half
    // is 0.
    return static_cast<uint16_t>(replyByte(reply, offset) | (replyByte(reply, offset + 1) << 8));
}

uint32_t replyWord32(ReplyBytes reply, std::size_t offset)
{
    // Low half first: bytes 0x78, 0x56, 0x34, 0x12 give 0x12345678.
    return static_cast<uint32_t>(replyWord16(reply, offset)) | (static_cast<uint32_t>(replyWord16(reply, offset + 2)) << 16);
}

std::optional<std::size_t> FindFeaturePage(ReplyBytes reply, uint8_t page, uint8_t subPage)
{
    // The declared total at offset 2 is clamped to the reply size, so the header reads
    // reply[position] and reply[position + 1] below stay in range.
    std::size_t total = replyWord16(reply, 2);
    if (total > reply.size()) {
        total = reply.size();
    }
    std::size_t position = kPagesStart;
    // Example: total 20 and a record at 4 with length 4 moves to 12; at 12 a header fits because
    // 16 <= 20, and if it is no match and declares length 8, the next offset 24 exceeds 20 and the
    // walk ends with none.
    while (position + kPageHeaderSize <= total) {
        if (reply[position] == page && reply[position + 1] == subPage) {
            return position;
        }
        // A zero length still advances past the 4-byte header, so the loop always progresses and
        // ends.
        std::size_t next = position + kPageHeaderSize + replyWord16(reply, position + 2);
        if (next > total) {
            break;
        }
        position = next;
    }
    return std::nullopt;
}

bool IsExtendedIdentifyValid(ReplyBytes identify)
{
    // Both the bit 0x100000 in the word at offset 184 and a 32-bit value at offset 240 above 292
    // are needed; a reply too short for either reads 0 and fails the check.
    return (replyWord32(identify, 184) & kExtendedIdentifyBit) != 0
        && replyWord32(identify, kExtendedIdentifyLengthWord) > kExtendedIdentifyMinimumLength;
}

bool IsOFAInitiateDelayingOrPending(Core::DevicePtr controller)
{
    std::string spare;
    const std::optional<std::string_view> status = attributeOf(controller, ATTR_NAME_OFA_STATUS, spare);
    // A missing controller or OFA status attribute compares unequal to both values and gives
    // false.
    return status == ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING || status == ATTR_VALUE_OFA_STATUS_INITIATE_PENDING;
}

bool IsOFARunning(Core::DevicePtr controller)
{
    std::string spare;
    const std::optional<std::string_view> status = attributeOf(controller, ATTR_NAME_OFA_STATUS, spare);
    // Running means a status exists and is none of the five listed values, so initiate-pending
    // counts as running while initiate-delaying does not.
    return status && status != ATTR_VALUE_OFA_STATUS_NOT_RUNNING
        && status != ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_FAILED
        && status != ATTR_VALUE_OFA_STATUS_NOT_ENABLED && status != ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING
        && status != ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED;
}

bool IsControllerWithSidebandInfo(Core::DevicePtr controller)
{
    std::string spare;
    // A missing name becomes an empty view; the first controller name matches anywhere inside the
    // name, the other two only as the whole name.
    const std::string_view name = attributeOf(controller, ATTR_NAME_CONTROLLER_NAME, spare).value_or(std::string_view());
    return name.find(ATTR_VALUE_CONTROLLER_NAME_JURN) != std::string_view::npos
        || name == ATTR_VALUE_CONTROLLER_NAME_ROZKA_VELM || name == ATTR_VALUE_CONTROLLER_NAME_HUSKAVEL;
}

bool IsArrayDevice(Core::DevicePtr device)
{
    std::string spare;
    return attributeOf(device, ATTR_NAME_TYPE, spare) == ATTR_VALUE_TYPE_ARRAY;
}

std::string GetExpandPriorityText(uint16_t enabled, uint8_t priority)
{
    return levelText(enabled, priority, ATTR_VALUE_EXPAND_PRIORITY_LOW, ATTR_VALUE_EXPAND_PRIORITY_MEDIUM,
                     ATTR_VALUE_EXPAND_PRIORITY_HIGH);
}

std::string GetRebuildPriorityText(bool rapidRebuildSupported, uint16_t enabled, uint8_t priority)
{
    // Without rapid rebuild, the plain low, medium and high rule of levelText applies.
    if (!rapidRebuildSupported) {
        return levelText(enabled, priority, ATTR_VALUE_REBUILD_PRIORITY_LOW, ATTR_VALUE_REBUILD_PRIORITY_MEDIUM,
                         ATTR_VALUE_REBUILD_PRIORITY_HIGH);
    }
    // With rapid rebuild: enabled 0 gives rapid high; priority up to 0x40 gives rapid low, 0x44
    // and 0x48 rapid medium, 0x4C rapid medium-high, and 0x76 or above rapid high; any other
    // value, such as 0x50, also falls through to rapid high.
    if (enabled == 0) {
        return ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH;
    }
    if (priority <= 0x40) {
        return ATTR_VALUE_REBUILD_PRIORITY_RAPID_LOW;
    }
    if (priority >= kHighPriority) {
        return ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH;
    }
    if (priority == 0x44 || priority == 0x48) {
        return ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM;
    }
    if (priority == 0x4C) {
        return ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM_HIGH;
    }
    return ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH;
}

std::string GetQlmDriveSupportText(uint8_t code)
{
    static const char* const kTexts[] = {
        ATTR_VALUE_QLM_SUPPORT_DRIVE_SUPPORTED,
        ATTR_VALUE_QLM_SUPPORT_SINGLE_PORTED_DRIVE_NOT_SUPPORTED,
        ATTR_VALUE_QLM_SUPPORT_SATA_DRIVE_NOT_SUPPORTED,
        ATTR_VALUE_QLM_SUPPORT_SMALLER_CAPACITY_DRIVE_NOT_SUPPORTED,
        ATTR_VALUE_QLM_SUPPORT_UNRECOGNIZED_DRIVE,
        ATTR_VALUE_QLM_SUPPORT_UNSUPPORTED_CONFIGURATION_DATA_ON_DRIVE,
        ATTR_VALUE_QLM_SUPPORT_UNSUPPORTED_BLOCK_SIZE,
        ATTR_VALUE_QLM_SUPPORT_UNSUPPORTED_SMR_DRIVE,
    };
    // Codes 0 to 7 index the table; 8 and above give the unknown text.
    return code < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[code] : ATTR_VALUE_QLM_SUPPORT_UNKNOWN;
}

} // namespace Schema
