// Controller encryption: capabilities from the feature page or the identify
// reply, mode and status flags, the one-button check, the key and password
// pages read from the simulated controller with their gates and the skip
// after a failed page, and the recovery question, which never reaches a
// trace or a debug dump.
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/visitorDebugXML.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Operations::ReadArrayControllerInfo;
using Bytes = std::vector<unsigned char>;
using Expected = std::map<std::string, std::optional<std::string>>;

// Bits of the status word that identifyReply writes at offset 282; rows combine them with | and
// use raw values where no name is given.
constexpr uint32_t ENABLED = 1u << 0;
constexpr uint32_t STANDALONE = 1u << 2;
constexpr uint32_t RECOVERY_PARAMS = 1u << 16;
constexpr uint32_t LOCAL_KEK = 1u << 17;

// Writes the low width bytes of value little-endian from offset, so putLe(b, 2, 0x0102, 2) sets
// b[2] to 0x02 and b[3] to 0x01; higher bytes of value are dropped.
void putLe(Bytes& bytes, std::size_t offset, uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A 1024-byte zero reply with the capability byte at 126, the 32-bit status word at 282 and the
// 32-bit mode word at 286.
Bytes identifyReply(uint8_t capabilities, uint32_t statusFlags, uint32_t mode = 0)
{
    Bytes identify(1024, 0);
    identify[126] = capabilities;
    putLe(identify, 282, statusFlags, 4);
    putLe(identify, 286, mode, 4);
    return identify;
}

// Sense feature pages: an unrelated page 2/1, then page 7/1 with one data
// byte when encryption is given (a length of 0 when the byte is negative).
Bytes featurePages(std::optional<int> encryption)
{
    // Entries begin at offset 4, after a header whose bytes 2 and 3 hold the end offset; each
    // entry is a two-byte id, a two-byte length and its data.
    Bytes pages(512, 0);
    std::size_t at = 4;
    pages[at] = 2;
    pages[at + 1] = 1;
    // The first page declares two data bytes, left zero, so at moves past a four-byte entry head
    // plus those two bytes.
    putLe(pages, at + 2, 2, 2);
    at += 6;
    if (encryption) {
        pages[at] = 7;
        pages[at + 1] = 1;
        // A negative value writes an entry head whose length stays 0, with no data byte.
        if (*encryption >= 0) {
            putLe(pages, at + 2, 1, 2);
            pages[at + 4] = static_cast<unsigned char>(*encryption);
            at += 5;
        } else {
            at += 4;
        }
    }
    // The declared length is the end offset counted from byte 0: 10 without the encryption page,
    // 14 with an empty one and 15 with its data byte.
    putLe(pages, 2, at, 2);
    return pages;
}

// Fixture around the simulated machine: a test configures ctrl0 with useEncryption, builds
// controller_, calls publish, then reads back controller_'s attributes and the pages that were
// sent.
class ControllerEncryption : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        // Turns the library's read cache off for the whole test before any controller exists.
        Core::SysMod::SetReadCacheOn(false);
        newController();
    }
    // A controller without attributes, on the built-in controller's route.
    void newController()
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        // Each call replaces controller_, so the attributes an earlier row or pass set are gone;
        // the tests that publish twice on purpose skip this call between the passes.
        controller_ = Core::DevicePtr(
            new Schema::ArrayController(Core::SysMod::FormatTransportAddress(fields), 0, 64, 256, "C"));
    }
    void TearDown() override
    {
        // Drops every trace stream, including the string stream the recovery-question test adds,
        // so no capture outlives its test.
        Common::Trace::removeStreams();
        simtest::MachineTest::TearDown();
    }

    // The built-in controller with the given encryption and faults.
    static void useEncryption(const nlohmann::json& encryption, const nlohmann::json& faults = nlohmann::json::array())
    {
        // The overlay sets one adapter, ctrl0, with the given encryption JSON; faults are attached
        // only when some are given, and the default is an empty array.
        nlohmann::json overlay = {{"storage", {{"adapters", {{{"id", "ctrl0"}, {"encryption", encryption}}}}}}};
        if (!faults.empty()) {
            overlay["faults"] = faults;
        }
        UseOverlay(overlay);
    }
    // The (count + 1)-th encryption read fails with CHECK CONDITION.
    static nlohmann::json failingRead(unsigned passing)
    {
        // Fault on ctrl0 for BMIC 0x1E commands, starting at index passing and lasting one
        // command, answered with CHECK CONDITION and these sense bytes; with passing 2 the first
        // two encryption reads succeed and the third fails.
        return {{{"device", "ctrl0"},
                 {"bmic", 0x1E},
                 {"start", passing},
                 {"count", 1},
                 {"check_condition", {{"key", 5}, {"asc", 0x24}, {"ascq", 0}}}}};
    }

    // The encryption pages the controller was asked for, in order.
    static std::vector<uint32_t> pagesSent()
    {
        std::vector<uint32_t> pages;
        // Walks each command the simulated ctrl0 received, in the order received.
        for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
            const Bytes& cdb = record.bytes;
            // Keeps SCSI commands of at least 10 bytes whose byte 0 is 0x26 and byte 6 is 0x1E,
            // then reads the page number big-endian from bytes 2 to 5, so 00 00 00 0A gives 10.
            if (record.kind == "scsi" && cdb.size() >= 10 && cdb[0] == 0x26 && cdb[6] == 0x1E) {
                pages.push_back(uint32_t{cdb[2]} << 24 | uint32_t{cdb[3]} << 16 | uint32_t{cdb[4]} << 8 | cdb[5]);
            }
        }
        return pages;
    }

    void publish(const Bytes& identify, std::optional<Bytes> pages = std::nullopt)
    {
        // Without pages an empty buffer is passed with a false flag, and the rows then show
        // capabilities taken from the identify byte instead.
        const Bytes none;
        ReadArrayControllerInfo::publishEncryptionStatus(controller_, identify, pages ? *pages : none,
                                                         pages.has_value());
    }

    // Checks only the names listed: a value must match as a string, nullopt means the attribute
    // must be absent, and each failure message names the attribute.
    void expectAttributes(const Expected& expected) const
    {
        for (const auto& [name, value] : expected) {
            if (value) {
                EXPECT_EQ(controller_->getAttributeString(name), *value) << name;
            } else {
                EXPECT_FALSE(controller_->hasAttribute(name)) << name;
            }
        }
    }

    // The device that publish writes to and expectAttributes reads; newController replaces it.
    Core::DevicePtr controller_;
};

