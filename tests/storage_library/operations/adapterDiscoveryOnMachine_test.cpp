// Controller and host bus adapter discovery run by the library's
// re-enumeration against simulated machines: what appears under the root,
// what a second pass keeps, and what becomes of controllers that leave or
// fail.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/failedArrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/sysmod/passAnswers.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::DevicePtr;

class AdapterDiscoveryOnMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
    }

    // The built-in machine with the overlay merged by id.
    static void Use(nlohmann::json overlay)
    {
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
    }

    static nlohmann::json Adapters(nlohmann::json adapters) { return {{"storage", {{"adapters", adapters}}}}; }

    // The root after one more full re-enumeration.
    static DevicePtr Enumerate()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        return root;
    }

    // A fresh library, as at load, for a machine chosen after SetUp.
    static void RestartLibrary()
    {
        Core::resetProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
    }

    static std::vector<DevicePtr> ChildrenOfType(const DevicePtr& root, const char* type)
    {
        std::vector<DevicePtr> out;
        for (auto it = root->ChildrenBegin(); it != root->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_TYPE) == type) out.push_back(*it);
        }
        return out;
    }

    static size_t BmicSent(const std::string& device, uint8_t opcode)
    {
        size_t count = 0;
        for (const auto& record : sim::Machine::Current().Storage().Find(device)->Commands()) {
            if (record.kind == "scsi" && record.bytes.size() > 6 && record.bytes[0] == 0x26 &&
                record.bytes[6] == opcode) {
                ++count;
            }
        }
        return count;
    }

    // A fresh library's pass over the built-in machine with the faults: its
    // one controller, usable (none of the failed class), or none.
    static DevicePtr UsableControllerUnder(const nlohmann::json& faults)
    {
        Use({{"faults", faults}});
        RestartLibrary();
        Core::SysMod::BeginCommandPass();
        const DevicePtr root = Enumerate();
        EXPECT_TRUE(ChildrenOfType(root, ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER).empty());
        const auto controllers = ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        return controllers.size() == 1 ? controllers.front() : DevicePtr();
    }

    // What the pass left unread of the controller.
    static unsigned UnreadPartsOf(Core::Device& controller)
    {
        return Core::SysMod::UnreadParts(dynamic_cast<Schema::ArrayController&>(controller).getAddress());
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(AdapterDiscoveryOnMachine, BuiltInControllerAndAdapterAppearWithTheirIdentity)
{
    const DevicePtr root = Enumerate();
    const auto controllers = ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_EQ(controllers.size(), 1u);
    const DevicePtr& c = controllers.front();
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_CONTROLLER_NAME), "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72");
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Array Tarvik 72 Controller");
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_SUBSYSTEM_ID_HEX), "1E5A0A1E");
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_DEVICE_ID_HEX), "9005028F");
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_PCI_BUS), "94");
    EXPECT_FALSE(c->hasAttribute(ATTR_NAME_PCI_DOMAIN));
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_SLOT), "3");
    // As the driver's own information reports it.
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_DRIVER_VERSION), "106.2.0.1004");
    EXPECT_EQ(c->getAttributeString(ATTR_NAME_BUS_TYPE), ATTR_VALUE_BUS_TYPE_PCI);
    EXPECT_EQ(c->GetUniqueId().rfind("AC:", 0), 0u);

    const auto adapters = ChildrenOfType(root, ATTR_VALUE_TYPE_HBA);
    ASSERT_FALSE(adapters.empty());
    DevicePtr fenrik12;
    for (const DevicePtr& a : adapters) {
        if (a->getAttributeString(ATTR_NAME_HBA_NAME) == "ATTR_VALUE_HBA_NAME_FENRIK_12") fenrik12 = a;
    }
    ASSERT_TRUE(fenrik12);
    EXPECT_EQ(fenrik12->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Fenrik 12 Host Bus Adapter");
    EXPECT_EQ(fenrik12->getAttributeString(ATTR_NAME_ADAPTER_TYPE), ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
    EXPECT_EQ(fenrik12->getAttributeString(ATTR_NAME_SUBSYSTEM_ID_HEX), "1E5A3020");
    EXPECT_EQ(fenrik12->getAttributeString(ATTR_NAME_PCI_BUS), "55");
    EXPECT_EQ(fenrik12->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    EXPECT_EQ(fenrik12->GetUniqueId().rfind("HBA:", 0), 0u);
}

TEST_F(AdapterDiscoveryOnMachine, SecondPassKeepsTheObjectsOfUnchangedDevices)
{
    const DevicePtr root = Enumerate();
    std::vector<Core::Device*> first;
    std::vector<std::string> ids;
    for (auto it = root->ChildrenBegin(); it != root->ChildrenEnd(); ++it) {
        first.push_back(it->get());
        ids.push_back((*it)->GetUniqueId());
    }
    ASSERT_GE(first.size(), 2u);

    Enumerate();
    std::vector<Core::Device*> second;
    std::vector<std::string> secondIds;
    for (auto it = root->ChildrenBegin(); it != root->ChildrenEnd(); ++it) {
        second.push_back(it->get());
        secondIds.push_back((*it)->GetUniqueId());
    }
    EXPECT_EQ(second, first);
    EXPECT_EQ(secondIds, ids);
}

TEST_F(AdapterDiscoveryOnMachine, ControllerLeavingTheMachineLeavesTheTree)
{
    Use(Adapters({{{"id", "ctrl1"}, {"kind", "array_controller"}, {"model", "Tarvik64"}}}));
    const DevicePtr root = Enumerate();
    auto controllers = ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_EQ(controllers.size(), 2u);
    DevicePtr kept;
    for (const DevicePtr& c : controllers) {
        if (c->getAttributeString(ATTR_NAME_CONTROLLER_NAME) == "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72") kept = c;
    }
    ASSERT_TRUE(kept);

    sim::Machine::UseDefault();
    Enumerate();
    controllers = ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers.front().get(), kept.get());
}

TEST_F(AdapterDiscoveryOnMachine, ControllerFailingIdentifyBecomesTheFailedClassWithItsIdentity)
{
    DevicePtr root = Enumerate();
    auto usable = ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_EQ(usable.size(), 1u);
    const std::string identity = dynamic_cast<Schema::ArrayController&>(*usable.front()).GetIdentity();

    Use({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x11}, {"error", 1117}, {"count", 0}}}}});
    Enumerate();
    EXPECT_TRUE(ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER).empty());
    const auto failed = ChildrenOfType(root, ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front()->GetUniqueId(), "FAC:" + identity);
    EXPECT_EQ(failed.front()->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_COMMUNICATION_FAILED);
    EXPECT_EQ(failed.front()->getAttributeString(ATTR_NAME_CONTROLLER_NAME), "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72");
    // Never asked for its slot: the slot of its location names it.
    EXPECT_EQ(failed.front()->getAttributeString(ATTR_NAME_SLOT), "3");
}

