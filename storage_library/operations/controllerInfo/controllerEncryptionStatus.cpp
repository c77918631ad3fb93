// The controller's data-at-rest encryption: its capabilities (from the
// encryption feature page, or from the identify reply when the controller has
// no feature pages), its mode and status flags, the one-button setup check,
// the key and password pages, and the recovery question.
//
// The recovery question is a secret of the controller's owner: it is kept as
// an attribute of the controller for the callers that ask for it, and is
// never written to a trace, a log or a debug dump.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/encryptionPageRead.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <optional>

namespace Operations {

namespace {

using Core::AttributePair;

// The feature page is located by page 7, subpage 1. The identify constants are byte offsets into
// the identify reply.
constexpr uint8_t ENCRYPTION_FEATURE_PAGE = 7;
constexpr uint8_t ENCRYPTION_FEATURE_SUBPAGE = 1;
constexpr std::size_t IDENTIFY_CAPABILITIES = 126;
constexpr std::size_t IDENTIFY_STATUS_FLAGS = 282;
constexpr std::size_t IDENTIFY_EXTENDED_FLAGS_2 = 286;

// Bits of the identify status dword, matching bits 2 and 16 of kStatusFlagsBeforeReason.
constexpr uint32_t STATUS_STANDALONE = 1u << 2;
constexpr uint32_t STATUS_RECOVERY_PARAMS_SET = 1u << 16;

// Indexes into kCapabilities that are also their bit numbers in the capability bits.
constexpr unsigned CAPABILITY_SUPPORTED = 0;
constexpr unsigned CAPABILITY_FEATURE_BREAKOUT = 6;

// Unlike a table read by position, each entry here names its own bit, so tables can skip bits.
struct FlagAttribute {
    const char* name;
    unsigned bit;
    const char* whenSet;
    const char* whenClear;
};

// Capabilities by their bit in the feature page's data byte 0; the identify
// reply's capability byte holds the first six at the bits of kIdentifyBit.
constexpr FlagAttribute kCapabilities[] = {
    {ATTR_NAME_ENCRYPTION_SUPPORTED, 0, ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE, ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE},
    {ATTR_NAME_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED, 1,
     ATTR_VALUE_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED_TRUE,
     ATTR_VALUE_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED_FALSE},
    {ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_SUPPORTED, 2, ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_TRUE,
     ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_FALSE},
    {ATTR_NAME_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED, 3, ATTR_VALUE_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED_TRUE,
     ATTR_VALUE_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED_FALSE},
    {ATTR_NAME_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED, 4, ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_TRUE,
     ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_FALSE},
    {ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED, 5,
     ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED_TRUE,
     ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED_FALSE},
    {ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED, 6, ATTR_VALUE_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED_TRUE,
     ATTR_VALUE_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED_FALSE},
};
// Entry i is the identify bit copied to capability bit i. For example, identify byte 0x05 gives
// capability bits 0b011, meaning supported and mode conversion. Only six entries exist, so feature
// breakout can never come from the identify reply.
constexpr unsigned kIdentifyBit[] = {0, 2, 3, 4, 5, 6};

// The status flags of the identify reply, in the order they are set; the
// reason nibble (bits 20-23) comes between the two tables.
constexpr FlagAttribute kStatusFlagsBeforeReason[] = {
    {ATTR_NAME_ENCRYPTION_ENABLED, 0, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE, ATTR_VALUE_ENCRYPTION_ENABLED_FALSE},
    {ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED, 2, ATTR_VALUE_ENCRYPTION_STANDALONE_MODE_ENABLED_TRUE,
     ATTR_VALUE_ENCRYPTION_STANDALONE_MODE_ENABLED_FALSE},
    {ATTR_NAME_ENCRYPTION_SELFTEST_STATUS, 3, ATTR_VALUE_ENCRYPTION_SELFTEST_STATUS_FAILED,
     ATTR_VALUE_ENCRYPTION_SELFTEST_STATUS_PASSED},
    {ATTR_NAME_ENCRYPTION_CSP_NVRAM_STATUS, 4, ATTR_VALUE_ENCRYPTION_CSP_NVRAM_STATUS_FAILED,
     ATTR_VALUE_ENCRYPTION_CSP_NVRAM_STATUS_PASSED},
    {ATTR_NAME_ENCRYPTION_RTC_SRAM_STATUS, 5, ATTR_VALUE_ENCRYPTION_RTC_SRAM_STATUS_FAILED,
     ATTR_VALUE_ENCRYPTION_RTC_SRAM_STATUS_PASSED},
    {ATTR_NAME_ENCRYPTION_IKEY_REKEY_IN_PROGRESS, 8, ATTR_VALUE_ENCRYPTION_IKEY_REKEY_IN_PROGRESS_TRUE,
     ATTR_VALUE_ENCRYPTION_IKEY_REKEY_IN_PROGRESS_FALSE},
    {ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED, 10, ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED_TRUE,
     ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED_FALSE},
    {ATTR_NAME_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET, 11, ATTR_VALUE_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET_TRUE,
     ATTR_VALUE_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET_FALSE},
    {ATTR_NAME_ENCRYPTION_USER_PASSWORD_SET, 12, ATTR_VALUE_ENCRYPTION_USER_PASSWORD_SET_TRUE,
     ATTR_VALUE_ENCRYPTION_USER_PASSWORD_SET_FALSE},
    {ATTR_NAME_ENCRYPTION_FW_LOCKED, 14, ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE, ATTR_VALUE_ENCRYPTION_FW_LOCKED_FALSE},
    {ATTR_NAME_ENCRYPTION_RECOVERY_PARAMS_SET, 16, ATTR_VALUE_ENCRYPTION_RECOVERY_PARAMS_SET_TRUE,
     ATTR_VALUE_ENCRYPTION_RECOVERY_PARAMS_SET_FALSE},
    {ATTR_NAME_ENCRYPTION_LOCAL_KEK_SET, 17, ATTR_VALUE_ENCRYPTION_LOCAL_KEK_SET_TRUE,
     ATTR_VALUE_ENCRYPTION_LOCAL_KEK_SET_FALSE},
    {ATTR_NAME_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD, 18,
     ATTR_VALUE_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD_TRUE,
     ATTR_VALUE_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD_FALSE},
    {ATTR_NAME_ENCRYPTION_MIXED_VOLUMES_ENABLED, 19, ATTR_VALUE_ENCRYPTION_MIXED_VOLUMES_ENABLED_TRUE,
     ATTR_VALUE_ENCRYPTION_MIXED_VOLUMES_ENABLED_FALSE},
};
constexpr FlagAttribute kStatusFlagsAfterReason[] = {
    // Inverted: the bit says that volume creation is disabled.
    {ATTR_NAME_ENCRYPTION_VOLUME_CREATION_ENABLED, 24, ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_FALSE,
     ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_TRUE},
    {ATTR_NAME_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED, 25, ATTR_VALUE_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED_TRUE,
     ATTR_VALUE_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED_FALSE},
    {ATTR_NAME_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH, 26, ATTR_VALUE_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH_TRUE,
     ATTR_VALUE_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH_FALSE},
    {ATTR_NAME_ENCRYPTION_REMOTE_KEK_SET, 27, ATTR_VALUE_ENCRYPTION_REMOTE_KEK_SET_TRUE,
     ATTR_VALUE_ENCRYPTION_REMOTE_KEK_SET_FALSE},
    {ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED, 28,
     ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED_TRUE,
     ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED_FALSE},
};

// Indexed by the reason nibble; values 5 to 15 map to UNKNOWN.
constexpr const char* kReasonRtf[] = {
    ATTR_VALUE_ENCRYPTION_REASON_RTF_NOT_ME,           ATTR_VALUE_ENCRYPTION_REASON_RTF_CORRUPT_CSP_NVRAM,
    ATTR_VALUE_ENCRYPTION_REASON_RTF_SRAM_POWER_LOST,  ATTR_VALUE_ENCRYPTION_REASON_RTF_CACHE_MODULE_CHANGED,
    ATTR_VALUE_ENCRYPTION_REASON_RTF_ZMR_MODE,
};

void setFlag(const Core::DevicePtr& controller, const FlagAttribute& flag, uint64_t bits)
{
    controller->setAttribute(AttributePair(flag.name, ((bits >> flag.bit) & 1u) != 0 ? flag.whenSet : flag.whenClear));
}

template <std::size_t N>
void setFlags(const Core::DevicePtr& controller, const FlagAttribute (&flags)[N], uint64_t bits)
{
    for (const FlagAttribute& flag : flags) {
        setFlag(controller, flag, bits);
    }
}

// The capability bits in the feature page's order; none when the field lies
// beyond the reply (or there is no feature page while the controller has
// feature pages).
std::optional<uint64_t> capabilityBits(ReplyBytes identify, ReplyBytes featurePages, bool hasFeaturePages)
{
    // On the feature-page path, a missing page gives no bits. A page whose two-byte length at
    // offset 2 is zero, or lies beyond the reply, gives 0, which marks encryption unsupported.
    if (hasFeaturePages) {
        const std::optional<std::size_t> page =
            Schema::FindFeaturePage(featurePages, ENCRYPTION_FEATURE_PAGE, ENCRYPTION_FEATURE_SUBPAGE);
        if (!page) {
            return std::nullopt;
        }
        if (replyField(featurePages, *page + 2, 2).value_or(0) == 0) {
            return 0;
        }
        // Data byte 0 must lie inside the pages' declared length too.
        if (replyField(featurePages, 2, 2).value_or(0) <= *page + 4) {
            return std::nullopt;
        }
        return replyField(featurePages, *page + 4, 1);
    }
    const std::optional<uint64_t> byte = replyField(identify, IDENTIFY_CAPABILITIES, 1);
    if (!byte) {
        return std::nullopt;
    }
    // Repacks the scattered identify bits into the feature page's order, so the caller handles
    // both sources alike.
    uint64_t bits = 0;
    for (unsigned i = 0; i < sizeof(kIdentifyBit) / sizeof(kIdentifyBit[0]); ++i) {
        bits |= ((*byte >> kIdentifyBit[i]) & 1u) << i;
    }
    return bits;
}

void publishMode(const Core::DevicePtr& controller, ReplyBytes identify)
{
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_MODE));
    const std::optional<uint64_t> flags = replyField(identify, IDENTIFY_EXTENDED_FLAGS_2, 4);
    if (!flags) {
        return;
    }
    static constexpr const char* kModes[] = {ATTR_VALUE_ENCRYPTION_MODE_BYPASS,
                                              ATTR_VALUE_ENCRYPTION_MODE_ALTERNATING_BYPASS,
                                              ATTR_VALUE_ENCRYPTION_MODE_NO_BYPASS};
    // The low two bits select the mode; the value 3 leaves the mode attribute absent.
    const uint64_t mode = *flags & 3u;
    if (mode < 3) {
        controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_MODE, kModes[mode]));
    }
}

