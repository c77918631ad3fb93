// The enclosures behind a CSMI host bus adapter of the simulated machine:
// one per expander whose SEP answers, at the depth of its expander below
// the adapter port, carrying its SEP and the drives at its node.
#include "storage_library/operations/csmiEnclosureWalk.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/storageEnclosure.h"
#include "tests/fixtures/libraryState.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Core::DevicePtr;

// Each test runs against a freshly initialized library on the simulated machine. The sandbox and
// virtual clock fields live for the whole test. TearDown puts the default machine back, so one
// test's overlay does not reach the next.
class CsmiEnclosureWalk : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    void TearDown() override
    {
        sim::Machine::UseDefault();
        VelaTest::ResetLibraryProcessState();
    }

    // Process state is reset before initializing and registering operations, so the library is
    // rebuilt against whichever machine is current at that moment.
    static void Restart()
    {
        VelaTest::ResetLibraryProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
    }

    // Layers the overlay on the default machine, then restarts the library so the next enumeration
    // sees the new topology.
    static void Use(nlohmann::json overlay)
    {
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
        Restart();
    }

    static sim::storage::StorageMachine& Storage() { return sim::Machine::Current().Storage(); }

    // Formats the simulated device's SAS address as 16 uppercase hex digits, zero-padded, which is
    // the form the SEP's WWID and both unique ids are compared in; for example 0x5000ABC becomes
    // 0000000005000ABC.
    static std::string SasAddress(const std::string& simId)
    {
        // Sixteen digits plus the terminating NUL.
        char text[17];
        std::snprintf(text, sizeof(text), "%016llX",
                      static_cast<unsigned long long>(Storage().Description().Find(simId)->sasAddress));
        return text;
    }

    // The Fenrik12 after a re-enumeration, whose enclosure discovery walks its
    // expanders.
    static DevicePtr Enumerated()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        DevicePtr adapter;
        for (auto it = root->ChildrenBegin(); it != root->ChildrenEnd(); ++it) {
            // If more than one child matches, the last one wins. If none matches, adapter stays
            // null, which the EXPECT below reports and each test then stops on with ASSERT_TRUE.
            if ((*it)->getAttributeString(ATTR_NAME_HBA_NAME) == "ATTR_VALUE_HBA_NAME_FENRIK_12") adapter = *it;
        }
        EXPECT_TRUE(adapter);
        return adapter;
    }

    // Keeps only the adapter's children typed as storage enclosures, in child order; the tests
    // read index 0 as the shallower enclosure.
    static std::vector<DevicePtr> Enclosures(const DevicePtr& adapter)
    {
        std::vector<DevicePtr> out;
        for (auto it = adapter->ChildrenBegin(); it != adapter->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_TYPE) == ATTR_VALUE_TYPE_STORAGE_ENCLOSURE) out.push_back(*it);
        }
        return out;
    }

    // Places hba0.exp1 beneath hba0.exp0, carrying one SATA drive and one SEP, so the adapter
    // gains an expander at depth two.
    static nlohmann::json ChainedExpanders()
    {
        return {{"storage",
                 {{"adapters",
                   {{{"id", "hba0"},
                     {"expanders",
                      {{{"id", "hba0.exp0"},
                        {"expanders",
                         {{{"id", "hba0.exp1"},
                           {"drives", {{{"id", "hba0.d2"}, {"model", "TOVRIN480SATA"}}}},
                           {"seps", {{{"id", "hba0.sep1"}, {"model", "ORVA52SEP"}}}}}}}}}}}}}}}};
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(CsmiEnclosureWalk, BuiltInAdapterHasOneEnclosureWithItsSepAndDrives)
{
    const DevicePtr adapter = Enumerated();
    ASSERT_TRUE(adapter);
    const auto enclosures = Enclosures(adapter);
    // The default adapter has one expander whose SEP answers, so exactly one enclosure is
    // expected.
    ASSERT_EQ(enclosures.size(), 1u);
    const DevicePtr& e = enclosures.front();
    const std::string sepSas = SasAddress("hba0.sep0");
    // Box is the expander's depth below the adapter port, so the first expander gives "1".
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_BOX), "1");
    // The product id is compared with its padding to 16 characters intact.
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_PRODUCT_ID), "VSEP12 SEP      ");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_FIRMWARE_REVISION), "2.10");
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_SERIAL_NUMBER), Storage().Description().Find("hba0.sep0")->serial);
    EXPECT_EQ(e->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Internal Drive Enclosure");
    // The enclosure's unique id carries the SEP's SAS address after ",SE:".
    EXPECT_NE(e->GetUniqueId().find(",SE:" + sepSas), std::string::npos);

    const DevicePtr sep = static_cast<Schema::StorageEnclosure&>(*e).GetSEP();
    ASSERT_TRUE(sep);
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_WWID), sepSas);
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_PORT), "0");
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_BOX), "1");
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_PRODUCT_ID), "VSEP12 SEP      ");
    // The substr starts three characters before the address, so the SEP's unique id must end with
    // the ",S:" tag followed by its address.
    EXPECT_EQ(sep->GetUniqueId().substr(sep->GetUniqueId().size() - sepSas.size() - 3), ",S:" + sepSas);
    // The SAS and the SATA drive at the expander; the tape is not a drive.
    EXPECT_EQ(static_cast<Schema::StorageEnclosure&>(*e).GetDriveAddresses().size(), 2u);

    // A second walk updates the same enclosure.
    Core::DevicePublisher publisher;
    // Running discovery directly a second time must find the existing enclosure: the count stays
    // at one and the child is the same object, not a replacement.
    EXPECT_TRUE(
        Operations::discoverCSMIEnclosures(publisher, static_cast<Schema::HostBusAdapter&>(*adapter)).isSuccess());
    ASSERT_EQ(Enclosures(adapter).size(), 1u);
    EXPECT_EQ(Enclosures(adapter).front().get(), e.get());
}