TEST_F(AdapterDiscoveryOnMachine, ControllerReportedFailedOrOfflineIsNotAskedAnything)
{
    const struct {
        nlohmann::json state;
        std::string status;
        std::string lockup;
    } cases[] = {
        {{{"state", "failed"}, {"lockup_code", 0xAB}}, ATTR_VALUE_STATUS_LOCKED_UP, "171"},
        {{{"state", "failed"}}, ATTR_VALUE_STATUS_LOCKED_UP, ""},
        {{{"state", "offline"}}, ATTR_VALUE_STATUS_OFFLINE, ""},
        {{{"state", "poweroff"}}, ATTR_VALUE_STATUS_POWEROFF, ""},
    };
    for (const auto& c : cases) {
        nlohmann::json adapter = c.state;
        adapter["id"] = "ctrl0";
        Use(Adapters(nlohmann::json::array({adapter})));
        RestartLibrary();
        const DevicePtr root = Enumerate();
        const auto failed = ChildrenOfType(root, ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
        ASSERT_EQ(failed.size(), 1u) << c.state.dump();
        EXPECT_EQ(failed.front()->getAttributeString(ATTR_NAME_STATUS), c.status) << c.state.dump();
        EXPECT_EQ(failed.front()->getAttributeString(ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE), c.lockup)
            << c.state.dump();
        EXPECT_EQ(BmicSent("ctrl0", 0x11), 0u) << c.state.dump();
    }
}

TEST_F(AdapterDiscoveryOnMachine, FeaturePagesDecideTheRaidFlagsWhenTheControllerOffersThem)
{
    const struct {
        bool featurePages;
        size_t pageRequests;
        bool qtx;
        bool raid5;
    } cases[] = {
        {false, 0, false, true},
        // Discovery reads them twice, the controller information read once in
        // each of its passes.
        {true, 4, true, false},
    };
    for (const auto& c : cases) {
        Use(Adapters({{{"id", "ctrl0"}, {"feature_pages", c.featurePages}}}));
        RestartLibrary();
        const auto controllers = ChildrenOfType(Enumerate(), ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        ASSERT_EQ(controllers.size(), 1u);
        const auto& controller = dynamic_cast<Schema::ArrayController&>(*controllers.front());
        EXPECT_EQ(BmicSent("ctrl0", 0x61), c.pageRequests) << c.featurePages;
        EXPECT_EQ(controller.IsQtxSupported(), c.qtx) << c.featurePages;
        EXPECT_EQ(controller.IsRaid5Supported(), c.raid5) << c.featurePages;
    }
}

TEST_F(AdapterDiscoveryOnMachine, SlotTheControllerReportsHoldsUnlessItIsUnset)
{
    const struct {
        unsigned reported;
        std::string slot;
    } cases[] = {
        {7, "7"},
        {255, "255"},
        {65535, "3"}, // none reported: the location's slot
    };
    for (const auto& c : cases) {
        Use(Adapters({{{"id", "ctrl0"}, {"slot", c.reported}}}));
        RestartLibrary();
        const auto controllers = ChildrenOfType(Enumerate(), ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        ASSERT_EQ(controllers.size(), 1u);
        EXPECT_EQ(controllers.front()->getAttributeString(ATTR_NAME_SLOT), c.slot) << c.reported;
    }
}

// Every walk of the adapters reads each controller's CSMI fields. Where the
// first walk, the one the controllers are built from, lost a request that the
// next walk of the pass answered, the controller is built again from that
// walk in its place: usable, with the identity (and so the ids below it) of
// a run without the fault, read completely.
TEST_F(AdapterDiscoveryOnMachine, AControllerIsBuiltFromTheWalkThatAnsweredWhatTheFirstLost)
{
    const struct {
        const char* name;
        nlohmann::json fault;
    } cases[] = {
        {"its status", {{"device", "ctrl0"}, {"ioctl", 315400}, {"start", 1}, {"error", 5}}},
        {"its configuration", {{"device", "ctrl0"}, {"ioctl", 315400}, {"start", 2}, {"error", 5}}},
        // The first controller built could not be identified either.
        {"its configuration and its identify",
         {{"device", "ctrl0"}, {"ioctl", 315400}, {"start", 2}, {"count", 2}, {"miniport_return", 2}}},
        {"its miniport property", {{"device", "ctrl0"}, {"ioctl", 2954240}, {"start", 0}, {"error", 55}}},
        {"its node", {{"device", "ctrl0"}, {"open", true}, {"open_error", 2}, {"start", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DevicePtr controller = UsableControllerUnder(nlohmann::json::array({c.fault}));
        ASSERT_TRUE(controller);
        // The id the fault-free built-in machine gives it.
        EXPECT_EQ(controller->GetUniqueId(), "AC:2430047658");
        EXPECT_EQ(controller->getAttributeString(ATTR_NAME_PCI_BUS), "94");
        EXPECT_EQ(Core::DeviceFactory().getRoot()->ChildrenBegin()->get(), controller.get());
        EXPECT_NE(controller->ChildrenBegin(), controller->ChildrenEnd());
        EXPECT_EQ(UnreadPartsOf(*controller), 0u);
    }
}

// The adapters' discovery reads them in the pass's later walk. In the
// inventory's pass, a CSMI request of that walk that gets no answer uses
// what the first walk's send of it answered; the adapter is read as without
// the fault. Any other pass reads afresh, and the adapter that could not be
// read is listed as such.
TEST_F(AdapterDiscoveryOnMachine, AnAdapterTheLaterWalkLostIsReadFromTheFirstWalksAnswerInTheInventory)
{
    const struct {
        const char* name;
        nlohmann::json fault;
        bool inventory;
        bool read;
    } cases[] = {
        {"its configuration", {{"device", "hba0"}, {"ioctl", 315400}, {"start", 5}, {"error", 5}}, true, true},
        {"its miniport property", {{"device", "hba0"}, {"ioctl", 2954240}, {"start", 1}, {"error", 55}}, true, true},
        {"its configuration, another pass", {{"device", "hba0"}, {"ioctl", 315400}, {"start", 5}, {"error", 5}},
         false, false},
        // The first walk lost it: the later one, which builds the adapter,
        // answered, and nothing was left unread.
        {"its first miniport property", {{"device", "hba0"}, {"ioctl", 2954240}, {"start", 0}, {"error", 55}}, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Use({{"faults", {c.fault}}});
        RestartLibrary();
        Core::SysMod::BeginCommandPass();
        Core::SysMod::KeepAnswers(c.inventory);
        const DevicePtr root = Enumerate();
        DevicePtr fenrik12;
        for (const DevicePtr& a : ChildrenOfType(root, ATTR_VALUE_TYPE_HBA)) {
            if (a->getAttributeString(ATTR_NAME_HBA_NAME) == "ATTR_VALUE_HBA_NAME_FENRIK_12") fenrik12 = a;
        }
        EXPECT_EQ(ChildrenOfType(root, ATTR_VALUE_TYPE_UNREAD_DEVICE).size(), c.read ? 0u : 1u);
        ASSERT_EQ(static_cast<bool>(fenrik12), c.read);
        if (c.read) {
            EXPECT_EQ(fenrik12->getAttributeString(ATTR_NAME_PCI_BUS), "55");
            const auto& adapter = dynamic_cast<Schema::HostBusAdapter&>(*fenrik12);
            EXPECT_EQ(Core::SysMod::UnreadParts(adapter.getAddress()), 0u);
        }
        Core::SysMod::KeepAnswers(false);
    }
}

// A controller whose configuration no walk of the pass read (the first
// walk's request and the later walk's both failed), or whose later walk read
// it but that could not be built again from it (its identify failed then,
// in a pass that keeps no answers), answers its own commands all the same:
// it stays usable, and what it left unread is some of its information (its
// PCI location and serial number), not the controller.
TEST_F(AdapterDiscoveryOnMachine, AControllerWhoseConfigurationNoWalkReadIsReadInPart)
{
    // The controller's miniport requests without faults: the first walk's
    // driver information, status and configuration (0 to 2), its identify
    // (3), the later walk's three (4 to 6), then an identify (7), that of the
    // controller built again where the later walk read more. The second
    // fault counts what the first let pass.
    const struct {
        const char* name;
        unsigned second;
    } cases[] = {
        {"no walk read it", 5},
        {"the controller built again from it could not be identified", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DevicePtr controller =
            UsableControllerUnder({{{"device", "ctrl0"}, {"ioctl", 315400}, {"start", 2}, {"error", 5}},
                                   {{"device", "ctrl0"}, {"ioctl", 315400}, {"start", c.second}, {"error", 5}}});
        ASSERT_TRUE(controller);
        EXPECT_FALSE(controller->hasAttribute(ATTR_NAME_PCI_BUS));
        EXPECT_EQ(UnreadPartsOf(*controller), Core::SysMod::Bit(Core::SysMod::UnreadPart::Information));
    }
}

} // namespace
