// Drive cage discovery: one cage per (bus, box) place of an enclosure whose
// bus parameters answer, addressed as box x 256 + bus, with its port name,
// drive map and identity as the reply gives them.
#include "storage_library/operations/discoverDriveCage.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/modRoot.h"
#include "storage_library/schema/storageEnclosure.h"
#include "tests/storage_library/commands/scriptedScsiDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ScriptedReply;

// A controller whose BMIC transport answers from a script.
class ScriptedController : public Schema::ModRoot, public testing_support::ScriptedBmicDevice {
public:
    // The controller is typed as an array controller, so the enclosure added beneath it has one
    // above it. Its scripted BMIC side records each command in sends and answers from replies.
    ScriptedController() { setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)); }
};

// Builds a 1536-byte reply of zeros, copies each text to its offset and sets each byte. A field
// left out stays zero, so a text field that is not given reads as beginning with a NUL.
ScriptedReply Box(std::vector<std::pair<size_t, std::string>> texts, std::vector<std::pair<size_t, uint8_t>> bytes)
{
    ScriptedReply reply;
    reply.data.assign(1536, 0);
    for (const auto& t : texts) std::copy(t.second.begin(), t.second.end(), reply.data.begin() + t.first);
    for (const auto& b : bytes) reply.data[b.first] = b.second;
    return reply;
}

struct CageTree {
    // The controller member is built before this body runs, so the long-names flag is set on it
    // first. Both raw objects are then handed to DevicePtrs, and the enclosure becomes the
    // controller's child.
    explicit CageTree(bool longNames)
    {
        if (longNames) {
            controller->setAttribute(Core::AttributePair(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED,
                                                         "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE"));
        }
        controllerPtr = Core::DevicePtr(controller);
        enclosure = new Schema::StorageEnclosure(1, "S", "S10");
        enclosurePtr = Core::DevicePtr(enclosure);
        controllerPtr->AddDevice(enclosurePtr);
    }
    // Returns the enclosure's children in iteration order. The tests expect cage 0 to be the first
    // place added.
    std::vector<Core::DevicePtr> Cages()
    {
        std::vector<Core::DevicePtr> out;
        for (auto it = enclosurePtr->ChildrenBegin(); it != enclosurePtr->ChildrenEnd(); ++it) out.push_back(*it);
        return out;
    }

    ScriptedController* controller = new ScriptedController();
    Core::DevicePtr controllerPtr;
    Schema::StorageEnclosure* enclosure;
    Core::DevicePtr enclosurePtr;
};

