// The publishers that send controller commands of their own (SSD caching
// memory, I2C and MCTP sideband, power modes), run against the built-in
// controller of the simulated machine, with failures injected per opcode.
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include "controllerReplies.h"
#include "sim/storageRequests.h"

#include "sim/machine.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;
using Expected = std::vector<std::pair<std::string, std::string>>;

// Pairs an attribute name with the text that flag() gives for a boolean, so one expected list can
// hold both flag checks and literal values.
std::pair<std::string, std::string> is(const char* name, bool value)
{
    return {name, flag(name, value)};
}

// Each test gets a simulated machine. The fixture switches the read cache off before every test
// and turns Vela cache support back on afterwards, so the switch that SsdCachingGates turns off
// cannot carry into later tests however that test ends.
class ControllerCommandPublishers : public simtest::MachineTest {
protected:
    void SetUp() override
    {
        simtest::MachineTest::SetUp();
        // Every test in this fixture starts with the read cache off, whatever an earlier test set.
        Core::SysMod::SetReadCacheOn(false);
    }
    void TearDown() override
    {
        // Restored before the base TearDown, so the next test starts with support on even if a
        // test returned before restoring it.
        Operations::SetVelaCacheSupportEnabled(true);
        simtest::MachineTest::TearDown();
    }

    // The built-in controller, reached through its miniport.
    static Core::DevicePtr controller(const char* name = nullptr)
    {
        // The node path, protocol and own ID are formatted into the transport address string that
        // the ArrayController is built with. The remaining constructor arguments are passed as
        // they are.
        Core::SysMod::TransportAddress fields{};
        fields[Core::SysMod::TA_NODE_PATH] = "\\\\.\\Scsi0:";
        fields[Core::SysMod::TA_PROTOCOL] = "0";
        fields[Core::SysMod::TA_OWN_ID] = "CISS:0000000000000000";
        Core::DevicePtr device(
            new Schema::ArrayController(Core::SysMod::FormatTransportAddress(fields), 0, 32, 128, "C"));
        // The name is set only when one is given. The power and SSD caching tests pass none, so
        // their controllers carry no controller name.
        if (name != nullptr) {
            device->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, name));
        }
        return device;
    }

    // BMIC commands of the opcode (and target, when given) the controller received.
    static size_t sent(uint8_t opcode, std::optional<uint32_t> target = std::nullopt)
    {
        size_t count = 0;
        // Scans every command the simulated device "ctrl0" has recorded, including commands it
        // failed through an injected fault.
        for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
            // Skips records that are not SCSI, records too short to read byte 6, records whose
            // byte 0 is not 0x26, and records whose byte 6 is a different opcode.
            if (record.kind != "scsi" || record.bytes.size() < 7 || record.bytes[0] != 0x26 || record.bytes[6] != opcode) {
                continue;
            }
            // The target is read big-endian from bytes 2 to 5. For example, bytes 00 01 00 00 give
            // 0x10000, the target SidebandModelProbesI2C expects.
            const uint32_t t = (uint32_t(record.bytes[2]) << 24) | (uint32_t(record.bytes[3]) << 16) |
                               (uint32_t(record.bytes[4]) << 8) | record.bytes[5];
            // With no target, every command of the opcode counts. Otherwise only an exact target
            // match adds the bool's 0 or 1.
            count += !target || *target == t;
        }
        return count;
    }

    // Queues a fault on ctrl0 that answers commands of this opcode with a check condition of sense
    // 5/0x24/0. The count defaults to 1.
    static void fail(uint8_t opcode, uint32_t count = 1)
    {
        sim::storage::Fault fault;
        fault.device = "ctrl0";
        fault.bmic = opcode;
        fault.count = count;
        fault.checkCondition = sim::storage::Sense{5, 0x24, 0};
        sim::Machine::Current().Storage().Faults().Add(fault);
    }

    // Checks only the listed attributes, in order. Streaming the name means a mismatch reports
    // which attribute failed, and attributes not listed are not checked at all.
    static void expect(const Core::DevicePtr& device, const Expected& expected)
    {
        for (const auto& [name, value] : expected) {
            EXPECT_EQ(attribute(device, name), value) << name;
        }
    }
};

