// A CSMI host bus adapter through whole re-enumerations: the devices its
// enclosure discovery and its drive discovery publish, and what each device
// behind it is asked in a pass. Both discoveries build the adapter's
// physical device map, and an adapter has no read-cache state (only array
// controllers get one), so each pass walks the adapter twice: every device
// gets the walk's INQUIRY and every expander its REPORT GENERAL and one
// DISCOVER per phy once per walk, and a re-enumeration asks them all again.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/sysmod/readCache.h"
#include "tests/fixtures/libraryState.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/catalog/catalog.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Core::DevicePtr;

class CsmiAdapterWalks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        nlohmann::json overlay = Machine();
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
        VelaTest::ResetLibraryProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
        if (GetParam()) {
            Core::SysMod::SetReadCacheOn(true);
            Core::SysMod::SetReadCacheDefault(true);
        }
    }
    void TearDown() override
    {
        sim::Machine::UseDefault();
        VelaTest::ResetLibraryProcessState();
    }

    // The built-in adapter: a drive on an adapter phy, an expander with an
    // enclosure processor, two drives and a tape, and a plain expander with a
    // drive.
    static nlohmann::json Machine()
    {
        using J = nlohmann::json;
        auto device = [](const char* id, const char* model, const char* serial) {
            return J::object({{"id", id}, {"model", model}, {"serial", serial}});
        };
        const J withSep = J::object(
            {{"id", "hba0.exp0"},
             {"drives", J::array({device("hba0.d0", "TOVRIN600SAS", "WALKD0"),
                                  device("hba0.d1", "TOVRIN480SATA", "WALKD1")})},
             {"seps", J::array({J::object({{"id", "hba0.sep0"}, {"serial", "WALKSEP0"}})})}});
        const J plain =
            J::object({{"id", "hba0.exp1"}, {"drives", J::array({device("hba0.d6", "TOVRIN480SATA", "WALKD6")})}});
        const J adapter = J::object({{"id", "hba0"},
                                     {"drives", J::array({device("hba0.d5", "TOVRIN600SAS", "WALKD5")})},
                                     {"expanders", J::array({withSep, plain})}});
        return J::object({{"storage", J::object({{"adapters", J::array({adapter})}})}});
    }

    static sim::storage::StorageMachine& Storage() { return sim::Machine::Current().Storage(); }

    static DevicePtr Reenumerate()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        for (auto it = root->ChildrenBegin(); it != root->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_HBA_NAME) == "ATTR_VALUE_HBA_NAME_FENRIK_12") return *it;
        }
        return DevicePtr();
    }

    static std::vector<DevicePtr> Children(const DevicePtr& parent, const char* type)
    {
        std::vector<DevicePtr> out;
        for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_TYPE) == type) out.push_back(*it);
        }
        return out;
    }

    static std::set<std::string> Serials(const std::vector<DevicePtr>& devices)
    {
        std::set<std::string> out;
        for (const DevicePtr& d : devices) out.insert(d->getAttributeString(ATTR_NAME_SERIAL_NUMBER));
        return out;
    }

    // The walk's INQUIRY (allocation length 116) a device received.
    static size_t WalkInquiries(const char* id)
    {
        size_t count = 0;
        for (const auto& r : Storage().Find(id)->Commands()) {
            const std::vector<uint8_t> cdb{0x12, 0x00, 0x00, 0x00, 0x74, 0x00};
            count += r.kind == "scsi" && r.bytes == cdb;
        }
        return count;
    }

    // The SMP requests an expander received: REPORT GENERAL under 0x100,
    // DISCOVER under its phy.
    static std::map<unsigned int, size_t> SmpRequests(const char* id)
    {
        std::map<unsigned int, size_t> out;
        for (const auto& r : Storage().Find(id)->Commands()) {
            if (r.kind != "csmi" || r.bytes.size() < 3 || r.bytes[0] != 23 || r.bytes[1] != 0x40) continue;
            if (r.bytes[2] == 0x00) ++out[0x100];
            if (r.bytes[2] == 0x10 && r.bytes.size() > 10) ++out[r.bytes[10]];
        }
        return out;
    }

    static void ExpectPublished(const DevicePtr& adapter)
    {
        ASSERT_TRUE(adapter);
        // The drive on the adapter phy and the one behind the plain expander
        // are the adapter's; the enclosure carries those at its expander.
        EXPECT_EQ(Serials(Children(adapter, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)),
                  (std::set<std::string>{"WALKD5", "WALKD6"}));
        const auto enclosures = Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
        ASSERT_EQ(enclosures.size(), 1u);
        EXPECT_EQ(enclosures[0]->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "WALKSEP0");
        EXPECT_EQ(enclosures[0]->getAttributeString(ATTR_NAME_BOX), "1");
        EXPECT_EQ(Serials(Children(enclosures[0], ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)),
                  (std::set<std::string>{"WALKD0", "WALKD1"}));
    }

    static void ExpectAskedPerWalk(size_t walks)
    {
        for (const char* id : {"hba0.d0", "hba0.d1", "hba0.d5", "hba0.d6", "hba0.sep0"}) {
            EXPECT_EQ(WalkInquiries(id), walks) << id;
        }
        for (const char* id : {"hba0.exp0", "hba0.exp1"}) {
            const std::map<unsigned int, size_t> smp = SmpRequests(id);
            const size_t phys = Storage().Description().Find(id)->model->phys;
            EXPECT_EQ(smp.size(), phys + 1) << id;
            for (const auto& [phy, count] : smp) EXPECT_EQ(count, walks) << id << " phy " << phy;
        }
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_P(CsmiAdapterWalks, EveryPassPublishesTheSameDevicesAndAsksAgain)
{
    ExpectPublished(Reenumerate());
    ExpectAskedPerWalk(2);
    ExpectPublished(Reenumerate());
    ExpectAskedPerWalk(4);
}

INSTANTIATE_TEST_SUITE_P(ReadCache, CsmiAdapterWalks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
