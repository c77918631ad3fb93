// SEP discovery run by re-enumeration on simulated machines, enabled for
// storage enclosures as the library adapter enables it: the SEP of the
// built-in controller's enclosure and the SEP behind the host bus adapter
// with their identity, marketing names and component versions; the
// controller's own SEPs when the controller visit is enabled too.
#include "storage_library/operations/discoverSEP.h"

#include "fixtures/sameModelSeps.h"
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

// Each test gets a freshly initialised library with SEP discovery enabled for storage enclosures.
// TearDown restores the default machine and resets state so the next test starts clean.
class SepDiscoveryOnMachine : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    void TearDown() override
    {
        sim::Machine::UseDefault();
        VelaTest::ResetLibraryProcessState();
    }

    // Enabling comes after registering operations. With controllerSeps the same operation is also
    // enabled for array controllers.
    static void Restart(bool controllerSeps = false)
    {
        VelaTest::ResetLibraryProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
        Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_SEPS);
        if (controllerSeps) {
            Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_ARRAY_CONTROLLER, OPERATION_DISCOVER_SEPS);
        }
    }

    // The overlay always gets base "default", replacing any base key given. The library is then
    // restarted so the new machine is read.
    static void Use(nlohmann::json overlay, bool controllerSeps = false)
    {
        overlay["base"] = "default";
        sim::Machine::Use(std::move(overlay));
        Restart(controllerSeps);
    }

    // Enumerates from the root with a default-constructed predicate and returns the root for the
    // caller to search.
    static DevicePtr Enumerate()
    {
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        return root;
    }

    // Only direct children whose type attribute equals type exactly. Grandchildren such as SEPs
    // inside enclosures need a second call.
    static std::vector<DevicePtr> Children(const DevicePtr& parent, const char* type)
    {
        std::vector<DevicePtr> out;
        for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it) {
            if ((*it)->getAttributeString(ATTR_NAME_TYPE) == type) out.push_back(*it);
        }
        return out;
    }

    // For any type but HBA this returns the first child of that type. For HBA it returns only the
    // adapter with that one HBA name. It returns an empty DevicePtr when nothing matches, which
    // the callers' ASSERT_TRUE catches.
    static DevicePtr Adapter(const DevicePtr& root, const char* type)
    {
        const auto adapters = Children(root, type);
        for (const DevicePtr& a : adapters) {
            if (type != std::string(ATTR_VALUE_TYPE_HBA) ||
                a->getAttributeString(ATTR_NAME_HBA_NAME) == "ATTR_VALUE_HBA_NAME_FENRIK_12") {
                return a;
            }
        }
        return DevicePtr();
    }

    // The SEPs under the enclosure of the given product id.
    static std::vector<DevicePtr> SepsOfEnclosure(const DevicePtr& adapter, const std::string& product)
    {
        for (const DevicePtr& e : Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
            if (e->getAttributeString(ATTR_NAME_PRODUCT_ID) == product) return Children(e, ATTR_VALUE_TYPE_SEP);
        }
        ADD_FAILURE() << "no enclosure " << product;
        return {};
    }

    // The world-wide id a device reports: its WWN, else its SAS address.
    static std::string Wwid(const std::string& simId)
    {
        const auto* node = sim::Machine::Current().Storage().Description().Find(simId);
        char text[17];
        std::snprintf(text, sizeof(text), "%016llX",
                      static_cast<unsigned long long>(node->wwn != 0 ? node->wwn : node->sasAddress));
        return text;
    }
    static std::string SasAddress(const std::string& simId)
    {
        char text[17];
        std::snprintf(text, sizeof(text), "%016llX",
                      static_cast<unsigned long long>(
                          sim::Machine::Current().Storage().Description().Find(simId)->sasAddress));
        return text;
    }

    // Per-test members, constructed before SetUp and destroyed after TearDown.
    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(SepDiscoveryOnMachine, BuiltInSepsAppearInTheirEnclosures)
{
    // Both SEPs of one model, that of the SEP behind the host bus adapter.
    Use(vela_test::SameModelSepsMachine());
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Adapter(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_TRUE(controller);
    // The controller gets no SEP of its own here; the box's SEP belongs under its enclosure.
    EXPECT_TRUE(Children(controller, ATTR_VALUE_TYPE_SEP).empty());
    // The product id is compared with its trailing spaces, 16 characters in all.
    const auto boxSeps = SepsOfEnclosure(controller, "MELK26          ");
    ASSERT_EQ(boxSeps.size(), 1u);
    const DevicePtr& sep = boxSeps.front();
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_VENDOR_ID), "VELA    ");
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_PRODUCT_ID), "VSEP12 SEP      ");
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_FIRMWARE_REVISION), "2.10    "); // the 8-character field
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Internal Enclosure Processor");
    // Device number and box are the values this machine reports for the box SEP.
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_DEVICE_NUMBER), "512");
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_BOX), "2");
    // On this side the WWID follows Wwid, so it is the WWN when one is set.
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_WWID), Wwid("ctrl0.sep0"));
    EXPECT_TRUE(sep->hasAttribute(ATTR_NAME_PORT));
    EXPECT_FALSE(sep->hasAttribute(ATTR_NAME_SEP_VERSION)); // a model without component versions
    // The enclosure holding the box SEP gets its own marketing name.
    for (const DevicePtr& e : Children(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
        if (e->getAttributeString(ATTR_NAME_PRODUCT_ID) == "MELK26          ") {
            EXPECT_EQ(e->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Melk 26 Disk Enclosure");
        }
    }

    // Behind the host bus adapter the enclosure walk made the SEP; here it is
    // only handed to its enclosure, without a marketing name.
    const DevicePtr adapter = Adapter(root, ATTR_VALUE_TYPE_HBA);
    ASSERT_TRUE(adapter);
    const auto enclosures = Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
    ASSERT_EQ(enclosures.size(), 1u);
    EXPECT_EQ(enclosures.front()->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela Internal Drive Enclosure");
    const auto hbaSeps = Children(enclosures.front(), ATTR_VALUE_TYPE_SEP);
    ASSERT_EQ(hbaSeps.size(), 1u);
    EXPECT_EQ(hbaSeps.front()->getAttributeString(ATTR_NAME_PRODUCT_ID), "VSEP12 SEP      ");
    // Unlike the box SEP's padded "2.10    ", the SEP behind the host bus adapter reports the bare
    // "2.10".
    EXPECT_EQ(hbaSeps.front()->getAttributeString(ATTR_NAME_FIRMWARE_REVISION), "2.10");
    // This SEP's WWID is its SAS address, even where Wwid would pick a WWN.
    EXPECT_EQ(hbaSeps.front()->getAttributeString(ATTR_NAME_WWID), SasAddress("hba0.sep0"));
    EXPECT_FALSE(hbaSeps.front()->hasAttribute(ATTR_NAME_MARKETING_NAME));

    // A second pass keeps the same SEP objects.
    const DevicePtr again = Enumerate();
    const auto boxSepsAgain = SepsOfEnclosure(Adapter(again, ATTR_VALUE_TYPE_ARRAY_CONTROLLER), "MELK26          ");
    ASSERT_EQ(boxSepsAgain.size(), 1u);
    // Same pointer after re-enumeration, so the SEP object found in its enclosure is reused.
    EXPECT_EQ(boxSepsAgain.front().get(), sep.get());
}

TEST_F(SepDiscoveryOnMachine, EnclosureModelsReportTheirComponentVersions)
{
    // Slot descriptors "1" to "12", "24" or "25" differ in length; the
    // versions of the types after them read the same.
    for (const int slots : {12, 24, 25}) {
        // Failures inside the loop are labelled with the slot count being tried.
        SCOPED_TRACE(slots);
        // ctrl0 has box 2 with one SEP of the given model and slot count. hba0 has an expander
        // carrying a SEP of a second model.
        Use({{"storage",
              {{"adapters",
                {{{"id", "ctrl0"},
                  {"boxes",
                   {{{"id", "ctrl0.box2"},
                     {"seps", {{{"id", "ctrl0.sep0"}, {"model", "ORVA52SEP"}, {"slots", slots}}}}}}}},
                 {{"id", "hba0"},
                  {"expanders", {{{"id", "hba0.exp0"}, {"seps", {{{"id", "hba0.sep0"}, {"model", "VEN40SEP"}}}}}}}}}}}}});
        const DevicePtr root = Enumerate();
        const auto boxSeps = SepsOfEnclosure(Adapter(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER), "MELK26          ");
        ASSERT_EQ(boxSeps.size(), 1u);
        const DevicePtr& elementSep = boxSeps.front();
        // The box SEP and nine of its component versions all read "(1) 4.12", whatever the slot
        // count.
        EXPECT_EQ(elementSep->getAttributeString(ATTR_NAME_SEP_VERSION), "(1) 4.12");
        for (const char* name :
             {ATTR_NAME_POWER_SUPPLY_VERSION, ATTR_NAME_FAN_MODULE_1_VERSION, ATTR_NAME_FAN_MODULE_2_VERSION,
              ATTR_NAME_PORT_A_ENCLOSURE_LINK_MODULE_VERSION, ATTR_NAME_PORT_A_ALPHANUMERIC_DISPLAY_VERSION,
              ATTR_NAME_PORT_B_ENCLOSURE_LINK_MODULE_VERSION, ATTR_NAME_PORT_B_ALPHANUMERIC_DISPLAY_VERSION,
              ATTR_NAME_MIDPLANE_LOGIC_VERSION, ATTR_NAME_LED_CONTROL_PSOC_VERSION}) {
            EXPECT_EQ(elementSep->getAttributeString(name), "(1) 4.12") << name;
        }
        // These components are not reported by this model, so their attributes must be absent
        // rather than empty.
        for (const char* name : {ATTR_NAME_DRIVE_BAY_VERSION, ATTR_NAME_ENCLOSURE_VERSION,
                                 ATTR_NAME_PORT_A_SAS_EXPANDER_VERSION, ATTR_NAME_POWER_CONVERTER_BOX_VERSION}) {
            EXPECT_FALSE(elementSep->hasAttribute(name)) << name;
        }
        // A model not in the marketing-name list falls back to the plain name "SEP".
        EXPECT_EQ(elementSep->getAttributeString(ATTR_NAME_MARKETING_NAME), "SEP"); // not a listed SEP

        const DevicePtr adapter = Adapter(root, ATTR_VALUE_TYPE_HBA);
        ASSERT_TRUE(adapter);
        const auto enclosures = Children(adapter, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
        ASSERT_EQ(enclosures.size(), 1u);
        EXPECT_EQ(enclosures.front()->getAttributeString(ATTR_NAME_MARKETING_NAME), "Vela EN40 LFF Disk Enclosure");
        const auto hbaSeps = Children(enclosures.front(), ATTR_VALUE_TYPE_SEP);
        ASSERT_EQ(hbaSeps.size(), 1u);
        // All seven component versions of the adapter's SEP read "(1) 1.56".
        for (const char* name : {ATTR_NAME_SEP_VERSION, ATTR_NAME_BPM_VERSION, ATTR_NAME_FCM_VERSION,
                                 ATTR_NAME_HMM_VERSION, ATTR_NAME_7_SEGMENT_LED_DISPLAY_VERSION,
                                 ATTR_NAME_ISMIC_VERSION, ATTR_NAME_POWER_SUPPLY_VERSION}) {
            EXPECT_EQ(hbaSeps.front()->getAttributeString(name), "(1) 1.56") << name;
        }
    }
}

TEST_F(SepDiscoveryOnMachine, TheControllerKeepsOnlyTheSepsOutsideItsBoxes)
{
    // ctrl0 gets an extra SEP outside any box, and controllerSeps also enables discovery on the
    // array controller.
    Use({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"seps", {{{"id", "ctrl0.sep1"}}}}}}}}}}, true);
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Adapter(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_TRUE(controller);
    const auto own = Children(controller, ATTR_VALUE_TYPE_SEP);
    // Exactly one own SEP: sep1, outside the boxes. sep0 of the box must not be duplicated here.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own.front()->getAttributeString(ATTR_NAME_WWID), Wwid("ctrl0.sep1"));
    // An own SEP carries no box attribute.
    EXPECT_FALSE(own.front()->hasAttribute(ATTR_NAME_BOX));
    const auto boxSeps = SepsOfEnclosure(controller, "MELK26          ");
    ASSERT_EQ(boxSeps.size(), 1u);
    EXPECT_EQ(boxSeps.front()->getAttributeString(ATTR_NAME_WWID), Wwid("ctrl0.sep0"));
}