// A controller with neither a feature page nor the HUSKAVEL name publishes every I2C and MCTP
// capability and enable flag as false and no I2C address. It sends no opcode 0x80 command at all.
TEST_F(ControllerCommandPublishers, SidebandWithoutPageOrSidebandModel)
{
    Core::DevicePtr device = controller("ATTR_VALUE_CONTROLLER_NAME_OTHER");
    ReadArrayControllerInfo::publishSidebandCapabilities(device, identify(), Schema::ReplyBytes(), false);
    ReadArrayControllerInfo::publishSidebandInformation(device);
    expect(device, {is(ATTR_NAME_CONTROLLER_I2C_SET_SUPPORTED, false), is(ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED, false),
                    is(ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED, false), is(ATTR_NAME_CONTROLLER_MCTP_SET_SUPPORTED, false),
                    is(ATTR_NAME_CONTROLLER_I2C_ENABLED, false), is(ATTR_NAME_CONTROLLER_MCTP_ENABLED, false),
                    {ATTR_NAME_CONTROLLER_I2C_ADDRESS, kAbsent}});
    EXPECT_EQ(sent(0x80), 0u);
}

// With the HUSKAVEL name and no pages, publishing capabilities sends exactly one 0x80 probe to
// target 0x10000. The information step then publishes the I2C clock, stretching and address "80"
// but no MCTP EID.
TEST_F(ControllerCommandPublishers, SidebandModelProbesI2C)
{
    Core::DevicePtr device = controller(ATTR_VALUE_CONTROLLER_NAME_HUSKAVEL);
    ReadArrayControllerInfo::publishSidebandCapabilities(device, identify(), Schema::ReplyBytes(), false);
    EXPECT_EQ(sent(0x80, 0x10000), 1u);
    ReadArrayControllerInfo::publishSidebandInformation(device);
    expect(device, {is(ATTR_NAME_CONTROLLER_I2C_SET_SUPPORTED, true), is(ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED, true),
                    is(ATTR_NAME_CONTROLLER_I2C_ENABLED, true), is(ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED, false),
                    {ATTR_NAME_CONTROLLER_I2C_CLOCK_SPEED, ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_400KHZ},
                    {ATTR_NAME_CONTROLLER_I2C_CLOCK_STRETCHING, ATTR_VALUE_CONTROLLER_I2C_CLOCK_STRETCHING_ENABLED},
                    {ATTR_NAME_CONTROLLER_I2C_ADDRESS, "80"},
                    {ATTR_NAME_CONTROLLER_MCTP_EID, kAbsent}});
    // MCTP get is not supported here, so the 0x80 read to target 0x20000 is never sent.
    EXPECT_EQ(sent(0x80, 0x20000), 0u);
}

TEST_F(ControllerCommandPublishers, SidebandPageAndFailedI2CRead)
{
    // I2C set and get, MCTP get; I2C and MCTP enabled.
    const Bytes pages = featurePages({{0x0E, 3, {0x00, 0x07, 0x03}}});
    // The same page is run twice, once with the I2C read succeeding and once with it failing. Each
    // pass starts from a fresh default machine, so commands and faults from the first pass do not
    // count in the second.
    for (bool i2cFails : {false, true}) {
        SCOPED_TRACE(i2cFails ? "I2C read fails" : "both read");
        sim::Machine::UseDefault();
        Core::DevicePtr device = controller(ATTR_VALUE_CONTROLLER_NAME_HUSKAVEL);
        ReadArrayControllerInfo::publishSidebandCapabilities(device, identify(), pages, true);
        EXPECT_EQ(sent(0x80), 0u) << "no probe when the page reports I2C get";
        // The fault is armed only after the capabilities were published, so it can hit only the
        // read made by publishSidebandInformation.
        if (i2cFails) {
            fail(0x80);
        }
        ReadArrayControllerInfo::publishSidebandInformation(device);
        // When the I2C read fails, the 0x80 command to target 0x20000 is never sent. The I2C
        // address and the MCTP EID, bus and function are then all absent, while the MCTP enable
        // flag still comes from the page.
        EXPECT_EQ(sent(0x80, 0x20000), i2cFails ? 0u : 1u);
        expect(device, {is(ATTR_NAME_CONTROLLER_MCTP_SET_SUPPORTED, false), is(ATTR_NAME_CONTROLLER_MCTP_ENABLED, true),
                        {ATTR_NAME_CONTROLLER_I2C_ADDRESS, i2cFails ? kAbsent : "80"},
                        {ATTR_NAME_CONTROLLER_MCTP_EID, i2cFails ? kAbsent : "8"},
                        {ATTR_NAME_CONTROLLER_MCTP_BUS, i2cFails ? kAbsent : "58"},
                        {ATTR_NAME_CONTROLLER_MCTP_FUNCTION, i2cFails ? kAbsent : "0"}});
    }
}

