// The library's adapter walk and its discovery behind a controller, run
// against the built-in machine: every route the library takes to a
// controller must reach the devices the description puts behind it.
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/transportAddress.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/device_model.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

namespace TA = Core::SysMod;

TA::TransportAddress fieldsOf(const std::string& text)
{
    TA::TransportAddress fields;
    TA::ParseTransportAddress(text, fields);
    return fields;
}

size_t countOf(const TA::DeviceTypeAddressMap& devices, unsigned short code)
{
    const auto found = devices.find(code);
    return found == devices.end() ? 0 : found->second.size();
}

TEST(SimulatedDiscovery, ControllerReportsItsDrivesSepExpanderAndLogicalDrives)
{
    vela_test::ScopedSandbox sandbox;
    StorageAdapterIterator iterator;
    ASSERT_EQ(iterator.arrayControllers.size(), 1u);
    const std::string controller = *iterator.arrayControllers.begin();
    EXPECT_EQ(fieldsOf(controller)[TA::TA_PROTOCOL], "4");

    TA::DeviceTypeAddressMap devices;
    EXPECT_EQ(TA::DiscoverUnmaskedPhysicalDevices(controller, devices), 7u);
    EXPECT_EQ(countOf(devices, 0), 5u); // ctrl0.d0 .. ctrl0.d4
    EXPECT_EQ(countOf(devices, 5), 1u); // ctrl0.exp0
    EXPECT_EQ(countOf(devices, 6), 1u); // ctrl0.sep0

    Common::list<std::string> external;
    TA::LogicalDriveAddressMap local;
    EXPECT_EQ(TA::DiscoverLogicalDevices(controller, external, local), 2u);
    EXPECT_TRUE(external.empty());
    EXPECT_TRUE(local.contains(0));
    EXPECT_TRUE(local.contains(1));
}

TEST(SimulatedDiscovery, CsmiGeneralQueriesGiveControllerAndHbaTheirStatus)
{
    vela_test::ScopedSandbox sandbox;
    StorageAdapterIterator iterator;
    ASSERT_EQ(iterator.arrayControllers.size(), 1u);
    ASSERT_EQ(iterator.csmiHbas.size(), 1u);
    const TA::TransportAddress ctrl = fieldsOf(*iterator.arrayControllers.begin());
    EXPECT_EQ(ctrl[TA::TA_STATUS], "OK");
    EXPECT_EQ(ctrl[TA::TA_SERIAL_NUMBER], "PDNLH0BRH7V1C2");
    EXPECT_EQ(ctrl[TA::TA_PCI_LOCATION], "FFFF5E0000"); // bus 94
    const TA::TransportAddress hba = fieldsOf(*iterator.csmiHbas.begin());
    EXPECT_EQ(hba[TA::TA_STATUS], "OK");
    EXPECT_EQ(hba[TA::TA_PCI_LOCATION], "FFFF370000"); // bus 55
}

} // namespace

namespace {

// The SIS interface's command block names the controller's own SCSI address;
// asked of the built-in controller, whose driver answers "AACAPI" as well.
TEST(SimulatedDiscovery, SisCommandBlockGivesTheControllerItsScsiAddress)
{
    vela_test::ScopedSandbox sandbox;
    StorageAdapterIterator iterator;
    ASSERT_EQ(iterator.arrayControllers.size(), 1u);
    TA::TransportAddress ctrl = fieldsOf(*iterator.arrayControllers.begin());
    ASSERT_TRUE(TA::AACAPIDiscoverDevices(ctrl));
    EXPECT_EQ(ctrl[TA::TA_OWN_ID], "SCSI:0:0:0");
    EXPECT_EQ(ctrl[TA::TA_PARENT_ID], "SCSI:0:0:0");
}

} // namespace

namespace {

// The generated large machine: one walked controller per described one, each
// in its own slot, and none left over from the base description.
TEST(SimulatedDiscovery, LargeMachineListsEightControllersInTheirSlots)
{
    vela_test::ScopedSandbox sandbox;
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/large.json");
    StorageAdapterIterator iterator;
    ASSERT_EQ(iterator.arrayControllers.size(), 8u);
    for (auto it = iterator.arrayControllers.begin(); it != iterator.arrayControllers.end(); ++it) {
        const TA::TransportAddress ctrl = fieldsOf(*it);
        EXPECT_EQ(ctrl[TA::TA_LOCATION].substr(0, 2), "S:") << ctrl[TA::TA_INSTANCE_ID];
        EXPECT_EQ(ctrl[TA::TA_STATUS], "OK");
    }
}

} // namespace

