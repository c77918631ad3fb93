// Whether a drive and its carrier authenticated, the drive's encryption key
// state, the sanitize methods and locks it supports, and whether a sanitize
// erase runs on it.
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/driveInfo/driveAttributes.h"
#include "storage_library/operations/driveInfo/readPhysicalDriveInfo.h"
#include "storage_library/operations/driveInfo/sanitize.h"

namespace Operations {

namespace {

// Byte offsets into the identify-drive reply.
constexpr std::size_t kModel = 12;
constexpr std::size_t kModelWidth = 40;
constexpr std::size_t kDriveAuthentication = 1862;
constexpr std::size_t kCarrierAuthentication = 1863;
constexpr std::size_t kCarrierApplicationVersion = 1864;
constexpr std::size_t kCarrierBootLoaderVersion = 1865;
constexpr std::size_t kKeyStateFlags = 1867;
constexpr std::size_t kKeyName = 1868;
constexpr std::size_t kKeyNameWidth = 64;
constexpr std::size_t kMiscellaneousFlags = 1932;
constexpr std::size_t kKeyVolatility = 1938;
// Bit 1 of the four-byte miscellaneous-flags field marks an encrypted drive.
constexpr uint32_t kEncryptedDrive = 0x02;

// Codes 0 and 1 map to their own failure texts and only 0x80 maps to OK. Any other code gives the
// generic failure text.
const char* driveAuthenticationText(uint8_t result)
{
    switch (result) {
    case 0: return ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0;
    case 1: return ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1;
    case 0x80: return ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK;
    default: return ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL;
    }
}

// 1 is OK and 2 is no communication. The caller handles 0 before calling, and every other code is
// a failure.
const char* carrierAuthenticationText(uint8_t result)
{
    switch (result) {
    case 1: return ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK;
    case 2: return ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION;
    default: return ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL;
    }
}

// Maps lockState values 0 to 2. Anything else, negative values included, gives the unknown text.
const char* lockText(int state)
{
    switch (state) {
    case 0: return ATTR_VALUE_SANITIZE_LOCK_NONE;
    case 1: return ATTR_VALUE_SANITIZE_LOCK_FREEZE;
    case 2: return ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE;
    default: return ATTR_VALUE_SANITIZE_LOCK_UNKNOWN;
    }
}

// SAS and SATA drives qualify, rotating or SSD. NVMe interfaces are not in the list.
bool qualifiesForErasePoll(const std::string& interfaceText)
{
    return interfaceText == ATTR_VALUE_INTERFACE_SAS_SSD || interfaceText == ATTR_VALUE_INTERFACE_SATA_SSD ||
           interfaceText == ATTR_VALUE_INTERFACE_SAS || interfaceText == ATTR_VALUE_INTERFACE_SATA;
}

} // namespace

void ReadPhysicalDriveInfo::publishAuthentication(Core::Device& drive, const Core::DevicePtr& controller,
                                                  Schema::ReplyBytes identify)
{
    // Without controller support for drive and carrier authentication, no attribute is touched.
    if (!controllerAttributeEquals(controller, ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT,
                                   ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE)) {
        return;
    }
    const uint8_t carrier = identifyByte(identify, kCarrierAuthentication);
    // A zero carrier byte makes both statuses not applicable, and the drive authentication byte is
    // then never read.
    if (carrier == 0) {
        publishAttribute(drive, ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
                         ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
        publishAttribute(drive, ATTR_NAME_DRIVE_AUTHENTICATION_STATUS,
                         ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
    } else {
        publishAttribute(drive, ATTR_NAME_DRIVE_AUTHENTICATION_STATUS,
                         driveAuthenticationText(identifyByte(identify, kDriveAuthentication)));
        publishAttribute(drive, ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, carrierAuthenticationText(carrier));
    }
    // Both carrier version bytes are published whenever authentication is supported, including
    // when the carrier byte is zero.
    publishAttribute(drive, ATTR_NAME_CARRIER_APPLICATION_VERSION,
                     Common::toDecimalString(identifyByte(identify, kCarrierApplicationVersion)));
    publishAttribute(drive, ATTR_NAME_CARRIER_BOOTLOADER_VERSION,
                     Common::toDecimalString(identifyByte(identify, kCarrierBootLoaderVersion)));
}

void ReadPhysicalDriveInfo::publishEncryptionKeyState(Core::Device& drive, const Core::DevicePtr& controller,
                                                      Schema::ReplyBytes identify)
{
    // Without controller encryption enabled, this method neither removes nor sets any key
    // attribute.
    if (!controllerAttributeEquals(controller, ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE)) {
        return;
    }
    // All eight key-state attributes are removed first, so only flags set in this reply remain.
    // NEEDS_KEY, HAS_KEY and HAS_NVRAM_KEY are removed here and never republished by this method.
    for (const char* name :
         {ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_NEEDS_KEY, ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_KEY,
          ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY, ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_NVRAM_KEY,
          ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING, ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK,
          ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND, ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_QALP_CONNECTION_ISSUE}) {
        drive.removeAttribute(constantText(name));
    }
    const uint8_t keyState = identifyByte(identify, kKeyStateFlags);
    const bool encrypted = (identifyField(identify, kMiscellaneousFlags, 4) & kEncryptedDrive) != 0;
    // Key flags are published only when keyState is nonzero and the drive is encrypted. For
    // example, keyState 0x24 has bits 2 and 5 set, giving bad key and unable to decrypt KEK.
    if (keyState != 0 && encrypted) {
        static const struct {
            unsigned bit;
            const char* name;
        } keyFlags[] = {
            {2, ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY},
            {4, ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING},
            {5, ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK},
            {6, ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND},
            {7, ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_QALP_CONNECTION_ISSUE},
        };
        for (const auto& flag : keyFlags) {
            if ((keyState >> flag.bit) & 1) {
                publishBoolean(drive, flag.name, true);
            }
        }
    }
    // The encrypted flag is always published as true or false here. The key name, trimmed, follows
    // only for encrypted drives.
    publishBoolean(drive, ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE, encrypted);
    if (encrypted) {
        publishAttribute(drive, ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME,
                         Common::trim(replyText(identify, kKeyName, kKeyNameWidth)));
    }
    const uint8_t volatility = identifyByte(identify, kKeyVolatility);
    // Bit 3 (0x08) marks data keys volatile, and bit 4 (0x10), published next, marks the volatile
    // backup.
    publishBoolean(drive, ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE, (volatility & 0x08) != 0);
    drive.setAttribute(Core::AttributePair(
        ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP,
        booleanAttributeValue(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP, (volatility & 0x10) != 0)));
}

void ReadPhysicalDriveInfo::publishSanitizeCapabilities(Core::Device& drive, const Core::DevicePtr& controller,
                                                        Schema::ReplyBytes identify, const Sanitize& sanitize,
                                                        const VisitFacts& facts)
{
    const std::string driverName = controllerAttributeText(controller, ATTR_NAME_DRIVER_NAME);
    // For two named controller drivers, the method returns before publishing any sanitize
    // attribute.
    if (driverName == "archba.sys" || driverName == "aacraid") {
        return;
    }
    // Without sanitize support, only ERASE_SUPPORTED=false is published, and the methods, locks
    // and times are left as they are.
    if (!sanitize.sanitizeSupported) {
        publishBoolean(drive, ATTR_NAME_SANITIZE_ERASE_SUPPORTED, false);
        return;
    }
    publishBoolean(drive, ATTR_NAME_SANITIZE_WHITELISTED_DRIVE,
                   sanitize.isWhitelistedDrive(replyChars(identify, kModel, kModelWidth)));
    publishBoolean(drive, ATTR_NAME_SANITIZE_ERASE_SUPPORTED, true);
    publishBoolean(drive, ATTR_NAME_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED, sanitize.cryptoScrambleSupported);
    publishBoolean(drive, ATTR_NAME_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED, sanitize.blockEraseSupported);
    publishBoolean(drive, ATTR_NAME_SANITIZE_METHOD_OVERWRITE_SUPPORTED, sanitize.overwriteSupported);
    publishBoolean(drive, ATTR_NAME_SANITIZE_UNRESTRICTED_SUPPORTED, sanitize.unrestrictedSupported);

    // Reads the erase pattern already on the drive, such as one written by publishEraseRunning.
    // When it names a sanitize pattern, the lock attributes below are skipped.
    const std::string pattern = drive.getAttributeString(ATTR_NAME_ERASE_PATTERN);
    const bool sanitizePattern = pattern == ATTR_VALUE_ERASE_PATTERN_BLOCK_ERASE ||
                                 pattern == ATTR_VALUE_ERASE_PATTERN_OVERWRITE ||
                                 pattern == ATTR_VALUE_ERASE_PATTERN_CRYPTO_SCRAMBLE ||
                                 pattern == ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN;
    // Lock state is published only for the SATA protocol with no sanitize pattern pending, and
    // only when the controller supports at least one lock kind.
    if (facts.protocolText == ATTR_VALUE_PROTOCOL_SATA && !sanitizePattern &&
        (controllerAttributeTrue(controller, ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED) ||
         controllerAttributeTrue(controller, ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED))) {
        publishBoolean(drive, ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, sanitize.freezeLockSupported);
        publishBoolean(drive, ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED, sanitize.antifreezeLockSupported);
        publishBoolean(drive, ATTR_NAME_SANITIZE_LOCK_FREEZE_ERROR, sanitize.freezeLockError);
        publishBoolean(drive, ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_ERROR, sanitize.antifreezeLockError);
        publishAttribute(drive, ATTR_NAME_SANITIZE_LOCK, lockText(sanitize.lockState));
    }
    // A zero estimated time is treated as absent.
    if (sanitize.estimatedTime != 0) {
        publishAttribute(drive, ATTR_NAME_SANITIZE_ESTIMATED_TIME, Core::AttributeValue(sanitize.estimatedTime));
    }
    // For crypto scramble, both 0 and 0xFFFF are treated as absent.
    if (sanitize.cryptoScrambleEstimatedTime != 0 && sanitize.cryptoScrambleEstimatedTime != 0xFFFF) {
        publishAttribute(drive, ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME,
                         Core::AttributeValue(sanitize.cryptoScrambleEstimatedTime));
    }
}

bool ReadPhysicalDriveInfo::publishEraseRunning(Core::Device& drive, const Core::DevicePtr& controller,
                                                Sanitize& sanitize)
{
    // Removed first, so ERASE_RUNNING is present only when this pass finds an erase in progress.
    // The method returns true only in that case.
    drive.removeAttribute(constantText(ATTR_NAME_SANITIZE_ERASE_RUNNING));
    // Polling is skipped when the controller itself supports sanitize, when the interface is not
    // SAS or SATA, or when direct access is not permitted. The interface comes from the attribute
    // that publishInterface wrote.
    if (controllerAttributeEquals(controller, ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED,
                                  ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE) ||
        !qualifiesForErasePoll(drive.getAttributeString(ATTR_NAME_INTERFACE)) || !sanitize.directAccessPermitted) {
        return false;
    }
    std::string status;
    std::string eraseStatus;
    std::string pattern;
    uint16_t percent = 0;
    // readEraseProgress fills all four outputs, but only status decides whether anything is
    // published.
    sanitize.readEraseProgress(status, eraseStatus, pattern, percent);
    if (status != ATTR_VALUE_STATUS_ERASE_IN_PROGRESS) {
        return false;
    }
    // On an erase in progress, the status, erase status, pattern and percent are published. The
    // pattern written here is the one publishSanitizeCapabilities later checks before publishing
    // locks.
    publishBoolean(drive, ATTR_NAME_SANITIZE_ERASE_RUNNING, true);
    publishAttribute(drive, ATTR_NAME_STATUS, status);
    publishAttribute(drive, ATTR_NAME_ERASE_STATUS, eraseStatus);
    publishAttribute(drive, ATTR_NAME_ERASE_PATTERN, pattern);
    publishAttribute(drive, ATTR_NAME_ERASE_PERCENT_COMPLETE, Core::AttributeValue(percent));
    return true;
}

} // namespace Operations