// Opcode 0xEE is sent once each to targets 1 and 3. The configured, operational and default modes
// all read performant, and the power consumption "11000" comes from the simulated controller's
// reply.
TEST_F(ControllerCommandPublishers, PowerModesFromTheController)
{
    Core::DevicePtr device = controller();
    // All three modes, survival supported and configurable, default readable.
    ReadArrayControllerInfo::publishPowerAttributes(device, identify(), featurePages({{9, 1, {0x07, 0x03, 0x08}}}),
                                                    true);
    expect(device, {is(ATTR_NAME_POWER_MODE_SUPPORTED, true), is(ATTR_NAME_POWER_MODE_LOW_AUTOMATED_SUPPORTED, true),
                    {ATTR_NAME_POWER_CONSUMPTION, "11000"},
                    {ATTR_NAME_POWER_MODE_CONFIGURED, ATTR_VALUE_POWER_MODE_PERFORMANT},
                    {ATTR_NAME_POWER_MODE_OPERATIONAL, ATTR_VALUE_POWER_MODE_PERFORMANT},
                    {ATTR_NAME_POWER_MODE_DEFAULT, ATTR_VALUE_POWER_MODE_PERFORMANT},
                    is(ATTR_NAME_POWER_MODE_WARNING_TEMPERATURE, false),
                    {ATTR_NAME_POWER_MODE_WARNING_REBOOT, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED},
                    is(ATTR_NAME_SURVIVAL_MODE_SUPPORTED, true), is(ATTR_NAME_SURVIVAL_MODE_CONFIGURABLE, true),
                    is(ATTR_NAME_SURVIVAL_MODE_ENABLED, false)});
    EXPECT_EQ(sent(0xEE, 1), 1u);
    EXPECT_EQ(sent(0xEE, 3), 1u);
}