TEST(DiscoverDriveCage, OneCagePerAnsweringPlace)
{
    CageTree tree(false);
    // Three places are added: (1, 3) and (4, 0) get answering replies and (2, 0) gets a transport
    // error, so two cages result, in the order the places were added.
    tree.enclosure->AddBusBox(1, 3);
    tree.enclosure->AddBusBox(2, 0);
    tree.enclosure->AddBusBox(4, 0);
    // Vendor begins with a NUL; no bays; drive 5 in the map.
    tree.controller->replies = {
        Box({{16, "VCAGE8  "}, {32, "1.00"}, {214, "1E"}}, {{232, 0x20}}),
        ScriptedReply::TransportError(5),
        Box({{8, "VELA"}, {214, "2E"}}, {{266, 12}}),
    };
    Operations::DiscoverDriveCage operation;
    const Core::OperationReturn result = operation.visit(*tree.enclosure);
    EXPECT_TRUE(result.isSuccess());
    ASSERT_EQ(tree.controller->sends.size(), 3u);
    const auto& cdb = tree.controller->sends[0].cdb;
    // Worked address: box 3, bus 1 gives 3 x 256 + 1 = 769, carried as bytes 3 and 1 in positions
    // 4 and 5, with positions 2 and 3 zero.
    EXPECT_EQ((std::vector<uint8_t>{cdb[2], cdb[3], cdb[4], cdb[5]}), (std::vector<uint8_t>{0, 0, 3, 1}));
    // The third send is for bus 4, box 0: 0 x 256 + 4 = 4.
    EXPECT_EQ(tree.controller->sends[2].cdb[5], 4);

    const auto cages = tree.Cages();
    ASSERT_EQ(cages.size(), 2u);
    auto& first = dynamic_cast<Schema::DriveCage&>(*cages[0]);
    EXPECT_EQ(first.GetBus(), 1);
    EXPECT_EQ(first.GetBox(), 3);
    // The byte 0x20 at offset 232 has only bit 5 set, so drive 5 is in the map and drive 4 is not.
    EXPECT_TRUE(first.GetDriveMap().isSet(5));
    EXPECT_FALSE(first.GetDriveMap().isSet(4));
    // Offset 8 of the first reply stayed zero, so no vendor attribute is published. The product id
    // at offset 16 keeps its trailing spaces.
    EXPECT_FALSE(first.hasAttribute(ATTR_NAME_VENDOR_ID));
    EXPECT_EQ(first.getAttributeString(ATTR_NAME_PRODUCT_ID), "VCAGE8  ");
    EXPECT_EQ(first.getAttributeString(ATTR_NAME_FIRMWARE_REVISION), "1.00");
    // No byte was set at offset 266 in the first reply, so the bay count reads 0. The second reply
    // puts 12 there.
    EXPECT_EQ(first.getAttributeString(ATTR_NAME_DRIVE_BAYS), "0");
    EXPECT_EQ(first.getAttributeString(ATTR_NAME_PORT), "1E");
    EXPECT_EQ(first.getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    EXPECT_EQ(cages[1]->getAttributeString(ATTR_NAME_VENDOR_ID), "VELA");
    EXPECT_EQ(cages[1]->getAttributeString(ATTR_NAME_DRIVE_BAYS), "12");

    // Visiting again updates the same cages.
    tree.controller->replies = {Box({{214, "1E"}}, {{266, 8}}), ScriptedReply::TransportError(5),
                                Box({{214, "2E"}}, {})};
    // The same operation visits again. The first cage is the same object as before, and its bay
    // count now follows the new reply's 8.
    operation.visit(*tree.enclosure);
    const auto again = tree.Cages();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].get(), cages[0].get());
    EXPECT_EQ(again[0]->getAttributeString(ATTR_NAME_DRIVE_BAYS), "8");
}

TEST(DiscoverDriveCage, PortNameFromLongConnectorNames)
{
    struct Case {
        const char* what;
        bool longNames;
        uint8_t activePath;
        std::string longName;
        std::string expected;
    };
    const Case cases[] = {
        {"long name in use", true, 1, " Box A  ", "Box A"},
        {"blank long name", true, 1, "        ", "1E"},
        {"active path beyond the table", true, 8, "Box A", "1E"},
        {"no long names", false, 1, "Box A", "1E"},
    };
    for (const Case& c : cases) {
        CageTree tree(c.longNames);
        tree.enclosure->AddBusBox(0, 0);
        // The fallback reply answers every send. The long name is placed at 1210 + 8 and the byte
        // at 425 is the active path. With path 1 the trimmed name is used; a blank name, path 8 or
        // no long-name support leave the short port 1E.
        tree.controller->fallback = Box({{214, "1E"}, {1210 + 8, c.longName}}, {{425, c.activePath}});
        Operations::DiscoverDriveCage operation;
        operation.visit(*tree.enclosure);
        const auto cages = tree.Cages();
        ASSERT_EQ(cages.size(), 1u) << c.what;
        EXPECT_EQ(cages[0]->getAttributeString(ATTR_NAME_PORT), c.expected) << c.what;
    }
}

TEST(DiscoverDriveCage, FilterRefusesDuringAnActivation)
{
    Operations::DiscoverDriveCage operation;
    CageTree tree(false);
    // With no activation status on the controller the enclosure is available. Setting the status
    // to flushing makes the same filter refuse it.
    EXPECT_TRUE(operation.getFilter()->filter(tree.enclosurePtr).isAvailable());
    tree.controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_FLUSHING));
    const Core::FilterReturn verdict = operation.getFilter()->filter(tree.enclosurePtr);
    EXPECT_FALSE(verdict.isAvailable());
    EXPECT_EQ(verdict.getAttributeString(ATTR_NAME_UNAVAILABLE_REASON), ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    EXPECT_EQ(operation.getName(), OPERATION_DISCOVER_DRIVE_CAGES);
    EXPECT_EQ(operation.getKind(), 2);
}

} // namespace
