// Online firmware activation and NVMe capabilities from their feature pages.
#include "controllerReplies.h"

#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "sim/storageRequests.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;

// Each case publishes OFA support from a feature-page buffer and checks the listed attributes; an
// expectation of kAbsent requires that attribute not to be present afterwards.
TEST(OfaSupport, PageDecidesSupportEnabledAndVersion)
{
    struct Case {
        const char* name;
        // Passed as the last argument of publishOFASupport; the first case shows that when it is
        // false even a well-formed page 0x0E is ignored.
        bool hasFeaturePages;
        Bytes pages;
        std::map<std::string, std::string> expected;
        // The page buffer is resized to this before the call; the last case keeps only 10 bytes,
        // which cuts page 0x0E and so reads as unsupported.
        std::size_t received = 512; // bytes of the reply the controller returned
    };
    // Page 0x0E needs its three data bytes: two bytes count as missing; data {0, 1, 2} gives
    // supported but not enabled with version "2", while {0, 3, 1} in the machine test below gives
    // enabled.
    const Case cases[] = {
        {"no feature pages", false, featurePages({{0x0E, 6, {0, 3, 2}}}),
         {{ATTR_NAME_CONTROLLER_OFA_SUPPORTED, ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_FALSE},
          {ATTR_NAME_CONTROLLER_OFA_ENABLED, kAbsent},
          {ATTR_NAME_OFA_STATUS, kAbsent}}},
        {"zero-filled reply holds no page", true, Bytes(512, 0),
         {{ATTR_NAME_CONTROLLER_OFA_SUPPORTED, ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_FALSE},
          {ATTR_NAME_CONTROLLER_OFA_ENABLED, kAbsent},
          {ATTR_NAME_OFA_STATUS, kAbsent}}},
        {"length 2 counts as missing", true, featurePages({{0x0E, 6, {0, 3}}}),
         {{ATTR_NAME_CONTROLLER_OFA_SUPPORTED, ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_FALSE},
          {ATTR_NAME_CONTROLLER_OFA_ENABLED, kAbsent},
          {ATTR_NAME_OFA_STATUS, kAbsent}}},
        {"supported, not enabled", true, featurePages({{0x0C, 1, {0}}, {0x0E, 6, {0, 1, 2}}}),
         {{ATTR_NAME_CONTROLLER_OFA_SUPPORTED, ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE},
          {ATTR_NAME_CONTROLLER_OFA_ENABLED, ATTR_VALUE_CONTROLLER_OFA_ENABLED_FALSE},
          {ATTR_NAME_CONTROLLER_OFA_VERSION, "2"},
          {ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_NOT_ENABLED}}},
        {"page cut by the bytes received", true, featurePages({{0x0E, 6, {0, 1, 2}}}),
         {{ATTR_NAME_CONTROLLER_OFA_SUPPORTED, ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_FALSE},
          {ATTR_NAME_CONTROLLER_OFA_ENABLED, kAbsent},
          {ATTR_NAME_OFA_STATUS, kAbsent}},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = newController();
        // Set before every case so the check after the loop body shows each case removes it,
        // whatever the page holds.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_DELAY_TIME_SET, "5"));
        // Unsupported cases must remove this status (kAbsent), and the not-enabled case must
        // replace it with NOT_ENABLED.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_NOT_RUNNING));
        Bytes pages = c.pages;
        // Truncates to c.received, or pads with zeros when the page list is shorter than 512
        // bytes.
        pages.resize(c.received);
        ReadArrayControllerInfo::publishOFASupport(controller, identify(), pages, c.hasFeaturePages);
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(attribute(controller, name.c_str()), value) << name;
        }
        // Holds for every case, supported or not.
        EXPECT_FALSE(controller->hasAttribute(ATTR_NAME_OFA_DELAY_TIME_SET));
    }
}

