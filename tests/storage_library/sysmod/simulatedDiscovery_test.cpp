// The library's adapter walk and its discovery behind a controller, run
// against the built-in machine: every route the library takes to a
// controller must reach the devices the description puts behind it.
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/transportAddress.h"
#include "tests/fixtures/scopedSandbox.h"

#include "sim/machine.h"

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