TEST_F(SepDiscoveryOnMachine, FilterAsksForABoxIndexOrAHostBusAdapterAbove)
{
    // The filter is asked directly, on the default machine SetUp loaded, without running the
    // operation.
    Operations::DiscoverSEP discover;
    const DevicePtr root = Enumerate();
    const DevicePtr controller = Adapter(root, ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(discover.getFilter()->filter(controller).isAvailable());
    for (const DevicePtr& e : Children(controller, ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
        EXPECT_TRUE(discover.getFilter()->filter(e).isAvailable());
        // Removing the box index mutates this test's tree only; SetUp rebuilds it for the next
        // test. Without the index the filter must refuse with the not-applicable reason.
        e->removeAttribute(ATTR_NAME_BOX_INDEX);
        const Core::FilterReturn refused = discover.getFilter()->filter(e);
        EXPECT_FALSE(refused.isAvailable());
        EXPECT_EQ(refused.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
    }
    // Enclosures under the host bus adapter are available as well.
    for (const DevicePtr& e : Children(Adapter(root, ATTR_VALUE_TYPE_HBA), ATTR_VALUE_TYPE_STORAGE_ENCLOSURE)) {
        EXPECT_TRUE(discover.getFilter()->filter(e).isAvailable());
    }
    const auto seps = SepsOfEnclosure(controller, "MELK26          ");
    ASSERT_FALSE(seps.empty());
    // A SEP itself is refused.
    EXPECT_FALSE(discover.getFilter()->filter(seps.front()).isAvailable());
}

} // namespace
