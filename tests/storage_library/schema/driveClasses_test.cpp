// Physical drives behind controllers, drives the operating system exposes
// directly, and tape drives: identities, ids and rediscovery.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/hostBusAdapter.h"
#include "storage_library/schema/nonVelaArrayPhysicalDrive.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/tapeDrive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// The table maps drive kinds to drive-type texts: kinds 0 and 5 both give data, 6 gives spare, 2
// gives unassigned, 4 gives HBA-mode pending and 7 gives unsupported for RAID. Kinds 8 and -1 set
// no drive-type attribute at all. In every case the device number attribute is the second
// constructor argument as decimal text.
TEST(SchemaPhysicalDrive, KindGivesDriveType)
{
    struct Case {
        int32_t kind;
        const char* driveType;  // null: no attribute
    };
    for (const Case& c : {Case{0, ATTR_VALUE_DRIVE_TYPE_DATA}, Case{5, ATTR_VALUE_DRIVE_TYPE_DATA},
                          Case{6, ATTR_VALUE_DRIVE_TYPE_SPARE}, Case{2, ATTR_VALUE_DRIVE_TYPE_UNASSIGNED},
                          Case{4, ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING},
                          Case{7, ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID}, Case{8, nullptr}, Case{-1, nullptr}}) {
        Schema::PhysicalDrive drive("address", 513, c.kind);
        EXPECT_EQ(drive.getAttributeString(ATTR_NAME_DEVICE_NUMBER), "513");
        EXPECT_EQ(drive.GetDriveKind(), c.kind);
        // A missing type is checked with hasAttribute, not by comparing against a string.
        // Streaming the kind into the message shows which row failed.
        if (c.driveType == nullptr) {
            EXPECT_FALSE(drive.hasAttribute(ATTR_NAME_DRIVE_TYPE)) << c.kind;
        } else {
            EXPECT_EQ(drive.getAttributeString(ATTR_NAME_DRIVE_TYPE), c.driveType) << c.kind;
        }
    }
}

// The same server holds an array controller named "C" and a host bus adapter, so each drive's id
// prefix comes from whichever parent it is added under.
TEST(SchemaPhysicalDrive, IdsAndEqualityUnderControllers)
{
    DevicePtr server(new Schema::Server());
    DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "C"));
    DevicePtr adapter(new Schema::HostBusAdapter("hba"));
    server->AddDevice(controller);
    server->AddDevice(adapter);

    DevicePtr drive(new Schema::PhysicalDrive("drive", 0, 0));
    DevicePtr tape(new Schema::TapeDrive("tape", 0));
    EXPECT_TRUE(controller->AddDevice(drive));
    EXPECT_TRUE(controller->AddDevice(tape));
    // Physical and tape drives with the same number 0 get different tags (PD and TD), so they are
    // not equal.
    EXPECT_EQ(drive->GetUniqueId(), "AC:C,PD:0");
    EXPECT_EQ(tape->GetUniqueId(), "AC:C,TD:0");
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_DEVICE_NUMBER), "0");
    EXPECT_FALSE(drive->Equals(*tape));

    DevicePtr elsewhere(new Schema::PhysicalDrive("other", 0, 1));
    DevicePtr tapeElsewhere(new Schema::TapeDrive("other", 0));
    adapter->AddDevice(elsewhere);
    // Under the adapter the prefix becomes "HBA::Fallthru:", yet the drive still equals the one
    // under the controller.
    EXPECT_EQ(elsewhere->GetUniqueId(), "HBA::Fallthru:,PD:0");
    // Physical-drive equality ignores the parent, the address text and the kind. It does depend on
    // the device number (0 vs 1) and on the class: a NonVelaArrayPhysicalDrive never matches.
    EXPECT_TRUE(drive->Equals(*elsewhere));
    EXPECT_TRUE(tape->Equals(*tapeElsewhere));
    EXPECT_FALSE(drive->Equals(Schema::PhysicalDrive("drive", 1, 0)));
    EXPECT_FALSE(drive->Equals(Schema::NonVelaArrayPhysicalDrive("drive", "drive")));
}

