// The controller information read against the simulated array controller:
// which commands it sends in which pass, how a failing command ends the
// reads, the bus-scan switches, and a controller above 128 drives.
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerCommands.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/busRescanSwitches.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Each test describes the simulated controller "ctrl0" through describe, makes a fresh controller,
// runs the read and compares the commands ctrl0 recorded.
class ControllerInfoOnMachine : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        // Read cache off after the base SetUp, so every read reaches the simulated controller and
        // is recorded.
        Core::SysMod::SetReadCacheOn(false);
    }

    // The built-in controller as discovery hands it over.
    DevicePtr newController(uint16_t maxPhysicalDrives = 128)
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        root_ = DevicePtr(new Schema::ModRoot());
        // maxPhysicalDrives is passed through here; the test with 256 drives relies on it.
        DevicePtr controller(new Schema::ArrayController(Core::SysMod::FormatTransportAddress(fields), 0, 64,
                                                         maxPhysicalDrives, "PCI-5E"));
        controller->setAttribute(AttributePair(ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72"));
        root_->AddDevice(controller);
        return controller;
    }

    // With bottomUp a reenumerate context for PHASE_BOTTOM_UP is attached; the bottom-up test
    // shows that pass sends only 11 and 61.
    static Core::OperationReturn read(const DevicePtr& controller, bool bottomUp = false)
    {
        Operations::ReadArrayControllerInfo operation;
        if (bottomUp) {
            operation.setContext(Common::shared_ptr<Core::ReenumerateContext>(
                new Core::ReenumerateContext(Core::ReenumerateContext::PHASE_BOTTOM_UP)));
        }
        // The static_cast does no check, so only controllers from newController may be passed.
        return operation.visit(static_cast<Schema::ArrayController&>(*controller));
    }

    // The controller records the visit reads itself, in the order received;
    // a bus rescan is "R". Commands the publishers send of their own are left
    // out.
    static std::vector<std::string> received()
    {
        // Only these opcodes are reported; other SCSI records and records shorter than 7 bytes are
        // skipped, and the size check keeps bytes[6] inside the record.
        static const std::set<int> own = {0x11, 0x59, 0x61, 0x64, 0x66, 0x70, 0x72, 0xC1};
        std::vector<std::string> seen;
        for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
            // Every ioctl record counts as one rescan, which BusScanSwitchesBothOnRescan counts.
            if (record.kind == "ioctl") {
                seen.push_back("R");
            } else if (record.kind == "scsi" && record.bytes.size() > 6 && record.bytes[0] == 0x26 &&
                       own.count(record.bytes[6]) != 0) {
                // Two hex digits and the terminating zero; a byte never needs more than two
                // digits.
                char text[3];
                std::snprintf(text, sizeof text, "%02X", record.bytes[6]);
                seen.push_back(text);
            }
        }
        return seen;
    }

    // The replies as the visit holds them.
    std::vector<unsigned char> identifyBytes_;
    std::vector<unsigned char> featurePageBytes_;
    // Sends identify itself, so an 11 appears in received() before whatever the publisher sends;
    // only replyLength bytes are kept.
    Schema::ReplyBytes identifyReply(const DevicePtr& controller)
    {
        SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
        EXPECT_TRUE(identify.execute(static_cast<Schema::ArrayController&>(*controller)));
        identifyBytes_.assign(identify.getBuffer().bytes(), identify.getBuffer().bytes() + identify.replyLength());
        return Schema::ReplyBytes(identifyBytes_.data(), identifyBytes_.size());
    }
    Schema::ReplyBytes featurePagesReply(const DevicePtr& controller)
    {
        // The feature-pages read, shown as 61 in received(); EXPECT_TRUE reports a failed read but
        // the bytes are still copied.
        GetSenseFeaturePages pages(0xFFFF0000u);
        EXPECT_TRUE(pages.execute(static_cast<Schema::ArrayController&>(*controller)));
        featurePageBytes_.assign(pages.getBuffer().bytes(), pages.getBuffer().bytes() + pages.replyLength());
        return Schema::ReplyBytes(featurePageBytes_.data(), featurePageBytes_.size());
    }

    // Sets one adapter "ctrl0" with the given info, whether it has feature pages, and the faults
    // to inject; tests call it again between reads to change the controller's answers.
    static void describe(const nlohmann::json& info, const nlohmann::json& faults = nlohmann::json::array(),
                         bool featurePages = false)
    {
        UseOverlay({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"info", info}, {"feature_pages", featurePages}}}}}},
                    {"faults", faults}});
    }

    DevicePtr root_;
};