void publishStatusFlags(const Core::DevicePtr& controller, uint64_t flags)
{
    setFlags(controller, kStatusFlagsBeforeReason, flags);
    // Bits 20 to 23 give the reason. For example, flags 0x00300000 give reason 3,
    // CACHE_MODULE_CHANGED.
    const uint64_t reason = (flags >> 20) & 0xFu;
    controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_REASON_RTF,
                                           reason < sizeof(kReasonRtf) / sizeof(kReasonRtf[0])
                                               ? kReasonRtf[reason]
                                               : ATTR_VALUE_ENCRYPTION_REASON_RTF_UNKNOWN));
    setFlags(controller, kStatusFlagsAfterReason, flags);
}

// One-button mode: the recovery question equals the marker. A controller set
// up that way must have encryption on in standalone mode with a local key
// and neither a boot password nor a firmware lock; the boot password is the
// one the previous pass read (its page comes later in this one).
void publishOneButtonMode(const Core::DevicePtr& controller, uint64_t flags, Core::OperationReturn& pageResult)
{
    // Set to false before any test, so missing status flags or an unread recovery page still leave
    // a definite false.
    controller->setAttribute(
        AttributePair(ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE));
    // The setup error is only ever set to TRUE below; in every other case it stays removed.
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR));
    if ((flags & STATUS_RECOVERY_PARAMS_SET) == 0) {
        return;
    }
    // This read shares pageResult with the pages read after it, so a failure here carries into
    // them.
    const EncryptionPageRead<SetEncryptionRecoveryParamsTrait, 3> recovery(controller, pageResult);
    if (!recovery.received()) {
        return;
    }
    // An exact string match against the whole marker; any other question, including an empty one,
    // means false.
    const bool oneButton = recovery.text() == ReadArrayControllerInfo::encryptionOneButtonMarker();
    controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE,
                                           oneButton ? ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE
                                                     : ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE));
    const bool setupError = !controller->isAttributeTrue(ATTR_NAME_ENCRYPTION_ENABLED) ||
                            !controller->isAttributeTrue(ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED) ||
                            !controller->isAttributeTrue(ATTR_NAME_ENCRYPTION_LOCAL_KEK_SET) ||
                            controller->isAttributeTrue(ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET) ||
                            controller->isAttributeTrue(ATTR_NAME_ENCRYPTION_FW_LOCKED);
    if (setupError) {
        controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR,
                                               ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE));
    }
}