// Each case fails one opcode on a fresh machine. If 0xED fails, only the consumption is lost and
// the operational mode is still read. If 0xEE fails, the operational mode, default mode and reboot
// warning are absent, and survival mode falls back to the page: enabled and not configurable.
TEST_F(ControllerCommandPublishers, PowerCommandFailures)
{
    struct Case {
        const char* name;
        uint8_t failing;
        Expected expected;
    };
    const Case cases[] = {
        {"board power fails", 0xED,
         {{ATTR_NAME_POWER_CONSUMPTION, kAbsent}, {ATTR_NAME_POWER_MODE_OPERATIONAL, ATTR_VALUE_POWER_MODE_PERFORMANT}}},
        {"power mode fails", 0xEE,
         {{ATTR_NAME_POWER_CONSUMPTION, "11000"}, {ATTR_NAME_POWER_MODE_OPERATIONAL, kAbsent},
          {ATTR_NAME_POWER_MODE_DEFAULT, kAbsent}, {ATTR_NAME_POWER_MODE_WARNING_REBOOT, kAbsent},
          is(ATTR_NAME_SURVIVAL_MODE_CONFIGURABLE, false), is(ATTR_NAME_SURVIVAL_MODE_ENABLED, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the machine so that neither the previous case's fault nor its recorded commands
        // affect this case.
        sim::Machine::UseDefault();
        fail(c.failing);
        Core::DevicePtr device = controller();
        // Survival enabled by the page (bit 2), so not configurable.
        ReadArrayControllerInfo::publishPowerAttributes(device, identify(), featurePages({{9, 1, {0x01, 0x07}}}), true);
        expect(device, c.expected);
        // The mode command to target 1 is sent exactly once in both cases, even in the case where
        // that very command is the one failing.
        EXPECT_EQ(sent(0xEE, 1), 1u) << "a failed board power read does not stop the mode read";
    }
}

// With no feature pages, power mode and survival mode are published as unsupported, the low-power
// and survival-enabled attributes are left absent, and neither 0xED nor 0xEE is sent.
TEST_F(ControllerCommandPublishers, NoPowerModesSendsNothing)
{
    Core::DevicePtr device = controller();
    ReadArrayControllerInfo::publishPowerAttributes(device, identify(), Schema::ReplyBytes(), false);
    expect(device, {is(ATTR_NAME_POWER_MODE_SUPPORTED, false), is(ATTR_NAME_SURVIVAL_MODE_SUPPORTED, false),
                    {ATTR_NAME_SURVIVAL_MODE_ENABLED, kAbsent}, {ATTR_NAME_POWER_MODE_LOW_SUPPORTED, kAbsent}});
    EXPECT_EQ(sent(0xED) + sent(0xEE), 0u);
}

// Codes 0, 1, 2 and 4 have mode texts, while 3 and 5 give an empty string. The reboot table fixes
// the text for each warning byte. For example, 0x40 and 0x41 share one cold-reboot text, 0x30 and
// 0x00 both mean not required, and 0x01 alone means reboot required with no reason.
TEST(PowerModeTexts, ModesAndReboots)
{
    const std::pair<uint32_t, std::string> modes[] = {
        {0, ATTR_VALUE_POWER_MODE_INVALID}, {1, ATTR_VALUE_POWER_MODE_LOW}, {2, ATTR_VALUE_POWER_MODE_LOW_AUTOMATED},
        {3, ""}, {4, ATTR_VALUE_POWER_MODE_PERFORMANT}, {5, ""}};
    for (const auto& [code, text] : modes) {
        EXPECT_EQ(ReadArrayControllerInfo::GetPowerModeText(code), text) << code;
    }
    const std::pair<uint32_t, std::string> reboots[] = {
        {0x00, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED},
        {0x30, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED},
        {0x41, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_NO_REASON},
        {0x40, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_NO_REASON},
        {0x11, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_POWER_SAVINGS},
        {0x51, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_POWER_SAVINGS},
        {0x21, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_PERFORMANCE},
        {0x60, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_PERFORMANCE},
        {0x01, ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_NO_REASON},
    };
    for (const auto& [warnings, text] : reboots) {
        EXPECT_EQ(ReadArrayControllerInfo::GetPowerModeRebootWarningText(warnings), text) << warnings;
    }
}

TEST_F(ControllerCommandPublishers, SsdCachingFromIdentify)
{
    Bytes identify = controller_replies::identify();
    // Identify bytes 124 and 125 carry the SSD caching flags and the version. The test expects
    // version "1" from byte 125.
    identify[124] = 0x0F;
    identify[125] = 1;
    Core::DevicePtr device = controller();
    ReadArrayControllerInfo::publishSsdCachingAttributes(device, identify, Schema::ReplyBytes(), false);
    expect(device, {is(ATTR_NAME_SSD_CACHING_SUPPORTED, true), is(ATTR_NAME_SSD_CACHING_ENABLED, false),
                    {ATTR_NAME_SSD_CACHING_VERSION, "1"}, is(ATTR_NAME_SSD_CACHING_RAID1_RAID10_ENABLED, false),
                    is(ATTR_NAME_SSD_CACHING_RAID5_WRITEBACK_ENABLED, false),
                    is(ATTR_NAME_SSD_CACHING_4K_DATA_VOLS_SUPPORTED, false),
                    {ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE, "4194304"}, {ATTR_NAME_SSD_CACHING_MEMORY_USED, "1048576"},
                    {ATTR_NAME_SSD_CACHING_ALGO1_TYPE, "2"}, {ATTR_NAME_SSD_CACHING_ALGO1_FIXED_HEADER_SIZE, "512"},
                    {ATTR_NAME_SSD_CACHING_ALGO1_MAXDATAVOL_BITS, "48"}, {ATTR_NAME_SSD_CACHING_ALGO2_TYPE, kAbsent},
                    {ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, "64"}, {ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, "8"},
                    {ATTR_NAME_SSD_CACHING_MIN_STRIPE_SIZE_KB, "64"},
                    is(ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED, true),
                    is(ATTR_NAME_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED, false)});
    // Exactly one 0xC1 command goes to target 0x00030000. The memory, algorithm and strip values
    // come from the simulated controller's reply to it.
    EXPECT_EQ(sent(0xC1, 0x00030000), 1u);
}

TEST_F(ControllerCommandPublishers, SsdCachingGates)
{
    Bytes identify = controller_replies::identify();
    identify[124] = 0x81; // supported and enabled
    identify[125] = 2;
    {
        SCOPED_TRACE("capability switch off");
        // With the switch off, the controller publishes supported false even though identify
        // reports support, but enabled still reads true and the version and limits are absent.
        Operations::SetVelaCacheSupportEnabled(false);
        Core::DevicePtr device = controller();
        ReadArrayControllerInfo::publishSsdCachingAttributes(device, identify, Schema::ReplyBytes(), false);
        expect(device, {is(ATTR_NAME_SSD_CACHING_SUPPORTED, false), is(ATTR_NAME_SSD_CACHING_ENABLED, true),
                        {ATTR_NAME_SSD_CACHING_VERSION, kAbsent}, {ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, kAbsent}});
        // Switched back on inside the scope so the next two scopes run with support on. TearDown
        // repeats this if the scope is never reached.
        Operations::SetVelaCacheSupportEnabled(true);
    }
    {
        SCOPED_TRACE("extended features off");
        Bytes off = identify;
        // The three changes to offsets 184, 240 and 292 make up the extended-features-off reply
        // that this scope describes.
        put32(off, 184, 0x100000);
        put32(off, 240, 300);
        off[292] = 0x04;
        Core::DevicePtr device = controller();
        // Recomputes the controller's RAID support flags from the altered reply before publishing.
        // After this, both SSD caching attributes are expected to be absent rather than false.
        static_cast<Schema::ArrayController&>(*device).SetRaidSupportFlags(off, Schema::ReplyBytes(), false);
        ReadArrayControllerInfo::publishSsdCachingAttributes(device, off, Schema::ReplyBytes(), false);
        expect(device, {{ATTR_NAME_SSD_CACHING_SUPPORTED, kAbsent}, {ATTR_NAME_SSD_CACHING_ENABLED, kAbsent}});
    }
    {
        SCOPED_TRACE("cache memory read fails");
        // The single 0xC1 read fails, so the memory and algorithm attributes are absent. The
        // version "2" from identify byte 125 and the default strip limit are still published.
        fail(0xC1);
        Core::DevicePtr device = controller();
        ReadArrayControllerInfo::publishSsdCachingAttributes(device, identify, Schema::ReplyBytes(), false);
        expect(device, {{ATTR_NAME_SSD_CACHING_MEMORY_USED, kAbsent}, {ATTR_NAME_SSD_CACHING_ALGO0_TYPE, kAbsent},
                        {ATTR_NAME_SSD_CACHING_VERSION, "2"}, {ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, "64"}});
    }
    // Across all three scopes only one 0xC1 command is recorded, even though each scope published
    // SSD caching attributes.
    EXPECT_EQ(sent(0xC1), 1u) << "only the controller that reports SSD caching is asked";
}

TEST_F(ControllerCommandPublishers, SsdCachingFromThePage)
{
    // Supported (bit 5), RAID 1/10, configurable line (bit 7); enabled; version 3.
    const auto page = [](uint16_t length, Bytes tail = {}) {
        Bytes data = {0xA2, 0x01, 0x03};
        for (uint32_t value : {512u, 16u, 2048u, 256u}) {
            // Little-endian: for example, 512 is pushed as 00 02 00 00.
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
        data.insert(data.end(), tail.begin(), tail.end());
        return featurePages({{1, 2, data, length}});
    };
    struct Case {
        const char* name;
        Bytes pages;
        Expected expected;
    };
    // A declared length of 15 gives the default limits of 64, 8 and 64 and no cache-line
    // attributes, even though the data carries 512 and 16. Length 20 with tail byte 0x06 takes the
    // strip limits 512 and 16 from the data, leaves the stripe limits absent, and sets the 128 KB
    // and 256 KB lines but not 64 KB. A missing page makes SSD caching unsupported and disabled.
    const Case cases[] = {
        {"length 15: the default limits", page(15),
         {{ATTR_NAME_SSD_CACHING_VERSION, "3"}, is(ATTR_NAME_SSD_CACHING_RAID1_RAID10_ENABLED, true),
          {ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, "64"}, {ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, "8"},
          {ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB, "64"}, {ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED, kAbsent}}},
        {"length 20: limits and line sizes", page(20, {0x06}),
         {{ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, "512"}, {ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, "16"},
          {ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB, kAbsent}, {ATTR_NAME_SSD_CACHING_MIN_STRIPE_SIZE_KB, kAbsent},
          is(ATTR_NAME_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED, true),
          is(ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED, false),
          is(ATTR_NAME_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED, true),
          is(ATTR_NAME_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED, true)}},
        {"page missing", featurePages({}),
         {is(ATTR_NAME_SSD_CACHING_SUPPORTED, false), is(ATTR_NAME_SSD_CACHING_ENABLED, false),
          {ATTR_NAME_SSD_CACHING_VERSION, kAbsent}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr device = controller();
        ReadArrayControllerInfo::publishSsdCachingAttributes(device, identify(), c.pages, true);
        expect(device, c.expected);
    }
}

} // namespace
