// Enclosure, drive cage and expander discovery run by the library's
// re-enumeration against simulated machines: the built-in controller's two
// boxes become enclosures with a cage each, its expander appears in the
// enclosure whose box lists it, a second pass keeps the objects, and an
// enclosure the controller no longer reports leaves with its cage.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "tests/fixtures/scopedSandbox.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::DevicePtr;

class EnclosureDiscoveryOnMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from reset process state and freshly registered operations.
        Core::resetProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
        // As the library adapter's allow-list does.
        Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_EXPANDERS);
        // Expander discovery is enabled on both controllers and enclosures, so expanders can
        // appear under either parent as the tests expect.
        Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_EXPANDERS);
    }
    // Restores the default machine so that an overlay from one test does not carry into the next.
    void TearDown() override { sim::Machine::UseDefault(); }

    // Sets the overlay's base to the default machine, then makes the result the current machine.
    static void Use(nlohmann::json overlay)
    {
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
    }

    // A full re-enumeration from the root. Calling it again re-enumerates the existing tree, and
    // the tests compare pointers across passes.
    static DevicePtr Enumerate()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        return root;
    }

    // Direct children only, selected by their type attribute, in child order.
    static std::vector<DevicePtr> ChildrenOfType(const DevicePtr& parent, const char* type)
    {
        std::vector<DevicePtr> out;
        for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_TYPE) == type) out.push_back(*it);
        }
        return out;
    }

    // Returns an empty pointer unless exactly one array controller is found, so the ASSERT_TRUE
    // checks also catch a duplicate.
    static DevicePtr Controller(const DevicePtr& root)
    {
        const auto controllers = ChildrenOfType(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        return controllers.size() == 1 ? controllers.front() : DevicePtr();
    }

    // Finds the enclosure whose box-index attribute matches as text; returns an empty pointer when
    // none does.
    static DevicePtr EnclosureAt(const DevicePtr& controller, const std::string& boxIndex)
    {
        for (const DevicePtr& e : ChildrenOfType(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
            if (e->getAttributeString(ATTR_NAME_BOX_INDEX) == boxIndex) return e;
        }
        return DevicePtr();
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(EnclosureDiscoveryOnMachine, BuiltInBoxesBecomeEnclosuresWithCagesAndTheExpander)
{
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Controller(root);
    ASSERT_TRUE(controller);
    // The built-in controller has two boxes, and no expander sits directly under the controller.
    ASSERT_EQ(ChildrenOfType(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE).size(), 2u);
    EXPECT_TRUE(ChildrenOfType(controller, ATTR_VALUE_TYPE_EXPANDER).empty());

    // Box index 0 carries box number 1. Product and vendor texts are compared with their padding.
    const DevicePtr cageBox = EnclosureAt(controller, "0");
    ASSERT_TRUE(cageBox);
    EXPECT_EQ(cageBox->getAttributeString(ATTR_NAME_BOX), "1");
    EXPECT_EQ(cageBox->getAttributeString(ATTR_NAME_PRODUCT_ID), "VCAGE8          ");
    EXPECT_EQ(cageBox->getAttributeString(ATTR_NAME_VENDOR_ID), "VELA    ");
    EXPECT_EQ(cageBox->getAttributeString(ATTR_NAME_PORT), "1I");
    EXPECT_EQ(cageBox->getAttributeString(ATTR_NAME_LOCATION), ATTR_VALUE_LOCATION_INTERNAL);
    EXPECT_EQ(cageBox->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    // The enclosure's unique id starts with the controller's id followed by ",SE:".
    EXPECT_EQ(cageBox->GetUniqueId().find(controller->GetUniqueId() + ",SE:"), 0u) << cageBox->GetUniqueId();
    const auto cages = ChildrenOfType(cageBox, ATTR_VALUE_TYPE_DRIVE_CAGE);
    ASSERT_EQ(cages.size(), 1u);
    EXPECT_EQ(cages.front()->getAttributeString(ATTR_NAME_DRIVE_BAYS), "8");
    EXPECT_EQ(cages.front()->getAttributeString(ATTR_NAME_PORT), "1I");
    EXPECT_EQ(cages.front()->getAttributeString(ATTR_NAME_PRODUCT_ID), "VCAGE8          ");
    EXPECT_EQ(cages.front()->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);

    // Box index 1 (box 2) is the one that holds the expander.
    const DevicePtr shelf = EnclosureAt(controller, "1");
    ASSERT_TRUE(shelf);
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_BOX), "2");
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_PORT), "2I");
    EXPECT_EQ(ChildrenOfType(shelf, ATTR_VALUE_TYPE_DRIVE_CAGE).size(), 1u);
    const auto expanders = ChildrenOfType(shelf, ATTR_VALUE_TYPE_EXPANDER);
    ASSERT_EQ(expanders.size(), 1u);
    const DevicePtr& expander = expanders.front();
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_VENDOR_ID), "VELA    ");
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_PRODUCT_ID), "VEXP24 Expander ");
    // Only the first four characters of the firmware revision are compared.
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_FIRMWARE_REVISION).substr(0, 4), "1.22");
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_PORT), "2I");
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_BOX), "2");
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_WWID).size(), 16u);
    // The expander's unique id is the controller's id, ",E:" and its number; the described
    // expander in the last test gives ",E:800" the same way.
    EXPECT_EQ(expander->GetUniqueId(), controller->GetUniqueId() + ",E:768");

    // A second pass keeps every object.
    const auto cage = cages.front().get();
    Enumerate();
    EXPECT_EQ(EnclosureAt(controller, "0").get(), cageBox.get());
    EXPECT_EQ(ChildrenOfType(cageBox, ATTR_VALUE_TYPE_DRIVE_CAGE).front().get(), cage);
    EXPECT_EQ(ChildrenOfType(EnclosureAt(controller, "1"), ATTR_VALUE_TYPE_EXPANDER).front().get(), expander.get());
}