using Opcodes = std::vector<std::string>;

// The default controller has no feature pages, so no 61 is sent; the order matches the "no feature
// pages" case of the gates test. A healthy read leaves STATUS OK and no CONTROLLER_STATE.
TEST_F(ControllerInfoOnMachine, TheBuiltInControllerAnswersEveryRecordAndReadsOk)
{
    DevicePtr controller = newController();
    const Core::OperationReturn result = read(controller);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(received(), (Opcodes{"11", "R", "59", "66", "C1", "64", "70", "72"}));
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    EXPECT_FALSE(controller->hasAttribute(ATTR_NAME_CONTROLLER_STATE));
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_FIRMWARE_VERSION), "6.60");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY),
              ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_VENDOR_ID), "VELA    ");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_PRODUCT_ID), "Tarvik72        ");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_SERIAL_NUMBER), "PDNLH0BRH7V1C2");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_MODE), ATTR_VALUE_CONTROLLER_MODE_VELAARRAY);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_SENSE_SUPPORT_RAID_MIGRATION),
              ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_TRUE);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CACHE_OPERATIONS_SUPPORTED),
              ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_PORTS), "2");
    EXPECT_FALSE(controller->getAttributeString(ATTR_NAME_MARKETING_NAME).empty());
}

// One opcode fails per case with sense key 5: no later command is sent, the result carries the
// key, STATUS becomes NOT_OK and the state a communication error. The 0x72 case shows the last
// command failing still sends all eight.
TEST_F(ControllerInfoOnMachine, AFailingCommandStopsTheLaterOnesAndIsTheControllersState)
{
    struct Case {
        int opcode;
        Opcodes sent;
    } const cases[] = {
        {0x66, {"11", "R", "59", "66"}},
        {0xC1, {"11", "R", "59", "66", "C1"}},
        {0x70, {"11", "R", "59", "66", "C1", "64", "70"}},
        {0x72, {"11", "R", "59", "66", "C1", "64", "70", "72"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        describe(nlohmann::json::object(),
                 {{{"device", "ctrl0"}, {"bmic", c.opcode}, {"check_condition", {{"key", 5}, {"asc", 0x24}, {"ascq", 0}}}, {"count", 0}}});
        DevicePtr controller = newController();
        const Core::OperationReturn result = read(controller);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_SCSI_SENSE_KEY), "5");
        EXPECT_EQ(received(), c.sent);
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_NOT_OK);
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_STATE),
                  ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);
        // The version, ids and name still come from the identify reply.
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_FIRMWARE_VERSION), "6.60");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_VENDOR_ID), "VELA    ");
    }
}