// Page 0x0D data byte 0: 0x01 gives NVMe support and 0x03 adds configuration; 0x02 alone writes
// nothing. The strip size comes from data bytes 2 and 3, low byte first: 0x00, 0x02 gives 0x0200 =
// 512.
TEST(NvmeSupport, ConfigurationAndStripSizeNeedTheBitsBefore)
{
    struct Case {
        const char* name;
        Bytes pages;
        // Expected CONTROLLER_SUPPORTS_NVME value; it is written in every case, FALSE included.
        const char* supported;
        // "kept" expects the value preset before the call, meaning the publisher did not write the
        // attribute.
        const char* configuration;
        const char* stripSize;
    };
    // The last case has only two data bytes, so configuration is published but the strip size
    // stays at its preset value.
    const Case cases[] = {
        {"no page", featurePages({}), ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_FALSE, "kept", "kept"},
        {"supported only", featurePages({{0x0D, 1, {0x01, 0, 0x00, 0x02}}}), ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_TRUE,
         ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_FALSE, "kept"},
        {"configurable with strip size", featurePages({{0x0D, 1, {0x03, 0, 0x00, 0x02}}}),
         ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_TRUE, ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_TRUE, "512"},
        {"configuration bit alone is ignored", featurePages({{0x0D, 1, {0x02, 0, 0x00, 0x02}}}),
         ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_FALSE, "kept", "kept"},
        {"page too short for the strip size", featurePages({{0x0D, 1, {0x03, 0}}}),
         ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_TRUE, ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_TRUE, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = newController();
        // Attributes of an earlier pass stay unless this pass writes them.
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, "kept"));
        controller->setAttribute(Core::AttributePair(ATTR_NAME_NVME_MAX_STRIPSIZE_KB, "kept"));
        // The final true tells the publisher that feature pages are present, so c.pages is
        // examined.
        ReadArrayControllerInfo::publishNVMeSupport(controller, identify(), c.pages, true);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_SUPPORTS_NVME), c.supported);
        EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION), c.configuration);
        EXPECT_EQ(attribute(controller, ATTR_NAME_NVME_MAX_STRIPSIZE_KB), c.stripSize);
    }
}

// Runs on the simulated machine so the status read that publishOFASupport sends is received, and
// recorded, by the simulated controller "ctrl0".
class OfaStatusRead : public simtest::MachineTest {
protected:
    // Formats a transport address from the node path, protocol and own id, so the controller's
    // commands go to the simulated device.
    static Core::DevicePtr builtInController()
    {
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        return newController(Core::SysMod::FormatTransportAddress(fields));
    }

    // Targets of the activation-status reads the controller received.
    static std::vector<uint32_t> statusReads()
    {
        std::vector<uint32_t> targets;
        // Commands() lists what ctrl0 received, in order, so the targets come out in the order
        // sent.
        for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
            const std::vector<uint8_t>& cdb = record.bytes;
            // Only SCSI records of at least 10 bytes with 0x26 in byte 0 and 0xD4 in byte 6 count;
            // the target is bytes 2 to 5 read high byte first, so 00 00 00 03 gives 3.
            if (record.kind == "scsi" && cdb.size() >= 10 && cdb[0] == 0x26 && cdb[6] == 0xD4) {
                targets.push_back(static_cast<uint32_t>(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]));
            }
        }
        return targets;
    }
};

// A check condition (key 5, asc 0x24) is injected for every 0xD4 command to ctrl0; page data {0,
// 3, 1} gives enabled, so exactly one status read with target 3 is sent, and its failure leaves
// neither OFA status nor a STATUS attribute.
TEST_F(OfaStatusRead, EnabledActivationReadsTheStatusAndAFailureStaysQuiet)
{
    // Read cache off, so the status read is sent to the simulated controller and shows up in
    // statusReads.
    Core::SysMod::SetReadCacheOn(false);
    nlohmann::json fault = {{"device", "ctrl0"}, {"bmic", 0xD4}};
    fault["check_condition"] = {{"key", 5}, {"asc", 0x24}, {"ascq", 0}};
    UseOverlay({{"faults", nlohmann::json::array({fault})}});
    Core::DevicePtr controller = builtInController();
    // Preset so that kAbsent below shows the failed read removed the earlier status rather than
    // leaving it.
    controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_NOT_RUNNING));
    ReadArrayControllerInfo::publishOFASupport(controller, identify(), featurePages({{0x0E, 6, {0, 3, 1}}}), true);
    EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_OFA_ENABLED), ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE);
    EXPECT_EQ(statusReads(), (std::vector<uint32_t>{3}));
    // The failed read is not reported and leaves no status behind.
    EXPECT_EQ(attribute(controller, ATTR_NAME_OFA_STATUS), kAbsent);
    EXPECT_EQ(attribute(controller, ATTR_NAME_STATUS), kAbsent);
}

} // namespace
