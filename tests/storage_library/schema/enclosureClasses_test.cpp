// Enclosures, drive cages, SEPs and expanders: ids below their controller,
// equality and rediscovery.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/expander.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/sep.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/storageEnclosure.h"

#include "deviceAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// A controller present in a tree (only present devices are found).
class AttachedController {
public:
    // The controller is put into a server at once, so ids built below it see a full parent chain.
    AttachedController() : server_(new Schema::Server()), controller_(new Schema::ArrayController("address", 0, 1, 2, "C"))
    {
        server_->AddDevice(controller_);
    }
    // Returning the controller pointer lets tests write controller->AddDevice as if the wrapper
    // were a DevicePtr.
    DevicePtr operator->() const { return controller_; }
    // Exposing the root lets a test attach a second branch, such as an adapter, beside the
    // controller.
    const DevicePtr& server() const { return server_; }

private:
    DevicePtr server_;
    DevicePtr controller_;
};

// The expected tails show why separators matter. Plain concatenation would make bus 1 box 12 port
// "I" and bus 11 box 2 port "I" both read "112I". The dotted forms keep all six ids apart, while
// bus 1 box 2 port "I" is written "12I" with no dots.
TEST(SchemaDriveCage, UniqueIdsOfCollidingPlacesDiffer)
{
    AttachedController controller;
    struct Case {
        unsigned char bus;
        unsigned char box;
        const char* port;
        const char* tail;
    };
    const std::vector<Case> cases = {
        {1, 2, "I", ",DC:12I"},    {1, 1, "2I", ",DC:1.1.2I"}, {1, 12, "I", ",DC:1.12.I"},
        {11, 2, "I", ",DC:11.2.I"}, {12, 1, "I", ",DC:12.1.I"}, {1, 2, "1I", ",DC:1.2.1I"},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        DevicePtr cage(new Schema::DriveCage(c.bus, c.box, c.port, PhysicalDriveMap()));
        EXPECT_TRUE(controller->AddDevice(cage)) << c.tail;
        EXPECT_EQ(cage->GetUniqueId(), std::string("AC:C") + c.tail);
        EXPECT_EQ(cage->getAttributeString(ATTR_NAME_PORT), c.port);
        ids.push_back(cage->GetUniqueId());
    }
    // std::unique only collapses adjacent duplicates, hence the sort. It returning end() means no
    // two ids matched.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(SchemaDriveCage, RediscoveryTakesTheNewMapAndKeepsAttributes)
{
    AttachedController controller;
    DevicePtr cage(new Schema::DriveCage(1, 2, "1I", PhysicalDriveMap()));
    cage->setAttribute(AttributePair(ATTR_NAME_SERIAL_NUMBER, "kept"));
    controller->AddDevice(cage);
    PhysicalDriveMap map(DriveMap(4));
    DevicePtr again(new Schema::DriveCage(1, 2, "1I", map));
    // A cage with the same bus, box and port counts as rediscovered. The kept object takes the new
    // drive map, whose DriveMap(4) source reports 32 entries, but keeps the serial number set on
    // the old object.
    EXPECT_FALSE(controller->AddDevice(again));
    auto* kept = dynamic_cast<Schema::DriveCage*>(cage.get());
    EXPECT_EQ(kept->GetDriveMap().entryCount(), 32U);
    EXPECT_EQ(kept->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "kept");
    // Changing only the port from "1I" to "2I" makes the cages unequal.
    EXPECT_FALSE(cage->Equals(Schema::DriveCage(1, 2, "2I", map)));
}

TEST(SchemaStorageEnclosure, IdentityBusBoxListAndRediscovery)
{
    AttachedController controller;
    DevicePtr adapter(new Schema::HostBusAdapter("hba"));
    controller.server()->AddDevice(adapter);
    // The raw pointer is kept for the enclosure-only methods; ownership passes to held on the next
    // line.
    auto* enclosure = new Schema::StorageEnclosure(3, "SN1", "ENC-1");
    DevicePtr held(enclosure);
    enclosure->AddBusBox(1, 2);
    // Adding the same bus/box pair twice leaves two entries, so the map does not merge duplicates.
    enclosure->AddBusBox(1, 2);
    EXPECT_EQ(enclosure->GetBusBoxMap().size(), 2U);
    EXPECT_EQ(enclosure->getAttributeString(ATTR_NAME_BOX), "3");
    EXPECT_EQ(enclosure->getAttributeString(ATTR_NAME_SERIAL_NUMBER), "SN1");
    controller->AddDevice(held);
    // The id comes from the third constructor argument, while the first and second become the box
    // and serial attributes.
    EXPECT_EQ(held->GetUniqueId(), "AC:C,SE:ENC-1");

    auto* other = new Schema::StorageEnclosure(3, "SN1", "ENC-1");
    DevicePtr otherHeld(other);
    adapter->AddDevice(otherHeld);
    EXPECT_TRUE(held->Equals(*otherHeld));

    DevicePtr sep(new Schema::SEP(deviceAddress("I", "5", "1"), 0, ""));
    auto* rediscovered = new Schema::StorageEnclosure(3, "SN1", "ENC-1");
    rediscovered->AddBusBox(2, 1);
    rediscovered->SetSEP(sep);
    // Rediscovery replaces the old two-entry bus/box list with the new one-entry list and adopts
    // the new SEP object itself.
    EXPECT_FALSE(controller->AddDevice(DevicePtr(rediscovered)));
    EXPECT_EQ(enclosure->GetBusBoxMap().size(), 1U);
    EXPECT_EQ(enclosure->GetSEP().get(), sep.get());
    // A clone has no parent, so its id is only the enclosure's own tail.
    EXPECT_EQ(held->Clone()->GetUniqueIdImpl(), ",SE:ENC-1");
}

// A SEP with flag 0 is named by its device index ("S:3"), while flag 1 uses the text argument
// ("T"). An expander uses its device index ("E:4").
TEST(SchemaSEPAndExpander, IdsFromDeviceIndexOrCsmiIdentity)
{
    AttachedController controller;
    DevicePtr sep(new Schema::SEP(deviceAddress("I", "3", "7"), 0, ""));
    DevicePtr csmiSep(new Schema::SEP(deviceAddress("I", "3", "8"), 1, "T"));
    DevicePtr expander(new Schema::Expander(deviceAddress("I", "4", "9")));
    for (const DevicePtr& device : {sep, csmiSep, expander}) {
        EXPECT_TRUE(controller->AddDevice(device));
    }
    EXPECT_EQ(sep->GetUniqueId(), "AC:C,S:3");
    EXPECT_EQ(csmiSep->GetUniqueId(), "AC:C,S:T");
    EXPECT_EQ(expander->GetUniqueId(), "AC:C,E:4");
    EXPECT_EQ(sep->getAttributeString(ATTR_NAME_DEVICE_NUMBER), "3");
    EXPECT_EQ(expander->getAttributeString(ATTR_NAME_DEVICE_NUMBER), "4");

    // SEP equality goes by own id alone: 7 matches despite a different index, description, flag
    // and text, while own id 8 does not. Expanders likewise match on own id 9, and never match a
    // SEP.
    EXPECT_TRUE(sep->Equals(Schema::SEP(deviceAddress("I", "6", "7", "other"), 1, "X")));
    EXPECT_FALSE(sep->Equals(Schema::SEP(deviceAddress("I", "3", "8"), 0, "")));
    EXPECT_TRUE(expander->Equals(Schema::Expander(deviceAddress("I", "1", "9", "other"))));
    EXPECT_FALSE(expander->Equals(*sep));
}

} // namespace