// An error on 11, 61 or 59 does not fail the read. A failed identify also stops the 61 and 59
// reads, since both are decided from its reply; a failed 61 still leads to 59.
TEST_F(ControllerInfoOnMachine, SilentCommandsNeverFailTheRead)
{
    // A failed identify publishes no version and skips the identify rules; a
    // failed feature-pages or expansion read leaves nothing to add.
    struct Case {
        int opcode;
        bool version;
        Opcodes sent;
    } const cases[] = {
        {0x11, false, {"11", "R", "66", "C1", "64", "70", "72"}},
        {0x61, true, {"11", "61", "R", "66", "C1", "64", "70", "72"}},
        {0x59, true, {"11", "61", "R", "59", "66", "C1", "64", "70", "72"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        describe(nlohmann::json::object(), {{{"device", "ctrl0"}, {"bmic", c.opcode}, {"error", 31}, {"count", 0}}},
                 true);
        DevicePtr controller = newController();
        EXPECT_TRUE(read(controller).isSuccess());
        EXPECT_EQ(received(), c.sent);
        // Only the failed identify leaves no firmware version; the status stays OK in every case.
        EXPECT_EQ(controller->hasAttribute(ATTR_NAME_FIRMWARE_VERSION), c.version);
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    }
}

// 61 is sent only when feature pages exist; 59 follows page 4, or without feature pages the
// identify flags, where 0x00100000 gives no 59. An extended length of 268 sends no 61 but still
// sends 59.
TEST_F(ControllerInfoOnMachine, FeaturePagesAndExpansionGates)
{
    struct Case {
        const char* label;
        bool featurePages;
        nlohmann::json info;
        Opcodes sent;
    } const cases[] = {
        {"feature pages with page 4", true, nlohmann::json::object(),
         {"11", "61", "R", "59", "66", "C1", "64", "70", "72"}},
        {"no feature pages, expansion from the identify flags", false, nlohmann::json::object(),
         {"11", "R", "59", "66", "C1", "64", "70", "72"}},
        {"no feature pages, no expansion", false, {{"identify_flags", 0x00100000}},
         {"11", "R", "66", "C1", "64", "70", "72"}},
        {"feature pages without page 4", true, {{"feature_pages", {{{"page", 1}, {"sub_page", 1}, {"data", {4}}}}}},
         {"11", "61", "R", "66", "C1", "64", "70", "72"}},
        {"extended length at the feature-page bound", true, {{"extended_length", 268}},
         {"11", "R", "59", "66", "C1", "64", "70", "72"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        describe(c.info, nlohmann::json::array(), c.featurePages);
        DevicePtr controller = newController();
        EXPECT_TRUE(read(controller).isSuccess());
        EXPECT_EQ(received(), c.sent);
    }
}

// Bits of the abilities word: 0 expansion, 1 stripe, 2 RAID, 3 extension, 5 powerless. 0x2A (bits
// 1, 3, 5) gives stripe, extension and powerless; 0x0F gives the first four; 0x03 the first two.
// The cache size is the parameter in decimal: 0x1234 is "4660", 0x10 is "16".
TEST_F(ControllerInfoOnMachine, ExpansionAbilityBitsAndTheTransformationCacheTheyFeed)
{
    // Feature pages without cache operations: the cache is not usable, so
    // the transformation cache is the expansion parameter as it stands and
    // the powerless-transformation flag is published as read.
    const nlohmann::json pages =
        nlohmann::json::array({nlohmann::json{{"page", 1}, {"sub_page", 1}, {"data", nlohmann::json::array({0})}},
                               nlohmann::json{{"page", 4}, {"sub_page", 1}, {"data", nlohmann::json::array({1})}}});
    struct Case {
        uint32_t abilities;
        uint32_t parameter;
        bool expansion, stripe, raid, extension, powerless;
        const char* kilobytes;
    } const cases[] = {
        {0x2A, 0x1234, false, true, false, true, true, "4660"},
        {0x0F, 0, true, true, true, true, false, "0"},
        {0x03, 0x10, true, true, false, false, false, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abilities);
        describe({{"feature_pages", pages}, {"expansion_abilities", c.abilities}, {"expansion_parameter", c.parameter}},
                 nlohmann::json::array(), true);
        DevicePtr controller = newController();
        EXPECT_TRUE(read(controller).isSuccess());
        // Reads the attribute string of the controller made for the current case.
        const auto flag = [&](const char* name) { return controller->getAttributeString(name); };
        EXPECT_EQ(flag(ATTR_NAME_SENSE_SUPPORT_VOLUME_EXPANSION), c.expansion ? ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_TRUE
                                                                             : ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_FALSE);
        EXPECT_EQ(flag(ATTR_NAME_SENSE_SUPPORT_STRIPE_MIGRATION), c.stripe ? ATTR_VALUE_SENSE_SUPPORT_STRIPE_MIGRATION_TRUE
                                                                          : ATTR_VALUE_SENSE_SUPPORT_STRIPE_MIGRATION_FALSE);
        EXPECT_EQ(flag(ATTR_NAME_SENSE_SUPPORT_RAID_MIGRATION), c.raid ? ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_TRUE
                                                                      : ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_FALSE);
        EXPECT_EQ(flag(ATTR_NAME_SENSE_SUPPORT_VOLUME_EXTENSION), c.extension ? ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXTENSION_TRUE
                                                                             : ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXTENSION_FALSE);
        EXPECT_EQ(flag(ATTR_NAME_POWERLESS_TRANSFORMATION_SUPPORT), c.powerless ? ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_TRUE
                                                                               : ATTR_VALUE_POWERLESS_TRANSFORMATION_SUPPORT_FALSE);
        EXPECT_EQ(flag(ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB), c.kilobytes);
    }
}

// PMS state and power draw come from the reply, and the SSD caching volume limits come from page 1
// sub-page 2. A second read after describe with no settings shows the defaults: PMS not running
// and 14500 mW.
TEST_F(ControllerInfoOnMachine, PowerManagementPowerDrawAndSsdCachingVolumeLimits)
{
    // SSD caching enabled (page 1 sub-page 2: supported, enabled).
    using nlohmann::json;
    const json pages = json::array({json{{"page", 1}, {"sub_page", 1}, {"data", json::array({4})}},
                                    json{{"page", 1}, {"sub_page", 2}, {"data", json::array({0x20, 0x01})}},
                                    json{{"page", 4}, {"sub_page", 1}, {"data", json::array({1})}}});
    describe({{"pms_running", true}, {"current_power_mw", 23456}, {"feature_pages", pages}}, json::array(), true);
    DevicePtr controller = newController();
    EXPECT_TRUE(read(controller).isSuccess());
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_PMS_RUNNING), ATTR_VALUE_PMS_RUNNING_TRUE);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_CURRENT_POWER_MW), "23456");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_SSD_CACHING_ENABLED), ATTR_VALUE_SSD_CACHING_ENABLED_TRUE);
    // 16 GiB: 32M blocks of 512 bytes, in kilobytes.
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_SSD_CACHING_MIN_CACHEABLE_DATA_VOLUME_SIZE_KB), "16777216");
    EXPECT_TRUE(controller->hasAttribute(ATTR_NAME_SSD_CACHING_MAX_CACHEABLE_DATA_VOLUME_SIZE_KB));

    // Turns feature pages off again, so the second controller gets none of the caching values.
    describe(json::object());
    controller = newController();
    EXPECT_TRUE(read(controller).isSuccess());
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_PMS_RUNNING), ATTR_VALUE_PMS_RUNNING_FALSE);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_CURRENT_POWER_MW), "14500");
}

