// The encryption pages behind the status flags: local key cache (1), boot
// password (6), password lockout (9), key manager (10), logical drives
// disabled at boot (8), initial key-encryption key (7) and the features
// enabled (13), read in that order. Each step erases the attributes it owns
// before it reads, so a page that is skipped or fails leaves them absent.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerInfo/encryptionPageRead.h"

#include <optional>

namespace Operations {

namespace {

using Core::AttributePair;

// The array position of an entry is its bit number when set through setFromBits.
struct FlagAttribute {
    const char* name;
    const char* whenSet;
    const char* whenClear;
};

template <std::size_t N>
void removeAll(const Core::DevicePtr& controller, const FlagAttribute (&flags)[N])
{
    for (const FlagAttribute& flag : flags) {
        // constantText wraps the name for removal; every entry of the table is erased, whether or
        // not it is present.
        controller->removeAttribute(constantText(flag.name));
    }
}

// Flag i of the table from bit i of bits.
template <std::size_t N>
void setFromBits(const Core::DevicePtr& controller, const FlagAttribute (&flags)[N], uint64_t bits)
{
    // Every entry gets a value, set or clear, so a table filled this way has no gaps. The table
    // must stay under 64 entries for the shift to be defined. For example, bits 0b101 on
    // kBootPassword mark the password set, not locked, with a suspended password.
    for (std::size_t i = 0; i < N; ++i) {
        controller->setAttribute(
            AttributePair(flags[i].name, ((bits >> i) & 1u) != 0 ? flags[i].whenSet : flags[i].whenClear));
    }
}

void setCode(const Core::DevicePtr& controller, const char* name, std::optional<uint64_t> code,
             std::initializer_list<const char*> values)
{
    // The code indexes the value list directly. A missing field, or a code past the end of the
    // list, leaves the attribute as the caller left it.
    if (code && *code < values.size()) {
        controller->setAttribute(AttributePair(name, values.begin()[*code]));
    }
}

// Only the persistence attribute is erased up front. The support flag and the retry attempts and
// interval are not, so they keep earlier values when the page yields no flags.
void readLocalKeyCache(const Core::DevicePtr& controller, Core::OperationReturn& pageResult, bool standalone)
{
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT));
    const EncryptionPageRead<SenseEncryptionLocalKEKCacheAttributesTrait, 1> page(controller, pageResult);
    // Bit 0 of this dword says the cache is supported. Bits 1 and 2 gate whether the retry
    // attempts and the retry interval are published.
    const std::optional<uint64_t> flags = page.field(0, 4);
    if (!flags) {
        return;
    }
    const bool supported = (*flags & 1u) != 0;
    controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED,
                                           supported ? ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED_TRUE
                                                     : ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED_FALSE));
    if (!supported) {
        return;
    }
    // Persistence is published only outside standalone mode, from bit 1 of the dword at offset 16.
    if (!standalone) {
        if (const std::optional<uint64_t> persistent = page.field(16, 4)) {
            controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT,
                                                   (*persistent & 2u) != 0
                                                       ? ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT_TRUE
                                                       : ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT_FALSE));
        }
    }
    // Both retry fields are read regardless of the flags, but each is set only when its flag bit
    // is on and the field exists in the reply.
    const std::optional<uint64_t> attempts = page.field(8, 2);
    if ((*flags & 2u) != 0 && attempts) {
        controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_ATTEMPTS,
                                               static_cast<unsigned short>(*attempts)));
    }
    const std::optional<uint64_t> interval = page.field(14, 2);
    if ((*flags & 4u) != 0 && interval) {
        controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_INTERVAL,
                                               static_cast<unsigned short>(*interval)));
    }
}

constexpr FlagAttribute kBootPassword[] = {
    {ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, ATTR_VALUE_ENCRYPTION_BOOT_PASSWORD_SET_TRUE,
     ATTR_VALUE_ENCRYPTION_BOOT_PASSWORD_SET_FALSE},
    {ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED, ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE,
     ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_FALSE},
    {ATTR_NAME_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD, ATTR_VALUE_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD_TRUE,
     ATTR_VALUE_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD_FALSE},
};