// Without a configured encryption the built-in controller refuses every
// page, so these rows look only at what the capability source decides.
TEST_F(ControllerEncryption, CapabilitiesComeFromThePageOrTheIdentifyByte)
{
    struct Row {
        const char* what;
        uint8_t identifyByte;
        std::optional<Bytes> pages;
        std::optional<std::size_t> added; // attributes the pass adds, when it sends nothing
        Expected expected;
    };
    // Pages without 7/1 and a zero-filled buffer add nothing; a 7/1 page of length 0 and identify
    // byte 0x02 each add one attribute, supported false; identify byte 0x41 and page byte 0x7F
    // publish supported true with sub-features, and the page row, whose identify byte is 0, shows
    // the page deciding and is the only row that publishes the breakout.
    const Row rows[] = {
        {"feature pages without the encryption page", 0x7F, featurePages(std::nullopt), 0, {}},
        {"feature-page read failed (zero-filled)", 0x7F, Bytes(512, 0), 0, {}},
        {"encryption page of length 0", 0x7F, featurePages(-1), 1,
         {{ATTR_NAME_ENCRYPTION_SUPPORTED, ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE}}},
        {"identify byte 0x02", 0x02, std::nullopt, 1,
         {{ATTR_NAME_ENCRYPTION_SUPPORTED, ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE}}},
        {"identify byte 0x41", 0x41, std::nullopt, std::nullopt,
         {{ATTR_NAME_ENCRYPTION_SUPPORTED, ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED,
           ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED,
           ATTR_VALUE_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED_FALSE},
          {ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_SUPPORTED, ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_FALSE},
          {ATTR_NAME_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED, ATTR_VALUE_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED_FALSE},
          {ATTR_NAME_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED, ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_FALSE},
          {ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED, std::nullopt},
          {ATTR_NAME_HBA_ENCRYPTION_SUPPORTED, ATTR_VALUE_HBA_ENCRYPTION_SUPPORTED_FALSE}}},
        {"feature page 0x7F", 0x00, featurePages(0x7F), std::nullopt,
         {{ATTR_NAME_ENCRYPTION_SUPPORTED, ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED,
           ATTR_VALUE_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_GLIMBO_MIXING_SUPPORTED, ATTR_VALUE_ENCRYPTION_GLIMBO_MIXING_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED, ATTR_VALUE_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED, ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED,
           ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED_TRUE},
          {ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED, ATTR_VALUE_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED_TRUE}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from the default machine and a new controller, so before counts only
        // what construction set.
        sim::Machine::UseDefault();
        newController();
        const std::size_t before = controller_->attributeCount();
        publish(identifyReply(row.identifyByte, 0), row.pages);
        // When the row gives a count, the attribute growth must equal it exactly and no encryption
        // page may have been requested.
        if (row.added) {
            EXPECT_EQ(controller_->attributeCount(), before + *row.added);
            EXPECT_TRUE(pagesSent().empty());
        }
        expectAttributes(row.expected);
    }
}

TEST_F(ControllerEncryption, AReplyTooShortForItsFieldsPublishesNothingOfThem)
{
    // A 100-byte reply ends before the capability byte at 126, so not even supported is published.
    publish(Bytes(100, 0xFF));
    EXPECT_FALSE(controller_->hasAttribute(ATTR_NAME_ENCRYPTION_SUPPORTED));

    // The capability byte is there, the status and mode words are not.
    Bytes shortIdentify(200, 0);
    // Byte 126 set to 0x01 reads as supported; the 200-byte reply ends before the status word at
    // 282 and the mode word at 286.
    shortIdentify[126] = 0x01;
    publish(shortIdentify);
    expectAttributes({{ATTR_NAME_ENCRYPTION_SUPPORTED, ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE},
                      {ATTR_NAME_ENCRYPTION_MODE, std::nullopt},
                      {ATTR_NAME_ENCRYPTION_ENABLED, std::nullopt}});

    // A page whose data byte lies past the pages' declared length.
    Bytes pages = featurePages(0x01);
    // The declared end drops from 15 to 14, which leaves the data byte at offset 14 outside it.
    putLe(pages, 2, 14, 2);
    // The publish above set supported to true, so it is removed first; otherwise the check below
    // would see that value.
    controller_->removeAttribute(ATTR_NAME_ENCRYPTION_SUPPORTED);
    // The identify capability byte is 0 here, so only the truncated page could set the attribute.
    publish(identifyReply(0, 0), pages);
    EXPECT_FALSE(controller_->hasAttribute(ATTR_NAME_ENCRYPTION_SUPPORTED));
}

TEST_F(ControllerEncryption, ModeAndStatusFlags)
{
    struct Row {
        uint32_t flags;
        uint32_t mode;
        Expected expected;
    };
    // Mode words 0, 1 and 2 map to bypass, alternating bypass and no bypass, and 3 leaves the mode
    // absent; flags 0x00100000 give the corrupt CSP NVRAM reason, and adding bit 23 (0x00900000)
    // turns the reason to unknown.
    const Row rows[] = {
        {0, 0,
         {{ATTR_NAME_ENCRYPTION_MODE, ATTR_VALUE_ENCRYPTION_MODE_BYPASS},
          {ATTR_NAME_ENCRYPTION_VOLUME_CREATION_ENABLED, ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_TRUE},
          {ATTR_NAME_ENCRYPTION_SELFTEST_STATUS, ATTR_VALUE_ENCRYPTION_SELFTEST_STATUS_PASSED},
          {ATTR_NAME_ENCRYPTION_CSP_NVRAM_STATUS, ATTR_VALUE_ENCRYPTION_CSP_NVRAM_STATUS_PASSED},
          {ATTR_NAME_ENCRYPTION_RTC_SRAM_STATUS, ATTR_VALUE_ENCRYPTION_RTC_SRAM_STATUS_PASSED},
          {ATTR_NAME_ENCRYPTION_REASON_RTF, ATTR_VALUE_ENCRYPTION_REASON_RTF_NOT_ME},
          {ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_FALSE},
          {ATTR_NAME_ENCRYPTION_FW_LOCKED, ATTR_VALUE_ENCRYPTION_FW_LOCKED_FALSE},
          {ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED,
           ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED_FALSE},
          {ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE}}},
        {0x1F44DC3Du, 1,
         {{ATTR_NAME_ENCRYPTION_MODE, ATTR_VALUE_ENCRYPTION_MODE_ALTERNATING_BYPASS},
          {ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE},
          {ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED, ATTR_VALUE_ENCRYPTION_STANDALONE_MODE_ENABLED_TRUE},
          {ATTR_NAME_ENCRYPTION_SELFTEST_STATUS, ATTR_VALUE_ENCRYPTION_SELFTEST_STATUS_FAILED},
          {ATTR_NAME_ENCRYPTION_CSP_NVRAM_STATUS, ATTR_VALUE_ENCRYPTION_CSP_NVRAM_STATUS_FAILED},
          {ATTR_NAME_ENCRYPTION_RTC_SRAM_STATUS, ATTR_VALUE_ENCRYPTION_RTC_SRAM_STATUS_FAILED},
          {ATTR_NAME_ENCRYPTION_IKEY_REKEY_IN_PROGRESS, ATTR_VALUE_ENCRYPTION_IKEY_REKEY_IN_PROGRESS_FALSE},
          {ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED, ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED_TRUE},
          {ATTR_NAME_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET, ATTR_VALUE_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET_TRUE},
          {ATTR_NAME_ENCRYPTION_USER_PASSWORD_SET, ATTR_VALUE_ENCRYPTION_USER_PASSWORD_SET_TRUE},
          {ATTR_NAME_ENCRYPTION_FW_LOCKED, ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE},
          {ATTR_NAME_ENCRYPTION_RECOVERY_PARAMS_SET, ATTR_VALUE_ENCRYPTION_RECOVERY_PARAMS_SET_FALSE},
          {ATTR_NAME_ENCRYPTION_LOCAL_KEK_SET, ATTR_VALUE_ENCRYPTION_LOCAL_KEK_SET_FALSE},
          {ATTR_NAME_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD,
           ATTR_VALUE_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD_TRUE},
          {ATTR_NAME_ENCRYPTION_MIXED_VOLUMES_ENABLED, ATTR_VALUE_ENCRYPTION_MIXED_VOLUMES_ENABLED_FALSE},
          {ATTR_NAME_ENCRYPTION_REASON_RTF, ATTR_VALUE_ENCRYPTION_REASON_RTF_ZMR_MODE},
          {ATTR_NAME_ENCRYPTION_VOLUME_CREATION_ENABLED, ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_FALSE},
          {ATTR_NAME_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED, ATTR_VALUE_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED_TRUE},
          {ATTR_NAME_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH, ATTR_VALUE_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH_TRUE},
          {ATTR_NAME_ENCRYPTION_REMOTE_KEK_SET, ATTR_VALUE_ENCRYPTION_REMOTE_KEK_SET_TRUE},
          {ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED,
           ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED_TRUE}}},
        {0x00900000u, 2,
         {{ATTR_NAME_ENCRYPTION_MODE, ATTR_VALUE_ENCRYPTION_MODE_NO_BYPASS},
          {ATTR_NAME_ENCRYPTION_REASON_RTF, ATTR_VALUE_ENCRYPTION_REASON_RTF_UNKNOWN}}},
        {0x00100000u, 3,
         {{ATTR_NAME_ENCRYPTION_MODE, std::nullopt},
          {ATTR_NAME_ENCRYPTION_REASON_RTF, ATTR_VALUE_ENCRYPTION_REASON_RTF_CORRUPT_CSP_NVRAM}}},
    };
    for (const Row& row : rows) {
        // The trace prints the flags in decimal, which identifies a failing row.
        SCOPED_TRACE(row.flags);
        // A mode of an earlier pass is erased before the new one is set.
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_MODE, "EARLIER"));
        // Capability byte 0x01 reads as supported, and the 1024-byte reply holds both the status
        // word and the mode word.
        publish(identifyReply(0x01, row.flags, row.mode));
        expectAttributes(row.expected);
    }
}