// At a valid length of 208 neither vendor nor product id is published; at 209 both are. The read's
// result is not checked, since only the ids are under test.
TEST_F(ControllerInfoOnMachine, IdsNeedAValidLengthPast208)
{
    for (const uint32_t length : {208u, 209u}) {
        describe({{"valid_length", length}});
        DevicePtr controller = newController();
        read(controller);
        EXPECT_EQ(controller->hasAttribute(ATTR_NAME_CONTROLLER_VENDOR_ID), length > 208) << length;
        EXPECT_EQ(controller->hasAttribute(ATTR_NAME_CONTROLLER_PRODUCT_ID), length > 208) << length;
    }
}

// Mode byte 2 gives UNKNOWN mode: only 11, R and 59 are sent and the state is
// UNSUPPORTED_CONTROLLER_MODE, yet the vendor id from identify is still published.
TEST_F(ControllerInfoOnMachine, AnUnknownControllerModeSkipsThePublishersButNotTheIds)
{
    describe({{"controller_mode", 2}});
    DevicePtr controller = newController();
    EXPECT_TRUE(read(controller).isSuccess());
    EXPECT_EQ(received(), (Opcodes{"11", "R", "59"}));
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_MODE), ATTR_VALUE_CONTROLLER_MODE_UNKNOWN);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_STATE),
              ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_CONTROLLER_MODE);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_VENDOR_ID), "VELA    ");
}

// The ZMR state comes from extended_flags 0x100; an error on 0x66, unlike one on 11, 61 or 59,
// fails the read, and that communication error replaces it. The same controller is then read twice
// more.
TEST_F(ControllerInfoOnMachine, StateRulesInTheirOrder)
{
    // ZMR is set, then a later command fails: the communication error wins.
    describe({{"extended_flags", 0x100}}, {{{"device", "ctrl0"}, {"bmic", 0x66}, {"error", 31}, {"count", 0}}});
    DevicePtr controller = newController();
    read(controller);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_STATE),
              ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);

    // The next visit of a healthy controller starts again from OK.
    describe({{"extended_flags", 0x100}});
    // Now healthy with the flag still set: the state is the ZMR one, not the earlier communication
    // error.
    read(controller);
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_CONTROLLER_STATE), ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE);
    describe(nlohmann::json::object());
    EXPECT_TRUE(read(controller).isSuccess());
    // Without the flag no state is left from the earlier reads.
    EXPECT_FALSE(controller->hasAttribute(ATTR_NAME_CONTROLLER_STATE));
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
}

