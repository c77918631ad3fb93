// Phys of the expander and the SEP of an enclosure behind the simulated
// array controller, once phy discovery is enabled for them: one phy per
// expander link to the box's other devices at its link rate, the SEP's link
// back to the expander; the SEP behind the host bus adapter gets none. Sensors
// stay the controller's own: its enclosures carry none.
#include "storage_library/operations/discoverPhy.h"

#include "tests/storage_library/operations/attachedDiscoveryMachine.h"

namespace attached_test {
namespace {

class PhysOnMachine : public AttachedDiscoveryMachine {
protected:
    void SetUp() override
    {
        AttachedDiscoveryMachine::SetUp();
        using Core::OperationRegistry;
        OperationRegistry::enableOperation(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_EXPANDERS);
        OperationRegistry::enableOperation(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_EXPANDERS);
        OperationRegistry::enableOperation(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_SEPS);
        OperationRegistry::enableOperation(ATTR_VALUE_TYPE_EXPANDER, OPERATION_DISCOVER_PHYS);
        OperationRegistry::enableOperation(ATTR_VALUE_TYPE_SEP, OPERATION_DISCOVER_PHYS);
    }

    struct Phy {
        std::string status;
        std::string type;
        std::string index;
        std::string negotiated;
        std::string physical;
        std::string maximum;
        bool operator==(const Phy&) const = default;
    };
    static std::vector<Phy> PhysOf(const DevicePtr& device)
    {
        std::vector<Phy> out;
        for (const DevicePtr& p : Children(device, ATTR_VALUE_TYPE_PHY)) {
            out.push_back({p->getAttributeString(ATTR_NAME_STATUS),
                           p->getAttributeString(ATTR_NAME_ATTACHED_DEVICE_TYPE),
                           p->getAttributeString(ATTR_NAME_ATTACHED_BMIC_INDEX),
                           p->getAttributeString(ATTR_NAME_NEGOTIATED_LINK_RATE),
                           p->getAttributeString(ATTR_NAME_NEGOTIATED_PHYSICAL_LINK_RATE),
                           p->getAttributeString(ATTR_NAME_MAXIMUM_LINK_RATE)});
        }
        return out;
    }
    static Phy Attached(const char* type, const char* index, bool sata)
    {
        return {ATTR_VALUE_STATUS_OK,
                type,
                index,
                sata ? ATTR_VALUE_NEGOTIATED_LINK_RATE_6_0_GBPS : ATTR_VALUE_NEGOTIATED_LINK_RATE_12_0_GBPS,
                sata ? ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_6_0_GBPS
                     : ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_12_0_GBPS,
                ATTR_VALUE_MAXIMUM_LINK_RATE_12_0_GBPS};
    }
    static Phy Empty() { return {ATTR_VALUE_STATUS_DEVICE_NOT_ATTACHED, "", "", "", "", ""}; }
};

TEST_F(PhysOnMachine, ExpanderAndSepOfAnEnclosureBehindTheController)
{
    // The shelf of the built-in machine with a SATA drive beside its SAS one.
    const nlohmann::json sata = {{"id", "ctrl0.d5"}, {"model", "TOVRIN480SATA"}, {"bay", 2}};
    UseController({{"boxes", {{{"id", "ctrl0.box2"}, {"drives", nlohmann::json::array({sata})}}}}});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto expanders = Below(controller, ATTR_VALUE_TYPE_EXPANDER);
    const auto seps = Below(controller, ATTR_VALUE_TYPE_SEP);
    ASSERT_EQ(expanders.size(), 1u);
    ASSERT_EQ(seps.size(), 1u);

    // The expander's 24 phys: the box's drives and its SEP, the rest empty.
    std::vector<Phy> expected = {Attached("2", "4", false), Attached("1", "5", true), Attached("6", "512", false)};
    expected.resize(24, Empty());
    EXPECT_EQ(PhysOf(expanders[0]), expected);
    // The SEP's first phy leads to the expander; its second is empty.
    EXPECT_EQ(PhysOf(seps[0]), (std::vector<Phy>{Attached("5", "768", false), Empty()}));

    // Another pass updates the same phys, and no more of them.
    const DevicePtr firstPhy = Children(expanders[0], ATTR_VALUE_TYPE_PHY).front();
    Enumerate();
    const auto again = Children(expanders[0], ATTR_VALUE_TYPE_PHY);
    ASSERT_EQ(again.size(), 24u);
    EXPECT_EQ(again.front().get(), firstPhy.get());
}

TEST_F(PhysOnMachine, TheSepBehindTheHostBusAdapterHasNone)
{
    Use(nlohmann::json::object());
    std::vector<DevicePtr> seps;
    for (const DevicePtr& adapter : Children(Enumerate(), ATTR_VALUE_TYPE_HBA)) {
        for (const DevicePtr& sep : Below(adapter, ATTR_VALUE_TYPE_SEP)) seps.push_back(sep);
    }
    ASSERT_EQ(seps.size(), 1u);
    EXPECT_TRUE(Children(seps[0], ATTR_VALUE_TYPE_PHY).empty());
    const Core::FilterReturn verdict = Operations::DiscoverPhy().getFilter()->filter(seps[0]);
    EXPECT_FALSE(verdict.isAvailable());
    EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
              "Parent controller not found - probably an HBA.");
}

TEST_F(PhysOnMachine, SensorsBelongToTheControllerNotToItsEnclosures)
{
    UseController({{"info", {{"extended_flags2", 0x20000}}}});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    EXPECT_EQ(Children(controller, ATTR_VALUE_TYPE_SENSOR).size(), 4u);
    EXPECT_EQ(Below(controller, ATTR_VALUE_TYPE_SENSOR).size(), 4u);
    EXPECT_EQ(Children(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE).size(), 2u);
}

} // namespace
} // namespace attached_test
