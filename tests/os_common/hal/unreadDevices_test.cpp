#include "os_common/hal/unreadDevices.h"

#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "storage_library/core/attributeNames.h"

#include <gtest/gtest.h>

#include <string>

using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;

namespace {

// A controller the library lists as failed is named by its model and, where
// the adapter walk placed it, its slot; a slot the walk could not place is
// left out, and a controller without model is named by its id.
TEST(UnreadDevices, AFailedControllerIsNamedByItsModelAndAKnownSlot)
{
    const struct Case {
        const char* model;
        const char* slot;
        const char* named;
    } cases[] = {
        {"Vela Array 800", "3", "Vela Array 800 in Slot 3"},
        {"Vela Array 800", "UNKNOWN", "Vela Array 800"},
        {"Vela Array 800", "", "Vela Array 800"},
        {" Vela Array 800 ", " 3 ", "Vela Array 800 in Slot 3"},
        {"", "3", "Array controller c0 in Slot 3"},
        {"", "UNKNOWN", "Array controller c0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + "/" + c.slot);
        ScriptedStorageApi api;
        api.AddDevice("c0", "", ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrMarketName, c.model);
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSlot, c.slot);
        VelaTest::DeviceNodes nodes{&api};
        ASSERT_TRUE(hal::IsUnreadDevice(*nodes.Get("c0")));
        EXPECT_EQ(hal::DescribeUnreadDevice(*nodes.Get("c0")), c.named);
    }
}

} // namespace