// A controller with encryption on, not in standalone mode, whose pages all
// carry something; rows change one thing each.
nlohmann::json configuredEncryption()
{
    return {{"capabilities", 0x7F},
            {"status_flags", ENABLED},
            {"mode", 0},
            {"recovery_question", "first pet?"},
            {"local_key_cache", {{"flags", 7}, {"retry_attempts", 5}, {"retry_interval", 30}, {"persistent", true}}},
            {"boot_password_status", 0x3002},
            {"password_status",
             {{"valid", 1},
              {"crypto_attempts", 3},
              {"crypto_lockout_seconds", 40},
              {"user_attempts", 2},
              {"user_lockout_seconds", 50}}},
            {"key_manager", {{"retrieval", 3}, {"connection", 1}}},
            {"boot_status", {{"code", 1}, {"disabled", 0x11}}},
            {"initial_kek", {{"ikek", 3}, {"reset", 14}, {"controller_key", 0}}},
            {"features_enabled", 0x00800001}};
}

TEST_F(ControllerEncryption, PagesAreReadInOrderAndDecoded)
{
    useEncryption(configuredEncryption());
    publish(identifyReply(0, ENABLED), featurePages(0x7F));
    // With encryption enabled, standalone off and feature pages read, all eight pages go out in
    // this order; the gate rows drop 7 or 13 from it, and page 3, the recovery page, comes last.
    EXPECT_EQ(pagesSent(), (std::vector<uint32_t>{1, 6, 9, 10, 8, 7, 13, 3}));
    expectAttributes({
        {ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED, ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED_TRUE},
        {ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT_TRUE},
        {ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, ATTR_VALUE_ENCRYPTION_BOOT_PASSWORD_SET_FALSE},
        {ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED, ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE},
        {ATTR_NAME_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD, ATTR_VALUE_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD_FALSE},
        {ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS, ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_VALID},
        {ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS,
         ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_OK},
        {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR,
         ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR_TRUE},
        {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_QALP,
         ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_QALP_FALSE},
        {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH,
         ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH_TRUE},
        {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_OBTAINED},
        {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_RESET, ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_UNKNOWN},
        {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_CONTROLLER_KEY,
         ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NOT_APPLICABLE},
        {ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES,
         ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES_TRUE},
        {ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_FALSE},
        {ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_DISABLE_ENCRYPTION_ON_UNIT,
         ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DISABLE_ENCRYPTION_ON_UNIT_TRUE},
        {ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION, "first pet?"},
    });
    // Numbers are typed values of their width.
    const Core::AttributeValue attempts = controller_->getAttribute(ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_ATTEMPTS);
    EXPECT_EQ(attempts.get<unsigned short>(), 5);
    EXPECT_EQ(controller_->getAttribute(ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_INTERVAL).get<unsigned short>(),
              30);
    EXPECT_EQ(controller_->getAttribute(ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS).get<unsigned short>(), 3);
    EXPECT_EQ(controller_->getAttribute(ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_CRYPTO)
                  .get<unsigned int>(),
              3u);
    EXPECT_EQ(controller_->getAttribute(ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_CRYPTO).get<unsigned int>(),
              40u);
    EXPECT_EQ(controller_->getAttribute(ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_USER)
                  .get<unsigned int>(),
              2u);
    EXPECT_EQ(controller_->getAttribute(ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_USER).get<unsigned int>(),
              50u);
}

