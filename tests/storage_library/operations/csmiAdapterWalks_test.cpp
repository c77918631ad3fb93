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
#include "storage_library/sysmod/timedOutTargets.h"
#include "tests/fixtures/libraryState.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/catalog/catalog.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Core::DevicePtr;

class AdapterWalkMachine : public ::testing::Test {
protected:
    void Start(bool readCache)
    {
        nlohmann::json overlay = Machine();
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
        VelaTest::ResetLibraryProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
        if (readCache) {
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

    // An inventory: a command pass of its own, begun as the component begins
    // one.
    static DevicePtr Reenumerate()
    {
        Core::SysMod::BeginCommandPass();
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

    // Serial -> how often a drive of that serial is published below the
    // adapter (on it or on one of its enclosures).
    static std::map<std::string, int> DrivesBelow(const DevicePtr& adapter)
    {
        std::vector<DevicePtr> drives = Children(adapter, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
        for (const DevicePtr& enclosure : Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
            for (const DevicePtr& d : Children(enclosure, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
                drives.push_back(d);
            }
        }
        std::map<std::string, int> out;
        for (const DevicePtr& d : drives) ++out[d->getAttributeString(ATTR_NAME_SERIAL_NUMBER)];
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

class CsmiAdapterWalks : public AdapterWalkMachine, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Start(GetParam()); }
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

namespace {

// A SEP that fails one INQUIRY of a pass: whichever it is, every drive
// behind the adapter is published once, under the adapter or under the
// enclosure.
class SepInquiries : public AdapterWalkMachine {
protected:
    void SetUp() override { Start(false); }

    // The SEP's INQUIRY CDBs, in arrival order.
    static std::vector<std::vector<uint8_t>> Received()
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : Storage().Find("hba0.sep0")->Commands()) {
            if (r.kind == "scsi" && !r.bytes.empty() && r.bytes[0] == 0x12) out.push_back(r.bytes);
        }
        return out;
    }

};

// The order the fault cases count on: the enclosure discovery's walk (116
// bytes), its standard INQUIRY (96 bytes) and unit serial number page, then
// the drive discovery's walk.
TEST_F(SepInquiries, APassAsksTheSepInBothWalksAndInTheEnclosureDiscovery)
{
    ASSERT_TRUE(Reenumerate());
    EXPECT_EQ(Received(), (std::vector<std::vector<uint8_t>>{{0x12, 0x00, 0x00, 0x00, 0x74, 0x00},
                                                             {0x12, 0x00, 0x00, 0x00, 0x60, 0x00},
                                                             {0x12, 0x01, 0x80, 0x00, 0xFF, 0x00},
                                                             {0x12, 0x00, 0x00, 0x00, 0x74, 0x00}}));
}

struct SepFault {
    const char* name;
    std::optional<uint32_t> inquiriesBefore; // the fault lets these pass, then fails one
    bool enclosure;                          // the pass still makes the enclosure
    const char* unread;                      // how the SEP is named as a device not read; null when it is not
    bool late = false;                       // the failed INQUIRY is answered an hour late, not refused
};

void PrintTo(const SepFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class SepFailingOnce : public SepInquiries, public ::testing::WithParamInterface<std::tuple<SepFault, int>> {};

TEST_P(SepFailingOnce, EveryDriveIsPublishedOnce)
{
    const auto& [fault, failingPass] = GetParam();
    DevicePtr adapter;
    for (int pass = 1; pass <= failingPass; ++pass) {
        if (pass == failingPass && fault.inquiriesBefore) {
            sim::storage::Fault inquiry;
            inquiry.device = "hba0.sep0";
            inquiry.scsi = 0x12;
            inquiry.start = *fault.inquiriesBefore;
            inquiry.count = 1;
            if (fault.late) {
                inquiry.delayMs = 3600000;
            } else {
                inquiry.checkCondition = sim::storage::Sense{4, 0x44, 0};
            }
            Storage().Faults().Add(inquiry);
        }
        adapter = Reenumerate();
        ASSERT_TRUE(adapter);
    }
    EXPECT_EQ(DrivesBelow(adapter), (std::map<std::string, int>{{"WALKD0", 1}, {"WALKD1", 1}, {"WALKD5", 1}, {"WALKD6", 1}}));
    EXPECT_EQ(Serials(Children(adapter, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)),
              fault.enclosure ? (std::set<std::string>{"WALKD5", "WALKD6"})
                              : (std::set<std::string>{"WALKD0", "WALKD1", "WALKD5", "WALKD6"}));
    EXPECT_EQ(Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE).size(), fault.enclosure ? 1u : 0u);
    const auto unread = Children(adapter, ATTR_VALUE_TYPE_UNREAD_DEVICE);
    ASSERT_EQ(unread.size(), fault.unread != nullptr ? 1u : 0u);
    if (fault.unread != nullptr) {
        const std::string name = unread[0]->getAttributeString(ATTR_NAME_MARKETING_NAME);
        EXPECT_EQ(name.rfind(fault.unread, 0), 0u) << name;
    }
}

// The fault in the first pass, or in the second after a pass without one.
// A SEP whose INQUIRY in the enclosure discovery's walk failed with its own
// status is listed by the walk as a device not read, as one that gave no
// answer is.
INSTANTIATE_TEST_SUITE_P(
    Inquiry, SepFailingOnce,
    ::testing::Combine(::testing::Values(SepFault{"None", std::nullopt, true, nullptr},
                                         SepFault{"FirstWalk", 0u, false, "Device "},
                                         SepFault{"EnclosureInquiry", 1u, false, "Enclosure processor "},
                                         SepFault{"SecondWalk", 3u, true, nullptr},
                                         // Read by the enclosure discovery: not named as unread.
                                         SepFault{"SecondWalkLate", 3u, true, nullptr, true}),
                       ::testing::Values(1, 2)),
    [](const ::testing::TestParamInfo<std::tuple<SepFault, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "InPass" + std::to_string(std::get<1>(info.param));
    });

} // namespace

namespace {

// A SEP that never answers in time: the walk goes on past it (the adapter
// and the devices beside it are still asked), every drive stays the
// adapter's, and the SEP is listed once as a device that could not be read.
TEST_F(SepInquiries, ASepThatNeverAnswersHidesNoDriveAndIsListedAsUnread)
{
    sim::storage::Fault held;
    held.device = "hba0.sep0";
    held.scsi = 0x12;
    held.count = 0;
    held.delayMs = 3600000;
    Storage().Faults().Add(held);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        const DevicePtr adapter = Reenumerate();
        ASSERT_TRUE(adapter);
        EXPECT_EQ(DrivesBelow(adapter),
                  (std::map<std::string, int>{{"WALKD0", 1}, {"WALKD1", 1}, {"WALKD5", 1}, {"WALKD6", 1}}));
        EXPECT_TRUE(Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE).empty());
        const auto unread = Children(adapter, ATTR_VALUE_TYPE_UNREAD_DEVICE);
        ASSERT_EQ(unread.size(), 1u);
        const std::string name = unread[0]->getAttributeString(ATTR_NAME_MARKETING_NAME);
        EXPECT_EQ(name.rfind("Device ", 0), 0u) << name;
        EXPECT_NE(name.find(" on Vela Fenrik 12 Host Bus Adapter"), std::string::npos) << name;
        EXPECT_EQ(unread[0]->getAttributeString(ATTR_NAME_SLOT), "1");
        // One wait per pass: the first INQUIRY timed out, no other reached it.
        EXPECT_EQ(Received().size(), static_cast<size_t>(pass));
    }
}

} // namespace

namespace {

// A drive whose INQUIRY fails is never lost: whether it gives no answer from
// the first walk on, answers the enclosure discovery's walk and nothing
// after it, or fails every INQUIRY with an I/O error rather than a time-out,
// it is listed once on the adapter as a device that could not be read, and
// every other drive is published once.
struct DriveFault {
    const char* name;
    const char* drive;
    const char* serial;
    uint32_t start;
    bool late; // held for an hour; otherwise failed with an I/O error
};

void PrintTo(const DriveFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class DriveInquiries : public AdapterWalkMachine, public ::testing::WithParamInterface<DriveFault> {
protected:
    void SetUp() override { Start(false); }
};

TEST_P(DriveInquiries, ADriveThatCannotBeReadIsListedOnceAsUnread)
{
    const DriveFault& fault = GetParam();
    sim::storage::Fault inquiry;
    inquiry.device = fault.drive;
    inquiry.scsi = 0x12;
    inquiry.start = fault.start;
    inquiry.count = 0;
    if (fault.late) {
        inquiry.delayMs = 3600000;
    } else {
        inquiry.error = 1117;
    }
    Storage().Faults().Add(inquiry);
    const DevicePtr adapter = Reenumerate();
    ASSERT_TRUE(adapter);
    std::map<std::string, int> expected{{"WALKD0", 1}, {"WALKD1", 1}, {"WALKD5", 1}, {"WALKD6", 1}};
    expected.erase(fault.serial);
    EXPECT_EQ(DrivesBelow(adapter), expected);
    const auto unread = Children(adapter, ATTR_VALUE_TYPE_UNREAD_DEVICE);
    ASSERT_EQ(unread.size(), 1u);
    const std::string name = unread[0]->getAttributeString(ATTR_NAME_MARKETING_NAME);
    EXPECT_EQ(name.rfind("Device ", 0), 0u) << name;
    EXPECT_NE(name.find(" on Vela Fenrik 12 Host Bus Adapter"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Inquiry, DriveInquiries,
    ::testing::Values(DriveFault{"InEnclosureLateFromTheFirstWalk", "hba0.d0", "WALKD0", 0, true},
                      DriveFault{"InEnclosureLateAfterTheFirstWalk", "hba0.d0", "WALKD0", 1, true},
                      DriveFault{"InEnclosureFailingEveryInquiry", "hba0.d0", "WALKD0", 0, false},
                      DriveFault{"AtTheAdapterLateAfterTheFirstWalk", "hba0.d5", "WALKD5", 1, true},
                      DriveFault{"AtTheAdapterFailingEveryInquiry", "hba0.d5", "WALKD5", 0, false}),
    [](const ::testing::TestParamInfo<DriveFault>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A drive whose identification page is lost (its fifth INQUIRY: the two
// walks', the standard one, the page list, then page 0x83) still answers
// READ CAPACITY and is published where it belongs, without model or serial
// number; its WWID is the SAS address the adapter reported for it, so it
// is still told apart from the others. A drive in the enclosure and one on
// the adapter.
class DriveIdentificationPage : public AdapterWalkMachine, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { Start(false); }

    // The INQUIRY CDBs the drive received, in arrival order.
    static std::vector<std::vector<uint8_t>> Inquiries(const char* id)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : Storage().Find(id)->Commands()) {
            if (r.kind == "scsi" && !r.bytes.empty() && r.bytes[0] == 0x12) out.push_back(r.bytes);
        }
        return out;
    }
};

TEST_P(DriveIdentificationPage, ADriveWithoutItsPageIsPublishedWithItsSasAddressAsWwid)
{
    const char* const id = GetParam();
    sim::storage::Fault page;
    page.device = id;
    page.scsi = 0x12;
    page.start = 4;
    page.count = 1;
    page.error = 55;
    Storage().Faults().Add(page);
    const DevicePtr adapter = Reenumerate();
    ASSERT_TRUE(adapter);
    const std::vector<std::vector<uint8_t>> inquiries = Inquiries(id);
    ASSERT_GE(inquiries.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(inquiries[4].begin(), inquiries[4].begin() + 3),
              (std::vector<uint8_t>{0x12, 0x01, 0x83}));

    std::vector<DevicePtr> drives = Children(adapter, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
    for (const DevicePtr& enclosure : Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
        for (const DevicePtr& d : Children(enclosure, ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE)) {
            drives.push_back(d);
        }
    }
    char sasAddress[17] = {};
    std::snprintf(sasAddress, sizeof(sasAddress), "%016llX",
                  static_cast<unsigned long long>(Storage().Description().Find(id)->sasAddress));
    std::vector<DevicePtr> unnamed;
    for (const DevicePtr& d : drives) {
        if (!d->hasAttribute(ATTR_NAME_SERIAL_NUMBER)) unnamed.push_back(d);
    }
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_EQ(unnamed[0]->getAttributeString(ATTR_NAME_WWID), sasAddress);
    EXPECT_FALSE(unnamed[0]->hasAttribute(ATTR_NAME_DRIVE_MODEL));
    EXPECT_EQ(drives.size(), 4u);
    EXPECT_TRUE(Children(adapter, ATTR_VALUE_TYPE_UNREAD_DEVICE).empty());
}

INSTANTIATE_TEST_SUITE_P(Drive, DriveIdentificationPage, ::testing::Values("hba0.d1", "hba0.d5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "hba0.d1" ? "InEnclosure" : "AtTheAdapter";
                         });

} // namespace