// STATUS is preset to NOT_OK and remains so, which shows the bottom-up pass does not write STATUS;
// it sends only identify and feature pages.
TEST_F(ControllerInfoOnMachine, BottomUpPassReadsIdentifyAndFeaturePagesOnly)
{
    describe(nlohmann::json::object(), nlohmann::json::array(), true);
    DevicePtr controller = newController();
    controller->setAttribute(AttributePair(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_NOT_OK));
    EXPECT_TRUE(read(controller, true).isSuccess());
    EXPECT_EQ(received(), (Opcodes{"11", "61"}));
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_FIRMWARE_VERSION), "6.60");
    EXPECT_EQ(controller->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_NOT_OK);
}

// One rescan is sent only when both switches are on; any other pair sends none.
TEST_F(ControllerInfoOnMachine, BusScanSwitchesBothOnRescan)
{
    struct Case {
        bool allow;
        bool allowDiscovery;
        bool rescan;
    } const cases[] = {{true, true, true}, {true, false, false}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        // Resets the machine per case, so received() counts only this case's commands.
        sim::Machine::UseDefault();
        Operations::setBusScanSwitches(c.allow, c.allowDiscovery);
        DevicePtr controller = newController();
        read(controller);
        const Opcodes seen = received();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "R"), c.rescan ? 1 : 0) << c.allow << c.allowDiscovery;
    }
}

TEST_F(ControllerInfoOnMachine, HbaAndMixedModeAttributes)
{
    // Plain HBA support needs both 0x00100000 and bit 25 of the identify flags; bit 5 of
    // extended_flags2 marks vela HBA and bit 12 mixed mode.
    constexpr uint32_t kHba = 0x00100000 | (1u << 25);
    constexpr uint32_t kVelaHba = 1u << 5;
    constexpr uint32_t kMixed = 1u << 12;
    // A page 1 sub-page 1 with data 0x0C, which turns on the bypass threshold attributes in the
    // cases that list it.
    const nlohmann::json thresholdPage = {{{"page", 1}, {"sub_page", 1}, {"data", {0x0C}}}};
    struct Case {
        const char* label;
        nlohmann::json info;
        // Whether one parameters read, shown as 64, is expected.
        bool parametersRead;
        // Each pair names an attribute and the string getAttributeString must return.
        std::vector<std::pair<const char*, const char*>> expected; // "" for absent
    } const cases[] = {
        {"no mode supported",
         {{"controller_mode", 1}},
         false,
         {{ATTR_NAME_HBA_MODE_SUPPORTED, ATTR_VALUE_HBA_MODE_SUPPORTED_FALSE},
          {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_HBA},
          {ATTR_NAME_HBA_MODE_ENABLED, ""}}},
        {"mixed mode whatever the mode byte says",
         {{"extended_flags2", kMixed}, {"controller_mode", 7}, {"feature_pages", thresholdPage}},
         true,
         {{ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE},
          {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_MIXED},
          {ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED,
           ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_TRUE},
          {ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, "65"},
          {ATTR_NAME_HBA_MODE_CHANGED, ""},
          {ATTR_NAME_HBA_MODE_ENABLED, ""},
          {ATTR_NAME_PENDING_CONTROLLER_MODE, ""}}},
        {"unknown mode byte sends no parameters read",
         {{"identify_flags", kHba}, {"controller_mode", 3}},
         false,
         {{ATTR_NAME_HBA_MODE_SUPPORTED, ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE},
          {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_UNKNOWN}}},
        {"mode byte beyond the extended length",
         {{"identify_flags", kHba}, {"extended_length", 292}, {"controller_mode", 1}},
         true,
         {{ATTR_NAME_CONTROLLER_MODE, ""}, {ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_FALSE}}},
        {"vela HBA mode, both bits configured",
         {{"extended_flags2", kVelaHba}, {"configured_mode", 0x0C}, {"bypass_threshold", 128},
          {"feature_pages", thresholdPage}},
         true,
         {{ATTR_NAME_VELA_HBA_MODE_SUPPORTED, ATTR_VALUE_VELA_HBA_MODE_SUPPORTED_TRUE},
          {ATTR_NAME_CONTROLLER_MODE, ATTR_VALUE_CONTROLLER_MODE_VELAARRAY},
          {ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, "128"},
          {ATTR_NAME_HBA_MODE_CHANGED, ATTR_VALUE_HBA_MODE_CHANGED_TRUE},
          {ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_TRUE},
          {ATTR_NAME_HBA_MIXED_MODE_ENABLED, ATTR_VALUE_HBA_MIXED_MODE_ENABLED_TRUE},
          {ATTR_NAME_PENDING_CONTROLLER_MODE, ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN}}},
        {"vela HBA mode pending HBA",
         {{"extended_flags2", kVelaHba}, {"configured_mode", 0x08}},
         true,
         {{ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED,
           ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_FALSE},
          {ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE, ""},
          {ATTR_NAME_HBA_MIXED_MODE_ENABLED, ATTR_VALUE_HBA_MIXED_MODE_ENABLED_FALSE},
          {ATTR_NAME_PENDING_CONTROLLER_MODE, ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA}}},
        {"plain HBA mode, mixed bit configured",
         {{"identify_flags", kHba}, {"configured_mode", 0x04}},
         true,
         {{ATTR_NAME_HBA_MODE_ENABLED, ATTR_VALUE_HBA_MODE_ENABLED_TRUE},
          {ATTR_NAME_HBA_MIXED_MODE_ENABLED, ""},
          {ATTR_NAME_PENDING_CONTROLLER_MODE, ""}}},
        {"mode unchanged", {{"identify_flags", kHba}}, true,
         {{ATTR_NAME_HBA_MODE_CHANGED, ATTR_VALUE_HBA_MODE_CHANGED_FALSE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        describe(c.info, nlohmann::json::array(), true);
        DevicePtr controller = newController();
        // Calls the publisher directly; both reply helpers send their own reads first, and true
        // says feature pages exist.
        Operations::ReadArrayControllerInfo::publishHbaModeAttributes(controller, identifyReply(controller),
                                                                       featurePagesReply(controller), true);
        const Opcodes seen = received();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "64"), c.parametersRead ? 1 : 0);
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(controller->getAttributeString(name), value) << name;
        }
    }
}