TEST(SchemaPhysicalDrive, RediscoveryKeepsOnlyTheNewAttributes)
{
    DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "C"));
    DevicePtr drive(new Schema::PhysicalDrive("drive", 4, 2));
    drive->setAttribute(AttributePair(ATTR_NAME_MARKETING_NAME, "old"));
    controller->AddDevice(drive);

    // Re-adding an equal drive returns false, and the existing object takes the newcomer's state.
    // The kind goes from 2 to 1, the type becomes spare, and the marketing name set only on the
    // old object disappears.
    EXPECT_FALSE(controller->AddDevice(DevicePtr(new Schema::PhysicalDrive("drive", 4, 1))));
    auto* kept = dynamic_cast<Schema::PhysicalDrive*>(drive.get());
    EXPECT_EQ(kept->GetDriveKind(), 1);
    EXPECT_EQ(kept->getAttributeString(ATTR_NAME_DRIVE_TYPE), ATTR_VALUE_DRIVE_TYPE_SPARE);
    EXPECT_FALSE(kept->hasAttribute(ATTR_NAME_MARKETING_NAME));

    DevicePtr tape(new Schema::TapeDrive("tape", 4));
    tape->setAttribute(AttributePair(ATTR_NAME_MARKETING_NAME, "old"));
    controller->AddDevice(tape);
    // A rediscovered tape drive does not clear attributes, so the old marketing name survives.
    EXPECT_FALSE(controller->AddDevice(DevicePtr(new Schema::TapeDrive("tape", 4))));
    EXPECT_EQ(tape->getAttributeString(ATTR_NAME_MARKETING_NAME), "old");
}

TEST(SchemaNonVelaArrayPhysicalDrive, IdIsAChecksumOfBothAddresses)
{
    Schema::NonVelaArrayPhysicalDrive first("own\r\naddress", "adapter");
    Schema::NonVelaArrayPhysicalDrive same("own\r\naddress", "adapter");
    Schema::NonVelaArrayPhysicalDrive otherNvme("own\r\naddress", "own\r\naddress");
    // rfind with position 0 works as a starts-with test on the "NONVAPD:" prefix.
    EXPECT_EQ(first.GetUniqueIdImpl().rfind("NONVAPD:", 0), 0U);
    EXPECT_EQ(first.GetUniqueIdImpl(), same.GetUniqueIdImpl());
    // The id depends on the second address as well, so swapping in a different adapter address
    // gives a different id.
    EXPECT_NE(first.GetUniqueIdImpl(), otherNvme.GetUniqueIdImpl());
    EXPECT_TRUE(first.Equals(same));
    EXPECT_FALSE(first.Equals(otherNvme));
    EXPECT_EQ(first.Clone()->GetUniqueIdImpl(), first.GetUniqueIdImpl());

    // Addresses longer than the checksum buffer are cut, not overrun.
    const std::string longAddress(3000, 'x');
    Schema::NonVelaArrayPhysicalDrive longOne(longAddress, longAddress);
    // With a 3000-character first address, a second address makes no difference to the id.
    EXPECT_EQ(longOne.GetUniqueIdImpl(), Schema::NonVelaArrayPhysicalDrive(longAddress, "").GetUniqueIdImpl());

    DevicePtr adapter(new Schema::HostBusAdapter("hba"));
    DevicePtr drive(new Schema::NonVelaArrayPhysicalDrive("own", "adapter"));
    drive->setAttribute(AttributePair(ATTR_NAME_MARKETING_NAME, "old"));
    adapter->AddDevice(drive);
    // Rediscovery under an adapter replaces attributes as it does for physical drives. The
    // marketing name is dropped, while the type attribute is still present afterwards.
    EXPECT_FALSE(adapter->AddDevice(DevicePtr(new Schema::NonVelaArrayPhysicalDrive("own", "adapter"))));
    EXPECT_FALSE(drive->hasAttribute(ATTR_NAME_MARKETING_NAME));
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_NON_VELAARRAY_PHYSICAL_DRIVE);
}

} // namespace