void readBootPassword(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
{
    removeAll(controller, kBootPassword);
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS));
    const EncryptionPageRead<SenseEncryptionBootPasswordStatusTrait, 6> page(controller, pageResult);
    // Bits 0 to 2 map, in order, to the set, locked and suspended entries of kBootPassword. The
    // unlock attempts come from the bits above 11 of this two-byte word. For example, 0x3001 means
    // password set, not locked, not suspended, with 3 attempts.
    const std::optional<uint64_t> status = page.field(0, 2);
    if (!status) {
        return;
    }
    setFromBits(controller, kBootPassword, *status);
    controller->setAttribute(AttributePair(ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS,
                                           static_cast<unsigned short>(*status >> 12)));
}

void readPasswordStatus(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
{
    // In the order they are set, with their offsets.
    static constexpr struct {
        const char* name;
        std::size_t offset;
    } kCounters[] = {
        {ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_CRYPTO, 4},
        {ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_USER, 12},
        {ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_CRYPTO, 8},
        {ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_USER, 16},
    };
    // Erased before the read, so a failed or empty page leaves all four counters absent.
    for (const auto& counter : kCounters) {
        controller->removeAttribute(constantText(counter.name));
    }
    const EncryptionPageRead<SenseEncryptionPasswordStatusTrait, 9> page(controller, pageResult);
    // A zero or missing first dword means the counters are not reported; they stay erased.
    if (page.field(0, 4).value_or(0) == 0) {
        return;
    }
    for (const auto& counter : kCounters) {
        // Each counter is set on its own, so one lying beyond the reply stays absent while the
        // others are still published.
        if (const std::optional<uint64_t> value = page.field(counter.offset, 4)) {
            controller->setAttribute(AttributePair(counter.name, static_cast<unsigned int>(*value)));
        }
    }
}

void readKeyManager(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
{
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS));
    controller->removeAttribute(constantText(ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS));
    const EncryptionPageRead<SenseEncryptionKeyManagerStatusTrait, 10> page(controller, pageResult);
    const std::optional<uint64_t> retrieval = page.field(0, 1);
    setCode(controller, ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS, retrieval,
            {ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_NOT_NEEDED,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_NEEDED,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_REQUESTED,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_VALID});
    // Comparing the optional with 3u is false when the field is missing. Connection status is
    // therefore read only when the retrieval code is 3, the fourth entry in the list above.
    if (retrieval != 3u) {
        return;
    }
    setCode(controller, ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS, page.field(1, 1),
            {ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_CONFIGURED,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_OK,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_ONE_CONNECTION,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_NO_CONNECTION,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_REDUNDANT_OK,
             ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_REDUNDANT_NO_CONNECTION});
}

constexpr FlagAttribute kDrivesDisabled[] = {
    {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR_TRUE,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR_FALSE},
    {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_QALP,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_QALP_TRUE,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_QALP_FALSE},
    {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT, ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT_TRUE,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT_FALSE},
    {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD_TRUE,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD_FALSE},
    {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH, ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH_TRUE,
     ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH_FALSE},
};

void readBootStatus(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
{
    removeAll(controller, kDrivesDisabled);
    const EncryptionPageRead<SenseEncryptionBootStatusTrait, 8> page(controller, pageResult);
    // Disable reasons are read only when the first dword is exactly 1; a missing field also
    // returns here.
    if (page.field(0, 4) != 1u) {
        return;
    }
    if (const std::optional<uint64_t> reasons = page.field(4, 1)) {
        // The low five bits of the byte at offset 4 fill kDrivesDisabled in table order; higher
        // bits are ignored.
        setFromBits(controller, kDrivesDisabled, *reasons);
    }
}

void readInitialKek(const Core::DevicePtr& controller, Core::OperationReturn& pageResult)
{
    static constexpr const char* kFields[] = {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK,
                                              ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_RESET,
                                              ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_CONTROLLER_KEY};
    static constexpr const char* kCodes[] = {
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NOT_APPLICABLE,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NEEDED_BUT_NOT_REQUESTED,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_REQUESTED,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_OBTAINED,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NOT_FOUND,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_CONNECTION_ERROR,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_MISMATCH,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_NEEDS_VERIFY,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_VERIFY_IN_PROGRESS,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_VERIFY_FAILED,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_NEEDS_CHECK_REPLICATION,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_CHECK_REPLICATION,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_FAILED_REPLICATION,
        ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_BEING_IMPORTED,
    };
    for (const char* name : kFields) {
        controller->removeAttribute(constantText(name));
    }
    // Only while encryption is on and not in standalone mode (both set from
    // the status flags earlier in this pass).
    if (!controller->isAttributeTrue(ATTR_NAME_ENCRYPTION_ENABLED) ||
        !controller->isAttributeFalse(ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED)) {
        return;
    }
    const EncryptionPageRead<SenseEncryptionIKEKStatusTrait, 7> page(controller, pageResult);
    // Field i is the one-byte code at offset i, for the three fields in table order.
    for (std::size_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); ++i) {
        if (const std::optional<uint64_t> code = page.field(i, 1)) {
            controller->setAttribute(AttributePair(
                kFields[i], *code < sizeof(kCodes) / sizeof(kCodes[0]) ? kCodes[*code]
                                                                        : ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_UNKNOWN));
        }
    }
}

