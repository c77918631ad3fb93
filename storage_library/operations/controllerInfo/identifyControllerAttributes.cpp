/*
 * Publishes attributes decoded from the identify-controller reply: drive and volume limits and
 * counts, stripe sizes, memory size, PCIe link, path redundancy, firmware identity strings, NVRAM
 * checksum state and deferred update format. publishIdentifyControllerAttributes is the entry
 * point. It first hands the reply to the array controller's SetRaidSupportFlags and reads the
 * firmware family attribute once. It then calls the helpers in a fixed order, running the limits
 * and path helpers only when extended features are on. Several helpers act only for certain
 * firmware families, matched by exact string, and where a field yields no value they mostly
 * publish nothing for it.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerInfo/attributeWriters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/driveMap.h"

#include <algorithm>
#include <string>

namespace Operations {

namespace {

using namespace ReplyFields;

// An extended length at offset 240 above this bound stops the build and tag from being read.
constexpr uint32_t kFirmwareBuildLengthLimit = 455;

// Matches only by exact equality with a listed family; a family that merely contains a name does
// not match.
bool familyIn(const std::string& family, std::initializer_list<const char*> families)
{
    return std::any_of(families.begin(), families.end(), [&](const char* f) { return family == f; });
}

// Physical drives present: the two identify drive maps united. The maps sit
// at fixed places up to 128 drives and at the places the 16-bit fields at
// 162 and 164 hold above that.
std::optional<uint64_t> physicalDriveCount(Schema::ArrayController* controller, ReplyBytes identify)
{
    // Without an ArrayController the maximum is taken as 128, which selects the classic layout.
    const uint16_t maximum = controller != nullptr ? controller->getMaxPhysicalDrives() : 128;
    const bool classic = maximum <= 128;
    // Classic maps are 16 bytes at fixed offsets 54 and 70. Larger controllers get one bit per
    // drive rounded up to whole bytes, so 256 drives give (256 + 7) / 8 = 32 bytes and 130 drives
    // give 17.
    const uint64_t length = classic ? 16 : (static_cast<uint64_t>(maximum) + 7) / 8;
    DriveMap first(length, classic ? 54 : 162, 0, classic ? 0 : 2);
    DriveMap second(length, classic ? 70 : 164, 0, classic ? 0 : 2);
    // If either map cannot be loaded from the reply, no count is returned and the attribute is not
    // published.
    if (!first.loadFromReply(identify.data(), identify.size()) ||
        !second.loadFromReply(identify.data(), identify.size())) {
        return std::nullopt;
    }
    // Uniting before counting makes a drive set in both maps count once.
    first.unite(second);
    return first.countSet();
}

void publishHotplugAndOptionRom(Core::Device& device, ReplyBytes identify)
{
    setFlag(device, ATTR_NAME_FIRMWARE_SUPPORTS_WIBROSKAL_HOTPLUG, byteBit(identify, 120, 0));
    setFlag(device, ATTR_NAME_FIRMWARE_ENABLES_WIBROSKAL_HOTPLUG, byteBit(identify, 120, 1));
    const std::optional<bool> optionRom = byteBit(identify, 120, 3);
    setFlag(device, ATTR_NAME_MOKRIV_BASE_SUPPORT, optionRom);
    // The option ROM revision (4 characters at 276) and build (16-bit at 280) are read only when
    // bit 3 of byte 120 is present and set.
    if (optionRom.value_or(false)) {
        if (const std::optional<std::string> revision = textAt(identify, 276, 4)) {
            publishText(device, ATTR_NAME_MOKRIV_OPTION_ROM_FW_REVISION, *revision);
        }
        if (const std::optional<uint16_t> build = word16At(identify, 280)) {
            publishText(device, ATTR_NAME_MOKRIV_OPTION_ROM_FW_BUILD, Common::toString(*build));
        }
    }
    setFlag(device, ATTR_NAME_MOKRIV_ACCEL_PCI_INSTALLED, byteBit(identify, 120, 4));
    setFlag(device, ATTR_NAME_MOKRIV_ACCEL_PCI_FUNCTIONAL, byteBit(identify, 120, 5));
    setFlag(device, ATTR_NAME_MOKRIV_I2C_FUNCTIONAL, byteBit(identify, 120, 6));
    setFlag(device, ATTR_NAME_MOKRIV_SAS_SUPPORTED, byteBit(identify, 120, 7));
    setFlag(device, ATTR_NAME_MOKRIV_SAS_ENABLED, byteBit(identify, 121, 0));
    setFlag(device, ATTR_NAME_MOKRIV_CACHE_SUPPORTED, byteBit(identify, 121, 1));
    setFlag(device, ATTR_NAME_MOKRIV_CACHE_INSTALLED, byteBit(identify, 121, 2));
}

// Limits, counts, stripe sizes, memory and hot-plug.
void publishLimitsAndCounts(Core::Device& device, Schema::ArrayController* controller, ReplyBytes identify,
                            const std::string& family)
{
    // ZMR mode combines bit 5 of the word at 184, bit 5 of byte 133 and a zero byte at 113.
    setFlag(device, ATTR_NAME_CONTROLLER_ZMR_MODE,
            allOf({wordBit(identify, 184, 5), byteBit(identify, 133, 5),
                   negated(nonZero(byteAt(identify, 113)))}));
    const std::optional<uint32_t> safeStripe = word32At(identify, 192);
    // A zero safe stripe size is not published. The products are formed in 64 bits, so 16 gives
    // 32768 and 16384 with no 32-bit overflow.
    if (safeStripe && *safeStripe != 0) {
        setNumber(device, ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE, std::optional<unsigned long long>(*safeStripe * 2048ull));
        setNumber(device, ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE_KB,
                  std::optional<unsigned long long>(*safeStripe * 1024ull));
    }
    setNumber(device, ATTR_NAME_RAID_01_STRIPE_SIZE, word16At(identify, 228));
    setNumber(device, ATTR_NAME_RAID_45_STRIPE_SIZE, word16At(identify, 230));
    setNumber(device, ATTR_NAME_RAID_6_STRIPE_SIZE, word16At(identify, 232));
    setFlag(device, ATTR_NAME_HAS_SWAPPED_CABLE_FLAGS,
            anyOf({nonZero(byteAt(identify, 30)), nonZero(byteAt(identify, 114))}));
    if (const std::optional<uint16_t> memory = word16At(identify, 143)) {
        // The 16-bit memory field times 2048 fits an unsigned int: 65535 gives 134215680.
        setNumber(device, ATTR_NAME_CONTROLLER_MEMORY_SIZE, std::optional<unsigned int>(*memory * 2048u));
        setNumber(device, ATTR_NAME_CONTROLLER_MEMORY_SIZE_KB, std::optional<unsigned int>(*memory * 1024u));
    }
    if (const std::optional<uint16_t> logical = logicalDriveCount(identify)) {
        publishText(device, ATTR_NAME_LOGICAL_DRIVE_COUNT, Common::toString(*logical));
    }
    if (const std::optional<uint64_t> physical = physicalDriveCount(controller, identify)) {
        publishText(device, ATTR_NAME_PHYSICAL_DRIVE_COUNT,
                          Common::toString(static_cast<unsigned long long>(*physical)));
    }
    // Only these three families have the hot-plug and option ROM bits of bytes 120 and 121
    // published.
    if (familyIn(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_WIBROSKAL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV,
                          ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA})) {
        publishHotplugAndOptionRom(device, identify);
    }
    // Only the one family reports hot-plug through the firmware's enable bit.
    setFlag(device, ATTR_NAME_HOTPLUG_SUPPORTED,
            family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_WIBROSKAL ? byteBit(identify, 120, 1)
                                                                      : std::optional<bool>(true));
}

void publishPcie(Core::Device& device, ReplyBytes identify, const std::string& family)
{
    // Only four firmware families report PCIe link data.
    if (!familyIn(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL,
                           ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO})) {
        return;
    }
    static const char* const kGenerations[] = {ATTR_VALUE_PCIE_GEN_GEN1, ATTR_VALUE_PCIE_GEN_GEN2,
                                               ATTR_VALUE_PCIE_GEN_GEN3};
    const std::optional<uint8_t> generation = byteAt(identify, 290);
    // The generation byte indexes the table from 1, so 3 gives the third entry, while 0 or
    // anything above 3 publishes neither generation nor width. A zero width is not published.
    if (!generation || *generation < 1 || *generation > 3) {
        return;
    }
    setText(device, ATTR_NAME_PCIE_GEN, kGenerations[*generation - 1]);
    const std::optional<uint8_t> width = byteAt(identify, 291);
    if (width && *width != 0) {
        setNumber(device, ATTR_NAME_PCIE_WIDTH, width);
    }
}

// Path redundancy, algorithms, recovery ROM and the drive and volume limits.
void publishPathsAndLimits(Core::Device& device, Schema::ArrayController* controller, ReplyBytes identify)
{
    setFlag(device, ATTR_NAME_REDUNDANT_PATHS_TO_SOME_DRIVES, wordBit(identify, 184, 6));
    setFlag(device, ATTR_NAME_REDUNDANT_PATHS_TO_ALL_DRIVES, wordBit(identify, 184, 8));
    // Bit 5 of the word at 184 is the same bit the ZMR mode test uses.
    setFlag(device, ATTR_NAME_MINIMUM_MEMORY_RAID, wordBit(identify, 184, 5));
    setFlag(device, ATTR_NAME_NCQ_SUPPORTED, wordBit(identify, 184, 9));
    setFlag(device, ATTR_NAME_ALTERNATE_QLM_CACHE_ALGORITHM, wordBit(identify, 184, 10));
    setFlag(device, ATTR_NAME_ALTERNATE_QLM_SURFACE_DELAY_ALGORITHM, wordBit(identify, 184, 11));
    setFlag(device, ATTR_NAME_ALTERNATE_QLM_PREFERRED_PATH_ALGORITHM, wordBit(identify, 184, 12));
    setFlag(device, ATTR_NAME_MULTI_PATH_SUPPORTED, wordBit(identify, 184, 17));
    // A set bit says that the board has no recovery ROM.
    const std::optional<bool> noRecoveryRom = byteBit(identify, 133, 4);
    setFlag(device, ATTR_NAME_RECOVERY_ROM_SUPPORTED, negated(noRecoveryRom));
    // Comparing the optional with false picks only a bit that is present and clear, so an absent
    // bit publishes no active image. A set bit 0 of byte 133 selects image B, otherwise A.
    if (noRecoveryRom == false) {
        setText(device, ATTR_NAME_RECOVERY_ROM_ACTIVE_IMAGE,
                byteBit(identify, 133, 0).value_or(false) ? ATTR_VALUE_RECOVERY_ROM_ACTIVE_IMAGE_B
                                                          : ATTR_VALUE_RECOVERY_ROM_ACTIVE_IMAGE_A);
    }
    // A zero in the per-array or volume field falls back to the controller's maximum, or to 128
    // and 32 without an ArrayController. A zero drives-per-port byte stands for 256.
    const uint16_t maxPhysical = controller != nullptr ? controller->getMaxPhysicalDrives() : 128;
    const uint16_t maxLogical = controller != nullptr ? controller->getMaxLogicalDrives() : 32;
    if (const std::optional<uint16_t> perArray = word16At(identify, 158)) {
        setNumber(device, ATTR_NAME_MAX_DRIVES_PER_ARRAY,
                  std::optional<unsigned short>(*perArray != 0 ? *perArray : maxPhysical));
    }
    if (const std::optional<uint16_t> volumes = word16At(identify, 152)) {
        setNumber(device, ATTR_NAME_MAX_LOGICAL_VOLUMES,
                  std::optional<unsigned short>(*volumes != 0 ? *volumes : maxLogical));
    }
    if (const std::optional<uint8_t> perPort = byteAt(identify, 53)) {
        publishText(device, ATTR_NAME_DRIVES_PER_PORT, Common::toString(*perPort == 0 ? 256u : *perPort));
    }
}

// Build, tag, compile stamp, hardware revision, standby image and part number.
void publishFirmwareIdentity(Core::Device& device, ReplyBytes identify)
{
    // The build attribute is erased first, so it is published only from a reply that passes the
    // length test below.
    erase(device, {ATTR_NAME_FIRMWARE_BUILD});
    const std::optional<uint32_t> extendedLength = word32At(identify, 240);
    const uint32_t length = extendedLength.value_or(0);
    std::string tag;
    // Build and tag need the extended length field and a length of at most 455. The tag, 32
    // trimmed characters from 325, also needs a length above 325.
    if (extendedLength && length <= kFirmwareBuildLengthLimit) {
        const std::optional<uint16_t> build = word16At(identify, 190);
        if (build && *build != 0) {
            publishText(device, ATTR_NAME_FIRMWARE_BUILD, Common::toString(*build));
        }
        if (length > 325) {
            tag = Common::trim(textAt(identify, 325, 32).value_or(std::string()));
            publishText(device, ATTR_NAME_FIRMWARE_TAG, tag);
        }
    }
    // An absent length reads as 0 and skips the stamp. A found tag is appended after a space, so
    // stamp "S" and tag "T" give "S T".
    if (length > 244) {
        const std::string stamp = Common::trim(textAt(identify, 244, 24).value_or(std::string()));
        if (!stamp.empty()) {
            publishText(device, ATTR_NAME_FIRMWARE_COMPILE_STAMP, tag.empty() ? stamp : stamp + " " + tag);
        }
    }
    // Only an uppercase letter is published as the revision; any other byte value publishes the
    // unknown value.
    if (const std::optional<uint8_t> revision = byteAt(identify, 40)) {
        publishText(device, ATTR_NAME_HARDWARE_REVISION,
                          *revision >= 'A' && *revision <= 'Z' ? std::string(1, static_cast<char>(*revision))
                                                               : std::string(ATTR_VALUE_HARDWARE_REVISION_UNKNOWN));
    }
    if (const std::optional<std::string> inactive = textAt(identify, 129, 4)) {
        publishText(device, ATTR_NAME_INACTIVE_FIRMWARE_REVISION, *inactive);
    }
    if (length > 293) {
        publishText(device, ATTR_NAME_FIRMWARE_PART_NUMBER,
                          Common::trim(textAt(identify, 293, 32).value_or(std::string())));
    }
}

void publishNvramAndTofu(Core::Device& device, ReplyBytes identify)
{
    const bool extended = isExtended(identify);
    // The flags at 268 are used only in an extended reply; otherwise they count as 0, so TOFU
    // support is false.
    const uint32_t flags = extended ? word32At(identify, 268).value_or(0) : 0;
    if (extended) {
        static const char* const kChecksum[] = {ATTR_VALUE_NVRAM_CHECKSUM_STATUS_OK, ATTR_VALUE_NVRAM_CHECKSUM_STATUS_NO_BOARD_ID,
                                                ATTR_VALUE_NVRAM_CHECKSUM_STATUS_USING_BACKUP,
                                                ATTR_VALUE_NVRAM_CHECKSUM_STATUS_FAILED};
        // The low two bits index the four checksum states, and the mask keeps the index inside the
        // table: 0 is OK and 3 is failed.
        publishText(device, ATTR_NAME_NVRAM_CHECKSUM_STATUS, kChecksum[flags & 3u]);
    }
    setFlag(device, ATTR_NAME_IS_TOFU_SUPPORTED, extended && (flags & 0x80u) != 0);
}

void publishDeferredUpdateFormat(Core::Device& device, ReplyBytes identify)
{
    // The 4-character format at 148 needs 152 bytes; codes other than the four listed publish
    // nothing.
    if (identify.size() < 152) {
        return;
    }
    const std::string format(reinterpret_cast<const char*>(identify.data() + 148), 4);
    if (format == "0101" || format == "0201") {
        setText(device, ATTR_NAME_DDFF_VERSION, ATTR_VALUE_DDFF_VERSION_SAS_ONLY);
    } else if (format == "0102" || format == "0202") {
        setText(device, ATTR_NAME_DDFF_VERSION, ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA);
    }
}

} // namespace

void ReadArrayControllerInfo::publishIdentifyControllerAttributes(Core::DevicePtr controller, ReplyBytes identify,
                                                                  ReplyBytes featurePages, bool hasFeaturePages)
{
    if (!controller) {
        return;
    }
    Core::Device& device = *controller;
    Schema::ArrayController* array = arrayController(controller);
    if (array != nullptr) {
        // Only an ArrayController gets its RAID support flags set. Other devices pass a null array
        // to the helpers, which then use default maxima.
        array->SetRaidSupportFlags(identify, featurePages, hasFeaturePages);
    }
    const bool extendedFeatures = extendedFeaturesOn(controller);
    const std::string family = device.getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);

    // Extended features gate the limits and path helpers; the rest run for every controller.
    if (extendedFeatures) {
        publishLimitsAndCounts(device, array, identify, family);
    }
    publishEncryptionStatus(controller, identify, featurePages, hasFeaturePages);
    publishPcie(device, identify, family);
    setFlag(device, ATTR_NAME_BOOT_VOLUME_SUPPORTED, wordBit(identify, 184, 28));
    if (extendedFeatures) {
        publishPathsAndLimits(device, array, identify);
    }
    publishFirmwareIdentity(device, identify);
    publishNvramAndTofu(device, identify);
    setNumber(device, ATTR_NAME_CPLD_REVISION, byteAt(identify, 111));
    setNumber(device, ATTR_NAME_CPU_REVISION, byteAt(identify, 36));
    publishDeferredUpdateFormat(device, identify);
}

} // namespace Operations
