#include "os_common/hal/unreadDevices.h"

#include "fixtures/deviceNodes.h"
#include "fixtures/scriptedStorageApi.h"
#include "storage_library/core/attributeNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A controller the library identified but left in a communication-error
// state (its inventory stopped at a failed command) is read only in part; so
// is a controller, a host bus adapter of any kind or an expander that the
// inventory's pass noted as not read completely (a listing of it failed, a
// command timed out). Any other state, a failed controller, or another kind
// of device in the same state or noted is not. The devices are found in the
// order of the tree, below the node asked about.
TEST(UnreadDevices, ADeviceWhoseListingStoppedIsReadOnlyInPart)
{
    using Identifier = ScriptedStorageApi::Identifier;
    const struct Case {
        const char* name;
        Identifier type;
        Identifier state;
        bool notAnswering;
        bool partly;
    } cases[] = {
        {"communication error", &StorageApiInterface::CtrlAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCommunicationError, false, true},
        {"not recognized", &StorageApiInterface::CtrlAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueNotRecognized, false, false},
        {"cache problem", &StorageApiInterface::CtrlAttrNameType, &StorageApiInterface::CtrlAttrStateValueCacheProblem,
         false, false},
        {"cache problem, not answering", &StorageApiInterface::CtrlAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCacheProblem, true, true},
        {"drive with the state", &StorageApiInterface::PhysicalDriveAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCommunicationError, false, false},
        {"drive, not answering", &StorageApiInterface::PhysicalDriveAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCacheProblem, true, false},
        {"enclosure processor, not answering", &StorageApiInterface::SEPAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCacheProblem, true, false},
        {"host bus adapter with the state, answering", &StorageApiInterface::HbaAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCommunicationError, false, false},
        {"host bus adapter with the state, not answering", &StorageApiInterface::HbaAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCommunicationError, true, true},
        {"CSMI host bus adapter, not answering", &StorageApiInterface::HbaAttrAdapterTypeValueCsmi,
         &StorageApiInterface::CtrlAttrStateValueCacheProblem, true, true},
        {"NVMe adapter, not answering", &StorageApiInterface::HbaAttrAdapterTypeValueNVMe,
         &StorageApiInterface::CtrlAttrStateValueCacheProblem, true, true},
        {"expander, answering", &StorageApiInterface::ExpanderAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCommunicationError, false, false},
        {"expander, not answering", &StorageApiInterface::ExpanderAttrNameType,
         &StorageApiInterface::CtrlAttrStateValueCacheProblem, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStorageApi api{true};
        api.AddDevice("c0", "", c.type);
        api.SetValue("c0", &StorageApiInterface::CtrlAttrState, c.state);
        if (c.notAnswering) {
            api.SetNotAnswering("c0");
        }
        VelaTest::DeviceNodes nodes{&api};
        EXPECT_EQ(hal::IsPartlyReadDevice(*nodes.Get("c0")), c.partly);
        EXPECT_FALSE(hal::IsUnreadDevice(*nodes.Get("c0")));
    }

    ScriptedStorageApi api{true};
    api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddDevice("c1", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddDevice("c2", "", &StorageApiInterface::CtrlAttrNameType);
    api.AddDevice("f0", "", ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
    api.SetValue("c0", &StorageApiInterface::CtrlAttrState, &StorageApiInterface::CtrlAttrStateValueCommunicationError);
    api.SetValue("c2", &StorageApiInterface::CtrlAttrState, &StorageApiInterface::CtrlAttrStateValueCommunicationError);
    api.SetValue("f0", &StorageApiInterface::CtrlAttrState, &StorageApiInterface::CtrlAttrStateValueCommunicationError);
    api.SetAttribute("c2", &StorageApiInterface::CtrlAttrMarketName, "Vela Array 800");
    api.SetAttribute("c2", &StorageApiInterface::CtrlAttrSlot, "5");
    api.AddDevice("h0", "", &StorageApiInterface::HbaAttrAdapterTypeValueCsmi);
    api.SetAttribute("h0", &StorageApiInterface::HbaAttrMarketName, "Vela Fenrik 12 Host Bus Adapter");
    api.SetAttribute("h0", &StorageApiInterface::HbaAttrSlot, "1");
    api.SetNotAnswering("h0");
    api.AddDevice("e0", "", &StorageApiInterface::ExpanderAttrNameType);
    api.SetAttribute("e0", &StorageApiInterface::ExpanderAttrPort, "1I");
    api.SetAttribute("e0", &StorageApiInterface::ExpanderAttrBox, "2");
    api.SetNotAnswering("e0");
    VelaTest::DeviceNodes nodes{&api};
    hal::DeviceBase root{"", nullptr};
    for (const char* id : {"c0", "h0", "c1", "f0", "c2", "e0"}) {
        root.AddChild(nodes.Get(id));
    }
    std::vector<std::string> found;
    for (const hal::DeviceBase* node : hal::FindPartlyReadDevices(root)) {
        found.push_back(node->GetId());
    }
    EXPECT_EQ(found, (std::vector<std::string>{"c0", "c2", "e0", "h0"}));
    EXPECT_EQ(hal::DescribeUnreadDevice(*nodes.Get("c2")), "Vela Array 800 in Slot 5");
    EXPECT_EQ(hal::DescribeUnreadDevice(*nodes.Get("h0")), "Vela Fenrik 12 Host Bus Adapter in Slot 1");
    EXPECT_EQ(hal::DescribeUnreadDevice(*nodes.Get("e0")), "Expander 1I:2");
    root.DisassociateTree();
}

} // namespace