namespace {

TEST(SimulatedDiscovery, CsmiHbaReportsItsDrivesExpandersAndSeps)
{
    vela_test::ScopedSandbox sandbox;
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/disks_and_volumes.json");
    StorageAdapterIterator iterator;
    std::map<std::string, TA::DeviceTypeAddressMap> byBus;
    for (const std::string& hba : iterator.csmiHbas) {
        TA::DeviceTypeAddressMap devices;
        TA::DiscoverUnmaskedPhysicalDevices(hba, devices);
        byBus[fieldsOf(hba)[TA::TA_PCI_LOCATION]] = devices;
    }
    sim::Machine::UseDefault();
    // The default adapter: two drives and a SEP behind one expander (its tape
    // is not listed by the walk).
    TA::DeviceTypeAddressMap& first = byBus["FFFF370000"];
    EXPECT_EQ(countOf(first, 0), 2u);
    EXPECT_EQ(countOf(first, 5), 1u);
    EXPECT_EQ(countOf(first, 6), 1u);
    // The second: a drive of its own and one behind each of two expanders.
    TA::DeviceTypeAddressMap& second = byBus["FFFF3C0000"];
    EXPECT_EQ(countOf(second, 0), 3u);
    EXPECT_EQ(countOf(second, 5), 2u);
    EXPECT_EQ(countOf(second, 6), 1u);
}

} // namespace

namespace {

// The built-in machine with more laid over its adapter's expander.
nlohmann::json withExpander(nlohmann::json expander)
{
    expander["id"] = "hba0.exp0";
    return nlohmann::json::object(
        {{"base", "default"},
         {"storage",
          nlohmann::json::object(
              {{"adapters", nlohmann::json::array({nlohmann::json::object(
                                {{"id", "hba0"}, {"expanders", nlohmann::json::array({expander})}})})}})}});
}

nlohmann::json drive(const std::string& id)
{
    return nlohmann::json::object({{"id", id}, {"model", "TOVRIN600SAS"}});
}

// SMP REPORT GENERAL requests an expander received.
size_t reportGeneralCount(const std::string& id)
{
    size_t count = 0;
    for (const auto& record : sim::Machine::Current().Storage().Find(id)->Commands()) {
        count += record.kind == "csmi" && record.bytes.size() > 2 && record.bytes[0] == 23 && record.bytes[2] == 0x00;
    }
    return count;
}

TA::DeviceTypeAddressMap walkBuiltInAdapter()
{
    StorageAdapterIterator iterator;
    EXPECT_EQ(iterator.csmiHbas.size(), 1u);
    TA::DeviceTypeAddressMap devices;
    if (!iterator.csmiHbas.empty()) TA::DiscoverUnmaskedPhysicalDevices(*iterator.csmiHbas.begin(), devices);
    return devices;
}

// Expanders that report their upstream link and a cable back to one walked
// already: each expander is walked once and the walk ends.
TEST(SimulatedDiscovery, CsmiWalkEndsInALoopOfExpandersWalkingEachOnce)
{
    vela_test::ScopedSandbox sandbox(withExpander(nlohmann::json::object(
        {{"upstream_phy", 0},
         {"expanders",
          nlohmann::json::array({nlohmann::json::object(
              {{"id", "hba0.exp1"},
               {"upstream_phy", 3},
               {"links", nlohmann::json::array({nlohmann::json::object({{"phy", 5}, {"to", "hba0.exp0"}})})},
               {"drives", nlohmann::json::array({drive("hba0.d7")})}})})}})));
    platform::ScopedVirtualClock clock;
    TA::DeviceTypeAddressMap devices = walkBuiltInAdapter();
    EXPECT_EQ(countOf(devices, 5), 2u);
    EXPECT_EQ(countOf(devices, 0), 3u); // hba0.d0, hba0.d1, hba0.d7
    EXPECT_EQ(countOf(devices, 6), 1u);
    EXPECT_EQ(reportGeneralCount("hba0.exp0"), 1u);
    EXPECT_EQ(reportGeneralCount("hba0.exp1"), 1u);
}

// A cascade deeper than the walk goes: expanders below the sixteenth level
// are not asked, the ones above are listed with their drives.
TEST(SimulatedDiscovery, CsmiWalkStopsAtTheSixteenthExpanderLevel)
{
    // hba0.exp0 is level 1; the chain adds levels 2 to 19, one drive each.
    nlohmann::json chain;
    for (int level = 19; level >= 2; --level) {
        nlohmann::json expander = nlohmann::json::object(
            {{"id", "hba0.c" + std::to_string(level)},
             {"drives", nlohmann::json::array({drive("hba0.cd" + std::to_string(level))})}});
        if (!chain.is_null()) expander["expanders"] = nlohmann::json::array({chain});
        chain = expander;
    }
    vela_test::ScopedSandbox sandbox(withExpander(nlohmann::json::object({{"expanders", nlohmann::json::array({chain})}})));
    platform::ScopedVirtualClock clock;
    TA::DeviceTypeAddressMap devices = walkBuiltInAdapter();
    EXPECT_EQ(countOf(devices, 5), 16u);
    EXPECT_EQ(countOf(devices, 0), 17u); // hba0.d0, hba0.d1 and levels 2 to 16
    EXPECT_EQ(reportGeneralCount("hba0.c16"), 1u);
    EXPECT_EQ(reportGeneralCount("hba0.c17"), 0u);
}

} // namespace