TEST_F(ControllerEncryption, PageGatesAndValueEdges)
{
    struct Row {
        const char* what;
        nlohmann::json change; // merged into the configured encryption (null: none)
        uint32_t flags;
        bool featurePagesRead;
        std::vector<uint32_t> pages;
        Expected expected;
    };
    // Standalone drops page 7 and persistence but keeps 5 retry attempts; encryption off drops
    // page 7; cache flags 6, which differ from 7 only in bit 0, make the cache unsupported and
    // remove its retry values; password valid 0 removes the counters; retrieval 2 reads as
    // requested and hides the connection; connection 7 and boot code 2 set nothing; capabilities
    // from identify skip page 13 and read every feature as enabled.
    const Row rows[] = {
        {"standalone: no persistence, no initial-key page", {}, ENABLED | STANDALONE, true, {1, 6, 9, 10, 8, 13, 3},
         {{ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, std::nullopt},
          {ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_ATTEMPTS, "5"},
          {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, std::nullopt},
          {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_RESET, std::nullopt}}},
        {"encryption off: no initial-key page", {}, 0, true, {1, 6, 9, 10, 8, 13, 3},
         {{ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, std::nullopt}}},
        {"key cache not supported", {{"local_key_cache", {{"flags", 6}, {"retry_attempts", 5}}}}, ENABLED, true,
         {1, 6, 9, 10, 8, 7, 13, 3},
         {{ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED, ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED_FALSE},
          {ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, std::nullopt},
          {ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_ATTEMPTS, std::nullopt},
          {ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_INTERVAL, std::nullopt}}},
        {"password page not valid", {{"password_status", {{"valid", 0}, {"crypto_attempts", 3}}}}, ENABLED, true,
         {1, 6, 9, 10, 8, 7, 13, 3},
         {{ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_CRYPTO, std::nullopt},
          {ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_USER, std::nullopt}}},
        {"key retrieval requested", {{"key_manager", {{"retrieval", 2}, {"connection", 1}}}}, ENABLED, true,
         {1, 6, 9, 10, 8, 7, 13, 3},
         {{ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS,
           ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_REQUESTED},
          {ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS, std::nullopt}}},
        {"unknown codes set nothing", {{"key_manager", {{"retrieval", 3}, {"connection", 7}}}}, ENABLED, true,
         {1, 6, 9, 10, 8, 7, 13, 3},
         {{ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS, ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_VALID},
          {ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS, std::nullopt}}},
        {"boot status code 2", {{"boot_status", {{"code", 2}, {"disabled", 0x1F}}}}, ENABLED, true,
         {1, 6, 9, 10, 8, 7, 13, 3},
         {{ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD, std::nullopt},
          {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR, std::nullopt}}},
        {"capabilities from identify: every feature enabled", {}, ENABLED, false, {1, 6, 9, 10, 8, 7, 3},
         {{ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_TRUE},
          {ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_CRYPTO_ERASE, ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CRYPTO_ERASE_TRUE},
          {ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED, std::nullopt}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json encryption = configuredEncryption();
        // merge_patch merges nested objects key by key, so a change to local_key_cache keeps the
        // base retry_interval and persistent.
        if (row.change.is_object()) {
            encryption.merge_patch(row.change);
        }
        useEncryption(encryption);
        newController();
        // Feature pages go with capability byte 0, so the pages decide; the other branch sends
        // byte 0x7F without pages, so the capabilities come from identify.
        if (row.featurePagesRead) {
            publish(identifyReply(0, row.flags), featurePages(0x7F));
        } else {
            publish(identifyReply(0x7F, row.flags));
        }
        EXPECT_EQ(pagesSent(), row.pages);
        expectAttributes(row.expected);
    }
}

TEST_F(ControllerEncryption, AFailedPageSkipsEveryLaterPage)
{
    struct Row {
        const char* what;
        uint32_t flags;
        unsigned passing; // encryption reads that succeed first
        bool breakout;
        std::vector<uint32_t> pages;
        Expected expected;
    };
    // Expected after pages 1 and 6 pass and page 9 fails: the later pages' attributes are absent,
    // while boot password set still reads false.
    const Expected pagesAfterPasswordAbsent = {
        {ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS, std::nullopt},
        {ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH, std::nullopt},
        {ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, std::nullopt},
        {ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION, std::nullopt},
        {ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, ATTR_VALUE_ENCRYPTION_BOOT_PASSWORD_SET_FALSE},
    };
    // The features step is skipped as well, with or without the breakout:
    // the features stay erased rather than all reading enabled.
    Expected featuresAbsent = pagesAfterPasswordAbsent;
    featuresAbsent[ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS] = std::nullopt;
    featuresAbsent[ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_DISABLE_ENCRYPTION_ON_UNIT] = std::nullopt;
    // With passing 0 and recovery parameters set, the first read is page 3 for the one-button
    // check; its failure stops every other page, one-button mode reads false with no setup error,
    // and the "old" question is erased. Feature bytes 0x7F and 0x3F differ only in bit 6.
    const Row rows[] = {
        {"recovery page of the one-button check fails", ENABLED | RECOVERY_PARAMS, 0, true, {3},
         {{ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, std::nullopt},
          {ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, std::nullopt},
          {ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, std::nullopt},
          {ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION, std::nullopt},
          {ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE},
          {ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR, std::nullopt}}},
        {"password page fails, feature breakout", ENABLED, 2, true, {1, 6, 9}, featuresAbsent},
        {"password page fails, no feature breakout", ENABLED, 2, false, {1, 6, 9}, featuresAbsent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        useEncryption(configuredEncryption(), failingRead(row.passing));
        newController();
        // An earlier pass's recovery question must not survive.
        controller_->setAttribute(Core::AttributePair(ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION, "old"));
        publish(identifyReply(0, row.flags), featurePages(row.breakout ? 0x7F : 0x3F));
        EXPECT_EQ(pagesSent(), row.pages);
        expectAttributes(row.expected);
    }
}

TEST_F(ControllerEncryption, OneButtonModeAndItsSetupCheck)
{
    // The marker must be exactly 255 characters, the length the cut-short row relies on.
    const std::string& marker = ReadArrayControllerInfo::encryptionOneButtonMarker();
    ASSERT_EQ(marker.size(), 255u);
    // Enabled, standalone, local KEK and recovery parameters together; the row without standalone
    // is expected to report a setup error.
    const uint32_t oneButtonReady = ENABLED | STANDALONE | LOCAL_KEK | RECOVERY_PARAMS;
    struct Row {
        const char* what;
        std::string question;
        uint32_t flags;
        uint16_t bootPassword;
        const char* oneButton;
        std::optional<std::string> setupError;
    };
    // Only the full marker gives one-button mode: 254 characters of it give false with no setup
    // error, another question without standalone gives false with a setup error, and adding bit 14
    // to a ready marker keeps the mode true but adds a setup error.
    const Row rows[] = {
        {"marker, ready", marker, oneButtonReady, 0, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE, std::nullopt},
        {"marker cut short", marker.substr(0, 254), oneButtonReady, 0, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE,
         std::nullopt},
        {"other question, standalone off", "first pet?", ENABLED | LOCAL_KEK | RECOVERY_PARAMS, 0,
         ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE},
        {"marker, firmware locked", marker, oneButtonReady | (1u << 14), 0, ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE,
         ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json encryption = configuredEncryption();
        encryption["recovery_question"] = row.question;
        encryption["boot_password_status"] = row.bootPassword;
        useEncryption(encryption);
        newController();
        publish(identifyReply(0, row.flags), featurePages(0x7F));
        // Every row sets recovery parameters, and the first request is expected to be page 3, read
        // before any other page for this check.
        EXPECT_EQ(pagesSent().front(), 3u);
        expectAttributes({{ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, row.oneButton},
                          {ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR, row.setupError}});
    }

    // The boot password the check sees is the previous pass's: the first
    // pass finds none, the second the one the first read.
    nlohmann::json encryption = configuredEncryption();
    encryption["recovery_question"] = marker;
    encryption["boot_password_status"] = 1;
    useEncryption(encryption);
    // controller_ is not replaced between the two publishes below, which carries the first pass's
    // reading into the second.
    newController();
    publish(identifyReply(0, oneButtonReady), featurePages(0x7F));
    EXPECT_FALSE(controller_->hasAttribute(ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR));
    publish(identifyReply(0, oneButtonReady), featurePages(0x7F));
    EXPECT_EQ(controller_->getAttributeString(ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR),
              ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE);
}

TEST_F(ControllerEncryption, RecoveryQuestionIsPublishedButNeverTracedOrDumped)
{
    const std::string question = "Name of the street you grew up on?";
    nlohmann::json encryption = configuredEncryption();
    encryption["recovery_question"] = question;
    useEncryption(encryption);
    // Captures all trace output, added at mask 0xFFFF, into a string; TearDown removes the stream.
    Common::shared_ptr<Common::OutputStreamToString> trace(new Common::OutputStreamToString());
    Common::Trace().addStream(0xFFFF, trace);

    publish(identifyReply(0, ENABLED | STANDALONE | LOCAL_KEK | RECOVERY_PARAMS), featurePages(0x7F));
    EXPECT_EQ(controller_->getAttributeString(ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION), question);

    Common::shared_ptr<Common::OutputStreamToString> dump(new Common::OutputStreamToString());
    VisitorDebugXML(dump).visit(*controller_);
    // The dump contains other encryption attributes, so the absence checks below cannot pass on an
    // empty dump.
    EXPECT_NE(dump->text().find(ATTR_NAME_ENCRYPTION_ENABLED), std::string::npos);
    EXPECT_EQ(dump->text().find(question), std::string::npos);
    EXPECT_EQ(dump->text().find(ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION), std::string::npos);
    // The trace records the 0x1E commands, so tracing was active; neither the whole question nor
    // one of its words may appear in it.
    EXPECT_NE(trace->text().find("BMIC(1E"), std::string::npos);
    EXPECT_EQ(trace->text().find(question), std::string::npos);
    EXPECT_EQ(trace->text().find("street"), std::string::npos);

    // An empty question leaves the attribute absent.
    encryption["recovery_question"] = "";
    useEncryption(encryption);
    // A new controller, so the attribute's absence means the empty question set nothing, not that
    // an earlier value was kept.
    newController();
    publish(identifyReply(0, ENABLED), featurePages(0x7F));
    EXPECT_FALSE(controller_->hasAttribute(ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION));
}

} // namespace