TEST_F(CsmiEnclosureWalk, ChainedExpandersGiveOneEnclosurePerDepth)
{
    Use(ChainedExpanders());
    const DevicePtr adapter = Enumerated();
    ASSERT_TRUE(adapter);
    const auto enclosures = Enclosures(adapter);
    // Two expanders with answering SEPs give one enclosure per depth.
    ASSERT_EQ(enclosures.size(), 2u);
    EXPECT_EQ(enclosures[0]->getAttributeString(ATTR_NAME_BOX), "1");
    EXPECT_EQ(enclosures[1]->getAttributeString(ATTR_NAME_BOX), "2");
    EXPECT_EQ(enclosures[1]->getAttributeString(ATTR_NAME_PRODUCT_ID), "ORVA52 IOM A    ");
    EXPECT_EQ(enclosures[1]->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Orva 52 Disk Enclosure");
    EXPECT_EQ(static_cast<Schema::StorageEnclosure&>(*enclosures[0]).GetDriveAddresses().size(), 2u);
    // The deeper enclosure counts only the SATA drive at hba0.exp1, and the first still counts 2,
    // so drives below an enclosure's own expander are not added to it.
    EXPECT_EQ(static_cast<Schema::StorageEnclosure&>(*enclosures[1]).GetDriveAddresses().size(), 1u);
}

TEST_F(CsmiEnclosureWalk, ASilentSepGivesNoEnclosureButTheWalkGoesDeeper)
{
    nlohmann::json overlay = ChainedExpanders();
    // The SEP at the first expander answers INQUIRY (0x12) with a check condition, so that
    // expander yields no enclosure.
    overlay["faults"] = {{{"device", "hba0.sep0"},
                          {"scsi", 0x12},
                          {"count", 0},
                          {"check_condition", {{"key", 5}, {"asc", 0x24}, {"ascq", 0}}}}};
    Use(overlay);
    const DevicePtr adapter = Enumerated();
    ASSERT_TRUE(adapter);
    const auto enclosures = Enclosures(adapter);
    ASSERT_EQ(enclosures.size(), 1u);
    // The remaining enclosure still reports box "2": depth counts expanders walked, not enclosures
    // made.
    EXPECT_EQ(enclosures[0]->getAttributeString(ATTR_NAME_BOX), "2");
}

TEST_F(CsmiEnclosureWalk, AFailingSerialNumberPageLeavesTheSerialEmpty)
{
    const DevicePtr adapter = Enumerated();
    ASSERT_TRUE(adapter);
    ASSERT_EQ(Enclosures(adapter).size(), 1u);
    // Confirms the serial is normally filled, so the empty value at the end can only come from the
    // fault.
    EXPECT_NE(Enclosures(adapter)[0]->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "");
    // The discovery's and the walk's INQUIRY pass, the serial page fails.
    sim::storage::Fault serial;
    serial.device = "hba0.sep0";
    serial.scsi = 0x12;
    // Start 2 lets the first two INQUIRYs to the SEP through, and count 1 fails only the next one,
    // the serial page.
    serial.start = 2;
    serial.count = 1;
    serial.checkCondition = sim::storage::Sense{5, 0x24, 0};
    Storage().Faults().Add(serial);
    Core::DevicePublisher publisher;
    Operations::discoverCSMIEnclosures(publisher, static_cast<Schema::HostBusAdapter&>(*adapter));
    const auto enclosures = Enclosures(adapter);
    ASSERT_EQ(enclosures.size(), 1u);
    // The serial attribute is still set, only empty, rather than left off the enclosure.
    EXPECT_TRUE(enclosures[0]->hasAttribute(ATTR_NAME_SERIAL_NUMBER));
    EXPECT_EQ(enclosures[0]->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "");
}

} // namespace