void publishRecoveryQuestion(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
{
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION));
    // The recovery page is read again here, after all other pages, with the same shared result.
    const EncryptionPageRead<SetEncryptionRecoveryParamsTrait, 3> recovery(controller, pageResult);
    if (!recovery.received()) {
        return;
    }
    const std::string question = recovery.text();
    // An empty question leaves the attribute absent.
    if (!question.empty()) {
        controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION, question));
    }
}

} // namespace

const std::string& ReadArrayControllerInfo::encryptionOneButtonMarker()
{
    // Ten times the 25-character block and a 5-character end: 255 characters.
    static const std::string marker = [] {
        std::string text;
        for (int i = 0; i < 10; ++i) {
            text += "VelaOneButtonEncryption::";
        }
        return text + "SETUP";
    }();
    return marker;
}

void ReadArrayControllerInfo::publishEncryptionStatus(Core::DevicePtr controller, ReplyBytes identify,
                                                      ReplyBytes featurePages, bool hasFeaturePages)
{
    // When no capability bits can be read, the controller's encryption attributes are left
    // untouched.
    const std::optional<uint64_t> capabilities = capabilityBits(identify, featurePages, hasFeaturePages);
    if (!capabilities) {
        return;
    }
    setFlag(controller, kCapabilities[CAPABILITY_SUPPORTED], *capabilities);
    // An unsupported controller gets only the supported flag, set to false.
    if (((*capabilities >> CAPABILITY_SUPPORTED) & 1u) == 0) {
        return;
    }
    // Capabilities 1 to 5 come from either source.
    for (unsigned i = CAPABILITY_SUPPORTED + 1; i < CAPABILITY_FEATURE_BREAKOUT; ++i) {
        setFlag(controller, kCapabilities[i], *capabilities);
    }
    // Feature breakout counts only on the feature-page path, so identify-only controllers never
    // get the per-feature page.
    const bool featureBreakout = hasFeaturePages && ((*capabilities >> CAPABILITY_FEATURE_BREAKOUT) & 1u) != 0;
    if (hasFeaturePages) {
        setFlag(controller, kCapabilities[CAPABILITY_FEATURE_BREAKOUT], *capabilities);
    }
    // Always false for this controller type once encryption is supported.
    controller->setAttribute(AttributePair(ATTR_NAME_HBA_ENCRYPTION_SUPPORTED, ATTR_VALUE_HBA_ENCRYPTION_SUPPORTED_FALSE));
    publishMode(controller, identify);

    const std::optional<uint64_t> statusFlags = replyField(identify, IDENTIFY_STATUS_FLAGS, 4);
    if (statusFlags) {
        publishStatusFlags(controller, *statusFlags);
    }
    // Missing status flags act as all zero: standalone off and one-button checks skipped. The flag
    // attributes themselves stay as they were.
    const uint64_t flags = statusFlags.value_or(0);

    // A single result is threaded through the one-button check, the encryption pages and the
    // recovery question, in that order.
    Core::OperationReturn pageResult(ATTR_VALUE_STATUS_SUCCESS);
    publishOneButtonMode(controller, flags, pageResult);
    // Standalone comes from the raw bit rather than the attribute, so it holds even when the
    // status flags are missing, where it is false.
    publishEncryptionPages(controller, pageResult, (flags & STATUS_STANDALONE) != 0, featureBreakout);
    publishRecoveryQuestion(controller, pageResult);
}

} // namespace Operations
