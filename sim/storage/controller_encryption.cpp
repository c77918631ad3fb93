/*
 * Carries a controller's encryption description between the saved JSON and three replies: bits of
 * the controller identify record, an 8-byte feature page that SenseFeaturePages appends, and the
 * sense-encryption read, whose target picks the block of fields returned. LoadEncryption and
 * SaveEncryption use the same keys, so a saved description loads back with the same values. A node
 * without an encryption description answers the identify and the page from a default-constructed
 * one, but its sense-encryption read is refused.
 */
#include "sim/storage/controller_encryption.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/description.h"

#include <array>

namespace sim::storage {

using namespace sense;

namespace {

constexpr uint8_t kEncryptionSupported = 0x01;
constexpr uint8_t kFeatureBreakout = 0x40;
constexpr size_t kPageLength = 512;

} // namespace

// No encryption object gives no encryption, which SenseEncryption refuses and SenseFeaturePages
// leaves out.
std::optional<EncryptionDescription> LoadEncryption(const std::optional<JsonReader>& reader)
{
    if (!reader) return std::nullopt;
    const JsonReader& r = *reader;
    EncryptionDescription e;
    e.capabilities = static_cast<uint8_t>(r.Unsigned("capabilities", 0x7F, 0));
    e.statusFlags = r.Get<uint32_t>("status_flags", 0);
    e.mode = static_cast<uint8_t>(r.Unsigned("mode", 3, 3));
    e.recoveryQuestion = r.Text("recovery_question", "");
    // A question of 512 characters or more is refused, so it fits the 512-byte reply of target 3
    // with at least one zero byte after it.
    if (e.recoveryQuestion.size() >= kPageLength) r.Fail("recovery_question", "expected at most 511 characters");
    // Each sub-object is optional; when one is absent, its fields keep their default-constructed
    // values.
    if (const auto cache = r.OptionalObject("local_key_cache")) {
        e.keyCacheFlags = cache->Get<uint32_t>("flags", 0);
        e.keyCacheRetryAttempts = cache->Get<uint16_t>("retry_attempts", 0);
        e.keyCacheRetryInterval = cache->Get<uint16_t>("retry_interval", 0);
        e.keyCachePersistent = cache->Bool("persistent", false);
        cache->Finish();
    }
    e.bootPasswordStatus = r.Get<uint16_t>("boot_password_status", 0);
    if (const auto password = r.OptionalObject("password_status")) {
        e.passwordStatusValid = password->Get<uint32_t>("valid", 0);
        e.cryptoAttempts = password->Get<uint32_t>("crypto_attempts", 0);
        e.cryptoLockoutSeconds = password->Get<uint32_t>("crypto_lockout_seconds", 0);
        e.userAttempts = password->Get<uint32_t>("user_attempts", 0);
        e.userLockoutSeconds = password->Get<uint32_t>("user_lockout_seconds", 0);
        password->Finish();
    }
    if (const auto manager = r.OptionalObject("key_manager")) {
        e.keyRetrieval = manager->Get<uint8_t>("retrieval", 0);
        e.keyManagerConnection = manager->Get<uint8_t>("connection", 0);
        manager->Finish();
    }
    if (const auto boot = r.OptionalObject("boot_status")) {
        e.bootStatusCode = boot->Get<uint32_t>("code", 0);
        e.drivesDisabled = boot->Get<uint8_t>("disabled", 0);
        boot->Finish();
    }
    if (const auto kek = r.OptionalObject("initial_kek")) {
        e.initialKek = kek->Get<uint8_t>("ikek", 0);
        e.initialKekReset = kek->Get<uint8_t>("reset", 0);
        e.initialControllerKey = kek->Get<uint8_t>("controller_key", 0);
        kek->Finish();
    }
    e.featuresEnabled = r.Get<uint32_t>("features_enabled", 0);
    r.Finish();
    return e;
}

nlohmann::json SaveEncryption(const EncryptionDescription& e)
{
    // Sub-objects are written even when their fields are zero, so the saved form holds every key
    // LoadEncryption reads.
    return {
        {"capabilities", e.capabilities},
        {"status_flags", e.statusFlags},
        {"mode", e.mode},
        {"recovery_question", e.recoveryQuestion},
        {"local_key_cache",
         {{"flags", e.keyCacheFlags},
          {"retry_attempts", e.keyCacheRetryAttempts},
          {"retry_interval", e.keyCacheRetryInterval},
          {"persistent", e.keyCachePersistent}}},
        {"boot_password_status", e.bootPasswordStatus},
        {"password_status",
         {{"valid", e.passwordStatusValid},
          {"crypto_attempts", e.cryptoAttempts},
          {"crypto_lockout_seconds", e.cryptoLockoutSeconds},
          {"user_attempts", e.userAttempts},
          {"user_lockout_seconds", e.userLockoutSeconds}}},
        {"key_manager", {{"retrieval", e.keyRetrieval}, {"connection", e.keyManagerConnection}}},
        {"boot_status", {{"code", e.bootStatusCode}, {"disabled", e.drivesDisabled}}},
        {"initial_kek",
         {{"ikek", e.initialKek}, {"reset", e.initialKekReset}, {"controller_key", e.initialControllerKey}}},
        {"features_enabled", e.featuresEnabled},
    };
}

void FillEncryptionIdentify(const NodeDescription& node, const wire::Bytes& identify)
{
    const EncryptionDescription e = node.encryption.value_or(EncryptionDescription{});
    // The identify byte holds the first six capabilities at bits 0, 2, 3, 4, 5, 6.
    const uint8_t capabilities = static_cast<uint8_t>((e.capabilities & 0x01) | ((e.capabilities & 0x3E) << 1));
    identify.SetU8(126, capabilities);
    identify.SetLe32(282, e.statusFlags);
    // Only the low two bits at offset 286 are replaced by the mode; whatever else the record holds
    // in that word is kept.
    identify.SetLe32(286, (identify.Le32(286) & ~3u) | e.mode);
}

std::vector<uint8_t> EncryptionFeaturePage(const NodeDescription& node)
{
    const EncryptionDescription e = node.encryption.value_or(EncryptionDescription{});
    std::vector<uint8_t> page(8, 0);
    const wire::Bytes p(page.data(), page.size());
    // The page is page 7 sub-page 1, with a length of 4 counting the bytes after the 4-byte page
    // header, then the capabilities byte unmapped; bytes 5 to 7 stay zero.
    p.SetU8(0, 7);
    p.SetU8(1, 1);
    p.SetLe16(2, 4);
    p.SetU8(4, e.capabilities);
    return page;
}

void SenseEncryption(ControllerModel& self, ScsiExchange& x)
{
    const std::optional<EncryptionDescription>& described = self.Node().encryption;
    // Refused unless the description exists and sets capability bit 0.
    if (x.Opcode() != 0x26 || !described || (described->capabilities & kEncryptionSupported) == 0) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const EncryptionDescription& e = *described;
    std::array<uint8_t, kPageLength> reply{};
    const wire::Bytes r(reply.data(), reply.size());
    // The BMIC target picks the block; targets with no case, and target 13 without capability bit
    // 6, are refused.
    switch (BmicTarget(x)) {
    case 1:
        r.SetLe32(0, e.keyCacheFlags);
        r.SetLe16(8, e.keyCacheRetryAttempts);
        r.SetLe16(14, e.keyCacheRetryInterval);
        // Persistent caching reads as 2 in the word at offset 16, otherwise 0.
        r.SetLe32(16, e.keyCachePersistent ? 2u : 0u);
        break;
    case 3:
        // Writes exactly the question's length; the zeroed rest of the reply terminates it.
        r.SetText(0, e.recoveryQuestion, e.recoveryQuestion.size(), '\0');
        break;
    case 6:
        r.SetLe16(0, e.bootPasswordStatus);
        break;
    case 7:
        r.SetU8(0, e.initialKek);
        r.SetU8(1, e.initialKekReset);
        r.SetU8(2, e.initialControllerKey);
        break;
    case 8:
        r.SetLe32(0, e.bootStatusCode);
        r.SetU8(4, e.drivesDisabled);
        break;
    case 9:
        r.SetLe32(0, e.passwordStatusValid);
        r.SetLe32(4, e.cryptoAttempts);
        r.SetLe32(8, e.cryptoLockoutSeconds);
        r.SetLe32(12, e.userAttempts);
        r.SetLe32(16, e.userLockoutSeconds);
        break;
    case 10:
        r.SetU8(0, e.keyRetrieval);
        r.SetU8(1, e.keyManagerConnection);
        break;
    case 13:
        if ((e.capabilities & kFeatureBreakout) == 0) {
            x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
            return;
        }
        // Offset 4 carries the enabled features; bytes 0 to 3 stay zero.
        r.SetLe32(4, e.featuresEnabled);
        break;
    default:
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // Passes the big-endian length in CDB bytes 7-8 as Reply's limit, where the other handlers
    // pass the data buffer's size.
    x.Reply(reply.data(), reply.size(), x.cdb.Be16(7));
}

} // namespace sim::storage
