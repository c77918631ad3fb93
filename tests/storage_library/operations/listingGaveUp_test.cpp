// A listing given up on leaves the controller or adapter whose commands it
// sent read only in part for the pass, whichever device below it the
// listing set out from; a device outside the tree stands for itself.
#include "storage_library/operations/listingGaveUp.h"

#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/driveCage.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/storageEnclosure.h"
#include "storage_library/schema/tapeDrive.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace TA = Core::SysMod;
using Core::DevicePtr;

std::string Address(const std::string& instance, const std::string& own)
{
    TA::TransportAddress fields{};
    fields[TA::TA_INSTANCE_ID] = instance;
    fields[TA::TA_OWN_ID] = own;
    return TA::FormatTransportAddress(fields);
}

// A server with an array controller holding a drive, a tape drive and a
// drive cage with an enclosure in it, and a host bus adapter holding a drive.
class ListingGaveUp : public testing::Test {
protected:
    ListingGaveUp()
        : server(new Schema::Server()),
          controller(new Schema::ArrayController(Address("PCI-3", ""), 0, 1, 2, "PCI-3")),
          drive(new Schema::PhysicalDrive(Address("PCI-3", "SCSI:0:0:1"), 0, 0)),
          tape(new Schema::TapeDrive(Address("PCI-3", "SCSI:0:0:2"), 1)),
          cage(new Schema::DriveCage(1, 2, "1I", PhysicalDriveMap())),
          enclosure(new Schema::StorageEnclosure(2, "SER-E", "E")),
          adapter(new Schema::HostBusAdapter(Address("PCI-5", ""))),
          adapterDrive(new Schema::PhysicalDrive(Address("PCI-5", "CSMI:1:500605B000000001"), 0, 0)),
          lone(new Schema::PhysicalDrive(Address("PCI-7", "SCSI:0:0:3"), 0, 0))
    {
        server->AddDevice(controller);
        controller->AddDevice(drive);
        controller->AddDevice(tape);
        controller->AddDevice(cage);
        cage->AddDevice(enclosure);
        server->AddDevice(adapter);
        adapter->AddDevice(adapterDrive);
    }
    void TearDown() override { TA::BeginCommandPass(); }

    DevicePtr server;
    DevicePtr controller;
    DevicePtr drive;
    DevicePtr tape;
    DevicePtr cage;
    DevicePtr enclosure;
    DevicePtr adapter;
    DevicePtr adapterDrive;
    DevicePtr lone;
};

TEST_F(ListingGaveUp, TheNearestControllerOrAdapterIsNotedForWhatBelowItGaveUp)
{
    const struct Case {
        const char* name;
        DevicePtr from;
        std::set<std::string> noted; // of the addressed devices, those noted as not answering
    } cases[] = {
        {"the controller itself", controller, {"controller"}},
        {"a drive of the controller", drive, {"controller"}},
        {"a tape drive of the controller", tape, {"controller"}},
        {"a drive cage of the controller", cage, {"controller"}},
        {"an enclosure in a drive cage", enclosure, {"controller"}},
        {"the adapter itself", adapter, {"adapter"}},
        {"a drive of the adapter", adapterDrive, {"adapter"}},
        {"a drive outside the tree", lone, {"lone"}},
    };
    const std::vector<std::pair<std::string, std::string>> addressed = {
        {"controller", Address("PCI-3", "")},
        {"drive", Address("PCI-3", "SCSI:0:0:1")},
        {"tape", Address("PCI-3", "SCSI:0:0:2")},
        {"adapter", Address("PCI-5", "")},
        {"adapterDrive", Address("PCI-5", "CSMI:1:500605B000000001")},
        {"lone", Address("PCI-7", "SCSI:0:0:3")},
    };
    const auto notedNow = [&addressed] {
        std::set<std::string> noted;
        for (const auto& [name, address] : addressed) {
            if (TA::UnreadParts(address) == TA::Bit(TA::UnreadPart::Drives)) {
                noted.insert(name);
            }
        }
        return noted;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TA::BeginCommandPass();
        Operations::NoteListingGaveUp(*c.from, "a listing failed", TA::UnreadPart::Drives);
        EXPECT_EQ(notedNow(), c.noted);
        // The same listing of another device of the controller recovers
        // nothing; the listing of the same device answering, all of it.
        Operations::NoteListingAnswered(*(c.from == drive ? tape : drive), "a listing failed");
        EXPECT_EQ(notedNow(), c.noted);
        Operations::NoteListingAnswered(*c.from, "a listing failed");
        EXPECT_EQ(notedNow(), std::set<std::string>());
    }
}

} // namespace
