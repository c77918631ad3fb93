// Logical drives with their status and state helpers, and the controller's
// ports, phys, sensors and tasks.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/phy.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/schema/port.h"
#include "storage_library/schema/sensor.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/slot.h"
#include "storage_library/schema/tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Builds an array with the given number whose sixteen-slot data map has one bit set. All other
// drive maps are empty sixteen-slot maps, the logical map has four entries, there are no logical
// drives, and both trailing values are zero. The caller wraps the returned pointer in a DevicePtr.
Schema::Array* newArray(uint16_t number, uint64_t dataDrive)
{
    PhysicalDriveMap none{DriveMap(16)};
    PhysicalDriveMap data{DriveMap(16)};
    data.set(dataDrive);
    LogicalDriveMap logical;
    logical = DriveMap(4);
    return new Schema::Array(number, logical, data, none, none, none, none, Schema::Array::LogicalDriveList(), 0, 0);
}

class ControllerTree : public ::testing::Test {
protected:
    // gtest builds a fresh fixture for each test, so each test gets its own server and controller
    // "C".
    ControllerTree() { server_->AddDevice(controller_); }
    DevicePtr server_{new Schema::Server()};
    DevicePtr controller_{new Schema::ArrayController("address", 0, 1, 2, "C")};
};

TEST_F(ControllerTree, LogicalDrivesAreNamedByControllerAndNumber)
{
    DevicePtr first(newArray(0, 1));
    DevicePtr second(newArray(1, 2));
    controller_->AddDevice(first);
    controller_->AddDevice(second);
    DevicePtr drive(new Schema::LogicalDrive(3, "ld address"));
    DevicePtr twin(new Schema::LogicalDrive(3, "other address"));
    first->AddDevice(drive);
    second->AddDevice(twin);
    // The ids skip the array level, so logical drive 3 under two different arrays gets the same
    // id. The drives are also equal despite different addresses.
    EXPECT_EQ(drive->GetUniqueId(), "AC:C,LD:3");
    EXPECT_EQ(twin->GetUniqueId(), "AC:C,LD:3");
    EXPECT_TRUE(drive->Equals(*twin));
    EXPECT_EQ(Schema::GetDriveNumberAttribute(*drive), 3U);

    Schema::Slot impostor("x");
    impostor.setAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE));
    impostor.setAttribute(AttributePair(ATTR_NAME_DRIVE_NUMBER, "3"));
    // A Slot carrying the logical-drive type and drive number "3" is equal, since equality reads
    // those attributes.
    EXPECT_TRUE(drive->Equals(impostor));
    EXPECT_FALSE(drive->Equals(Schema::LogicalDrive(4, "ld address")));
    // A device without the drive-number attribute yields 0.
    EXPECT_EQ(Schema::GetDriveNumberAttribute(Schema::Slot("y")), 0U);
}

TEST(SchemaLogicalDrive, StatusTextAndStateList)
{
    std::vector<unsigned char> status(600, 0);
    struct Case {
        unsigned char code;
        unsigned char erase;
        const char* text;
    };
    for (const Case& c : {Case{0, 0, ATTR_VALUE_STATUS_OK}, Case{0, 0x80, ATTR_VALUE_STATUS_ERASE_IN_PROGRESS},
                          Case{1, 0x80, ATTR_VALUE_STATUS_FAILED}, Case{16, 0, ATTR_VALUE_STATUS_UNKNOWN},
                          Case{18, 0, ATTR_VALUE_STATUS_RPI_IN_PROGRESS},
                          Case{27, 0, ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER},
                          Case{28, 0, ATTR_VALUE_STATUS_UNKNOWN}}) {
        // Byte 0 holds the status code and byte 538 the erase flag. The 600-byte buffer covers
        // both.
        status[0] = c.code;
        status[538] = c.erase;
        // The 0x80 flag turns code 0 into erase in progress but leaves code 1 failed. Codes 16 and
        // 28 give unknown, 18 gives RPI in progress and 27 gives unsupported.
        EXPECT_EQ(Schema::GetLogicalDriveStatusText(status), c.text) << int(c.code);
    }
    std::vector<unsigned char> shortReply(1, 0);
    // A one-byte reply has no byte 538, yet code 0 still gives OK.
    EXPECT_EQ(Schema::GetLogicalDriveStatusText(shortReply), ATTR_VALUE_STATUS_OK);

    Schema::LogicalDrive drive(1, "address");
    drive.setAttribute(AttributePair(ATTR_NAME_STATE, "plain"));
    Schema::AppendStateAttribute(drive, "A");
    // The first append replaces the plain string "plain" with a one-item list. The second append
    // adds "A" again rather than skipping it, giving two items.
    EXPECT_EQ(drive.getAttribute(ATTR_NAME_STATE).toAttributeList().size(), 1U);
    Schema::AppendStateAttribute(drive, "A");
    Core::AttributeValue::List states = drive.getAttribute(ATTR_NAME_STATE).toAttributeList();
    ASSERT_EQ(states.size(), 2U);
    EXPECT_EQ(states.begin()->toString(), "A");
}

TEST_F(ControllerTree, PortsSensorsTasksAndPhys)
{
    // A detached sensor equals another whatever its arguments, while ports differ by number.
    EXPECT_EQ(Schema::Port("a", 0).GetUniqueIdImpl(), "xxx");
    EXPECT_TRUE(Schema::Sensor("a", 1).Equals(Schema::Sensor("b", 2)));
    EXPECT_FALSE(Schema::Port("a", 1).Equals(Schema::Port("a", 2)));

    DevicePtr port(new Schema::Port("address", 0));
    DevicePtr sensor(new Schema::Sensor("address", 5));
    DevicePtr task(new Schema::Tasks("address", "SurfaceScan"));
    DevicePtr drive(new Schema::PhysicalDrive("drive", 7, 0));
    DevicePtr other(new Schema::PhysicalDrive("drive", 8, 0));
    for (const DevicePtr& child : {port, sensor, task, drive, other}) {
        EXPECT_TRUE(controller_->AddDevice(child));
    }
    // Each id is the controller id plus a tag and the number or task name.
    EXPECT_EQ(port->GetUniqueId(), "AC:C,Port:0");
    EXPECT_EQ(sensor->GetUniqueId(), "AC:C,Sensor:5");
    EXPECT_EQ(task->GetUniqueId(), "AC:C,Task:SurfaceScan");
    // Once attached, the sensor no longer equals a detached one built with the same arguments.
    EXPECT_FALSE(sensor->Equals(Schema::Sensor("address", 5)));

    DevicePtr phy(new Schema::Phy(3));
    DevicePtr otherPhy(new Schema::Phy(3));
    drive->AddDevice(phy);
    other->AddDevice(otherPhy);
    // A phy's id includes its drive ("PD:7"), so phy 3 under drives 7 and 8 gets different ids.
    // The two are still equal by number, which is stored as unsigned short.
    EXPECT_EQ(phy->GetUniqueId(), "AC:C,PD:7,PY:3");
    EXPECT_NE(phy->GetUniqueId(), otherPhy->GetUniqueId());
    EXPECT_TRUE(phy->Equals(*otherPhy));
    EXPECT_EQ(phy->getAttribute(ATTR_NAME_PHY_NUMBER), Core::AttributeValue(static_cast<unsigned short>(3)));
}

} // namespace
