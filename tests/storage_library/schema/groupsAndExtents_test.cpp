// Mirror groups, parity groups and disk extents: equality by number, drive
// lists, unique ids below their logical drive or storage volume.
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/diskExtent.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/mirrorGroup.h"
#include "storage_library/schema/parityGroup.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/storageVolume.h"
#include "storage_library/sysmod/diskProbes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Lets tests write drive index lists inline as braced lists.
Common::list<unsigned short> drives(std::initializer_list<unsigned short> indexes)
{
    Common::list<unsigned short> out;
    for (unsigned short i : indexes) out.push_back(i);
    return out;
}

// Converting to std::vector lets EXPECT_EQ compare against a braced vector literal.
std::vector<unsigned short> asVector(const Common::list<unsigned short>& list)
{
    return std::vector<unsigned short>(list.begin(), list.end());
}

// The members are initialised before the constructor body runs. That gives a server, then a
// controller, then two logical drives and a storage volume.
struct Tree {
    Tree()
    {
        server_->AddDevice(controller_);
        controller_->AddDevice(first_);
        controller_->AddDevice(second_);
        controller_->AddDevice(volume_);
    }
    DevicePtr server_{new Schema::Server()};
    DevicePtr controller_{new Schema::ArrayController("address", 0, 1, 2, "C")};
    DevicePtr first_{new Schema::LogicalDrive(1, "a")};
    DevicePtr second_{new Schema::LogicalDrive(2, "b")};
    DevicePtr volume_{new Schema::StorageVolume("disk", "IDENT", "model", "serial")};
};

TEST(DriveGroups, EqualByNumberIdsFollowTheirLogicalDrive)
{
    Tree tree;
    const uint8_t zero = 0;
    const uint8_t one = 1;
    DevicePtr a(new Schema::MirrorGroup(zero, drives({1, 2})));
    DevicePtr b(new Schema::MirrorGroup(zero, drives({3})));
    DevicePtr parity(new Schema::ParityGroup(zero, drives({1, 2})));
    DevicePtr other(new Schema::MirrorGroup(one, drives({})));
    tree.first_->AddDevice(a);
    tree.second_->AddDevice(b);
    tree.second_->AddDevice(other);

    EXPECT_EQ(a->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_MIRROR_GROUP);
    EXPECT_EQ(a->getAttributeString(ATTR_NAME_MIRROR_GROUP_NUMBER), "0");
    EXPECT_EQ(parity->getAttributeString(ATTR_NAME_PARITY_GROUP_NUMBER), "0");
    // Mirror groups with number 0 are equal even though their drive lists ({1,2} vs {3}) and
    // parent logical drives differ. A mirror and a parity group with the same number are unequal
    // in both directions.
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_FALSE(a->Equals(*parity));
    EXPECT_FALSE(parity->Equals(*a));
    EXPECT_FALSE(a->Equals(*other));
    // Ids include the parent logical drive's id, so equal groups under different drives still get
    // distinct ids.
    EXPECT_NE(a->GetUniqueId(), b->GetUniqueId());
    EXPECT_EQ(other->GetUniqueId(), tree.second_->GetUniqueId() + ",MG:1");
    tree.first_->AddDevice(parity);
    // Added only now to first_, the parity group's id picks up that logical drive's id plus
    // ",PG:0".
    EXPECT_EQ(parity->GetUniqueId(), tree.first_->GetUniqueId() + ",PG:0");

    // A device of another class with the type and number is equal.
    DevicePtr lookalike(new Schema::ParityGroup(zero, drives({})));
    lookalike->setAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MIRROR_GROUP));
    lookalike->setAttribute(AttributePair(ATTR_NAME_MIRROR_GROUP_NUMBER, "0"));
    // Equality reads the type and number attributes, not the C++ class of the other device.
    EXPECT_TRUE(a->Equals(*lookalike));

    // Update takes the other group's drive list, from a group of the class only.
    auto& group = dynamic_cast<Schema::MirrorGroup&>(*a);
    // The lookalike is a ParityGroup, so the list stays {1,2}. From b the list becomes {3}, and
    // from other, whose list is empty, it becomes empty.
    group.Update(lookalike);
    EXPECT_EQ(asVector(group.GetDriveSet()), (std::vector<unsigned short>{1, 2}));
    group.Update(b);
    EXPECT_EQ(asVector(group.GetDriveSet()), (std::vector<unsigned short>{3}));
    group.Update(other);
    EXPECT_TRUE(group.GetDriveSet().empty());
    // A clone keeps the list.
    DevicePtr copy(new Schema::ParityGroup(dynamic_cast<Schema::ParityGroup&>(*parity)));
    EXPECT_EQ(asVector(dynamic_cast<Schema::ParityGroup&>(*copy).GetDriveSet()), (std::vector<unsigned short>{1, 2}));
}

TEST(DiskExtents, AttributesAndIdBelowTheStorageVolume)
{
    Tree tree;
    const uint32_t number = 3;
    const uint64_t start = 2048;
    const uint64_t length = 1048576;
    DevicePtr extent(new Schema::DiskExtent(number, start, length, "F:\\", "Data", false));
    tree.volume_->AddDevice(extent);
    // Number, offset and size appear as plain decimal text, and the mount point and name appear as
    // given.
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_DISK_EXTENT);
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_DISK_EXTENT_NUMBER), "3");
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_DISK_EXTENT_OFFSET), "2048");
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_DISK_EXTENT_SIZE), "1048576");
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_DISK_EXTENT_MOUNT_POINT), "F:\\");
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_DISK_EXTENT_NAME), "Data");
    EXPECT_EQ(extent->getAttributeString(ATTR_NAME_DISK_EXTENT_WINDOWS_DYNAMIC_DISK),
              ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_FALSE);
    EXPECT_EQ(extent->GetUniqueId(), tree.volume_->GetUniqueId() + ",DE:3");

    DevicePtr dynamic(new Schema::DiskExtent(number, start, length, "", "", true));
    EXPECT_EQ(dynamic->getAttributeString(ATTR_NAME_DISK_EXTENT_WINDOWS_DYNAMIC_DISK),
              ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_TRUE);
    // The dynamic-disk flag changes only its attribute. Equality follows the extent number, so 3
    // matches 3 but not 4.
    EXPECT_TRUE(extent->Equals(*dynamic));
    const uint32_t four = 4;
    EXPECT_FALSE(extent->Equals(*DevicePtr(new Schema::DiskExtent(four, start, length, "", "", false))));
    // Without a storage volume above it, the number alone.
    EXPECT_EQ(dynamic->GetUniqueId(), ",DE:3");

    // This only confirms that a default list of DiskExtentRecord is empty.
    EXPECT_EQ(Common::list<Core::SysMod::DiskExtentRecord>().size(), 0u);
}

} // namespace
