// Expander discovery: which devices its filter lets through, and an
// enclosure without an array controller above it. What it finds on a
// controller and in enclosures is tested on the simulated machine
// (enclosureDiscoveryOnMachine_test.cpp).
#include "storage_library/operations/discoverExpander.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/storageEnclosure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DiscoverExpander, FilterTakesControllersAndEnclosuresWithABoxIndex)
{
    struct Case {
        const char* what;
        const char* type;
        bool boxIndex;
        const char* activation;  // of the controller above, null: none
        const char* reason;      // null: available
    };
    // Only a controller, or an enclosure carrying a box index, passes. Of the two activation
    // states on the controller above, only flushing refuses; a pending activation still lets the
    // enclosure through.
    const Case cases[] = {
        {"controller", ATTR_VALUE_TYPE_ARRAY_CONTROLLER, false, nullptr, nullptr},
        {"enclosure with a box index", ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, true, nullptr, nullptr},
        {"enclosure without one", ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, false, nullptr,
         ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"drive cage", ATTR_VALUE_TYPE_DRIVE_CAGE, false, nullptr, ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE},
        {"activation running", ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, true, ATTR_VALUE_OFA_STATUS_FLUSHING,
         ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE},
        {"activation only pending", ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, true, ATTR_VALUE_OFA_STATUS_INITIATE_PENDING,
         nullptr},
    };
    Operations::DiscoverExpander operation;
    for (const Case& c : cases) {
        // A new controller per case keeps one case's activation status from reaching the next.
        Core::DevicePtr controller(new Schema::ModRoot());
        controller->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        if (c.activation != nullptr) controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.activation));
        Core::DevicePtr device = controller;
        // Building a std::string compares the type text itself, not the addresses of two name
        // constants.
        if (c.type != std::string(ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            device = Core::DevicePtr(new Schema::ModRoot());
            device->setAttribute(Core::AttributePair(ATTR_NAME_TYPE, c.type));
            // Only whether a box index is present decides these cases.
            if (c.boxIndex) device->setAttribute(Core::AttributePair(ATTR_NAME_BOX_INDEX, "2"));
            controller->AddDevice(device);
        }
        const Core::FilterReturn verdict = operation.getFilter()->filter(device);
        EXPECT_EQ(verdict.isAvailable(), c.reason == nullptr) << c.what;
        if (c.reason != nullptr) {
            EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), c.reason) << c.what;
        }
    }
}

TEST(DiscoverExpander, AnEnclosureWithoutAnArrayControllerFails)
{
    // The root has no type attribute, so the enclosure has no array controller above it. The visit
    // reports failure and adds nothing beneath the enclosure.
    Core::DevicePtr root(new Schema::ModRoot());
    auto* enclosure = new Schema::StorageEnclosure(1, "S", "S10");
    Core::DevicePtr device(enclosure);
    root->AddDevice(device);
    Operations::DiscoverExpander operation;
    EXPECT_EQ(operation.visit(*enclosure).getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(device->ChildrenBegin(), device->ChildrenEnd());
}

} // namespace