// A controller of 256 drives with a drive numbered 200: the identify reply reports 256 at offset
// 156, and the map of present drives has 256 entries, 32 bytes of one bit per drive.
TEST_F(ControllerInfoOnMachine, AControllerAbove128DrivesKeepsItsLongMaps)
{
    UseOverlay({{"storage",
                 {{"adapters",
                   {{{"id", "ctrl0"},
                     {"info", {{"max_physical_drives", 256}}},
                     {"boxes", {{{"id", "ctrl0.box1"}, {"drives", {{{"id", "ctrl0.d3"}, {"number", 200}}}}}}}}}}}}});
    DevicePtr controller = newController(256);
    EXPECT_TRUE(read(controller).isSuccess());

    auto& array = static_cast<Schema::ArrayController&>(*controller);
    SenseControllerCommand<IdentifyControllerTrait> identify(0, 0, 0);
    ASSERT_TRUE(identify.execute(array));
    uint64_t limit = 0;
    // Two bytes at offset 156 hold the drive limit.
    ASSERT_TRUE(identify.readReply(156, 2, limit));
    EXPECT_EQ(limit, 256u);
    // The map of present drives: 32 bytes where 162 says, drive 200 in it.
    PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_IDENTIFY_CONTROLLER>, 18, 4, 54, 16, 162, 2> present(
        array, identify.getBuffer(), identify.replyLength());
    EXPECT_EQ(present.entryCount(), 256u);
    std::vector<int64_t> drives;
    // firstSet(n) gives the next present drive at or after n, negative when none is left, which
    // ends the loop.
    for (int64_t drive = present.firstSet(); drive >= 0; drive = present.firstSet(drive + 1)) {
        drives.push_back(drive);
    }
    // Drives 0, 1, 2 and 4 come with the default machine, and 200 from the overlay; finding 200
    // shows the map reaches past 128.
    EXPECT_EQ(drives, (std::vector<int64_t>{0, 1, 2, 4, 200}));
}

} // namespace