TEST_F(EnclosureDiscoveryOnMachine, AnEnclosureNoLongerReportedLeavesWithItsCage)
{
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Controller(root);
    ASSERT_TRUE(controller);
    const DevicePtr shelf = EnclosureAt(controller, "1");
    ASSERT_TRUE(shelf);

    // The shelf moves to box index 5: the controller reports it under
    // another key, the scan reads box indexes 0 to 5 and stops.
    Use({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"boxes", {{{"id", "ctrl0.box2"}, {"index", 5}}}}}}}}}});
    Enumerate();
    const auto enclosures = ChildrenOfType(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
    // There are still two enclosures, but none at index 1.
    ASSERT_EQ(enclosures.size(), 2u);
    EXPECT_FALSE(EnclosureAt(controller, "1"));
    const DevicePtr moved = EnclosureAt(controller, "5");
    ASSERT_TRUE(moved);
    // A different object: the moved shelf is a new enclosure, not the old one re-keyed, and it
    // carries its expander.
    EXPECT_NE(moved.get(), shelf.get());
    EXPECT_EQ(ChildrenOfType(moved, ATTR_VALUE_TYPE_EXPANDER).size(), 1u);

    // Scans the commands the controller received for those whose first byte is 0x26 and byte 6 is
    // 0x65. Bytes 4 and 5, taken high byte first, are the box index that was read.
    size_t busReads = 0;
    std::vector<uint32_t> targets;
    for (const auto& record : sim::Machine::Current().Storage().Find("ctrl0")->Commands()) {
        if (record.bytes.size() > 6 && record.bytes[0] == 0x26 && record.bytes[6] == 0x65) {
            ++busReads;
            targets.push_back(static_cast<uint32_t>(record.bytes[4]) << 8 | record.bytes[5]);
        }
    }
    EXPECT_GT(busReads, 0u);
    // No read reached index 6 or above.
    for (uint32_t t : targets) EXPECT_LT(t, 6u) << "box index " << t << " was read";
}

TEST_F(EnclosureDiscoveryOnMachine, DescribedBoxStateReachesTheEnclosure)
{
    // An external shelf with its fans, temperature and power monitored, a
    // degraded fan and a failed second path; an expander outside any box.
    Use({{"storage",
          {{"adapters",
            {{{"id", "ctrl0"},
              {"expanders", {{{"id", "ctrl0.exp9"}, {"number", 800}}}},
              {"boxes",
               {{{"id", "ctrl0.box2"},
                 {"external", true},
                 {"monitored", 0x0B},
                 {"faults", 0x10},
                 {"paths", {{{"port", "1E"}, {"box", 2}}, {{"port", "2E"}, {"box", 2}, {"failed", true}}}}}}}}}}}}});
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Controller(root);
    ASSERT_TRUE(controller);
    const DevicePtr shelf = EnclosureAt(controller, "1");
    ASSERT_TRUE(shelf);
    // The described state sets the shelf's location, fan, power-supply, temperature and multipath
    // attributes, and its overall status reads degraded.
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_LOCATION), ATTR_VALUE_LOCATION_EXTERNAL);
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_FAN_STATUS), ATTR_VALUE_FAN_STATUS_DEGRADED);
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_POWER_SUPPLY_STATUS), ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT);
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_TEMPERATURE_STATUS), ATTR_VALUE_TEMPERATURE_STATUS_OK);
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_DEGRADED);
    EXPECT_EQ(shelf->getAttributeString(ATTR_NAME_MULTI_DOMAIN_STATUS), ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
    // The other box keeps its defaults.
    const DevicePtr cageBox = EnclosureAt(controller, "0");
    ASSERT_TRUE(cageBox);
    // Keeping defaults here means the fan and multipath attributes are absent, not set to a
    // neutral value.
    EXPECT_FALSE(cageBox->hasAttribute(ATTR_NAME_FAN_STATUS));
    EXPECT_FALSE(cageBox->hasAttribute(ATTR_NAME_MULTI_DOMAIN_STATUS));
    // The expander outside the boxes belongs to the controller.
    const auto own = ChildrenOfType(controller, ATTR_VALUE_TYPE_EXPANDER);
    ASSERT_EQ(own.size(), 1u);
    // Its unique id ends in its number, 800, and it has no box attribute.
    EXPECT_EQ(own.front()->GetUniqueId(), controller->GetUniqueId() + ",E:800");
    EXPECT_FALSE(own.front()->hasAttribute(ATTR_NAME_BOX));
    // The shelf still holds its own expander beside the controller's.
    EXPECT_EQ(ChildrenOfType(shelf, ATTR_VALUE_TYPE_EXPANDER).size(), 1u);
}

} // namespace