#define FEATURE(X)                                                                                                    \
    {ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_##X, ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_##X##_TRUE,                      \
     ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_##X##_FALSE}
// 24 entries; entry i reads bit i of the enabled dword or of the all-ones mask.
constexpr FlagAttribute kFeatures[] = {
    FEATURE(CONFIGURABLE_USER_ROLES), FEATURE(PASSWORD_RECOVERY_USER_ROLE), FEATURE(USERS),
    FEATURE(FIRMWARE_LOCK),           FEATURE(ENCRYPTION_DISABLE),          FEATURE(ALLOW_PLAINTEXT_VOLUMES),
    FEATURE(REMOTE_MODE),             FEATURE(LOCAL_MODE),                  FEATURE(LOCAL_EXPRESS),
    FEATURE(DESTRUCTIVE_ENCODE),      FEATURE(ENCODE),                      FEATURE(DATA_REKEY),
    FEATURE(DRIVE_REKEY),             FEATURE(MASTER_KEY_REKEY),            FEATURE(VOLATILE_KEYS),
    FEATURE(LOCAL_KEY_CACHE),         FEATURE(BOOT_PASSWORD),               FEATURE(BOOT_TIME_REMOTE_AUTH),
    FEATURE(CRYPTO_ERASE),            FEATURE(IMPORT_FOREIGN_KEYS),         FEATURE(PAUSE_RESUME_BOOT_PASSWORD),
    FEATURE(KEY_MANAGER_CONVERSION),  FEATURE(RETURN_TO_FACTORY),           FEATURE(DISABLE_ENCRYPTION_ON_UNIT),
};
#undef FEATURE

// Without the feature breakout every feature counts as enabled. After an
// earlier page failed this step is skipped like every later page: the
// features stay erased.
void readFeatures(const Core::DevicePtr& controller, Core::OperationReturn& pageResult, bool featureBreakout)
{
    removeAll(controller, kFeatures);
    if (!pageResult.isSuccess()) {
        return;
    }
    if (!featureBreakout) {
        // All 64 bits are set, so every entry gets its TRUE value.
        setFromBits(controller, kFeatures, ~uint64_t{0});
        return;
    }
    const EncryptionPageRead<SenseEncryptionFeaturesAttributesTrait, 13> page(controller, pageResult);
    // The enabled features are the dword at offset 4; if it is missing, all features stay erased.
    if (const std::optional<uint64_t> enabled = page.field(4, 4)) {
        setFromBits(controller, kFeatures, *enabled);
    }
}

} // namespace

// The order is required. The initial-key step reads the enabled and standalone attributes set
// before this call. pageResult is shared, so a failure in one step carries into every step after
// it. The features step tests that result directly.
void ReadArrayControllerInfo::publishEncryptionPages(Core::DevicePtr controller, Core::OperationReturn& pageResult,
                                                     bool standalone, bool featureBreakout)
{
    readLocalKeyCache(controller, pageResult, standalone);
    readBootPassword(controller, pageResult);
    readPasswordStatus(controller, pageResult);
    readKeyManager(controller, pageResult);
    readBootStatus(controller, pageResult);
    readInitialKek(controller, pageResult);
    readFeatures(controller, pageResult, featureBreakout);
}

} // namespace Operations
