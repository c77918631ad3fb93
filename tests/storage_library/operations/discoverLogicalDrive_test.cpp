// Logical drive discovery: the logical drives array discovery recorded
// appear under their arrays; a re-enumeration started at an array rebuilds
// them from the array's logical-drive map with addresses read now, any other
// start uses the stored list.
#include "attachedDiscoveryMachine.h"

#include "storage_library/core/reenumerateContext.h"
#include "storage_library/operations/discoverLogicalDrive.h"
#include "storage_library/schema/array.h"
#include "storage_library/sysmod/transportAddress.h"

namespace attached_test {
namespace {

// Collects the drive-number attribute of each logical-drive child of an array, in child order.
std::vector<std::string> Numbers(const DevicePtr& array)
{
    std::vector<std::string> out;
    for (const DevicePtr& ld : Children(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        out.push_back(ld->getAttributeString(ATTR_NAME_DRIVE_NUMBER));
    }
    return out;
}

// A device that is not a ConcreteSCSIDevice is parsed as an empty address. The own-id field is
// returned, and the tests check it by prefix.
std::string OwnId(const DevicePtr& device)
{
    const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(device.get());
    Core::SysMod::TransportAddress fields;
    Core::SysMod::ParseTransportAddress(scsi != nullptr ? scsi->getAddress() : std::string(), fields);
    return fields[Core::SysMod::TA_OWN_ID];
}

using LogicalDriveDiscovery = AttachedDiscoveryMachine;

TEST_F(LogicalDriveDiscovery, EachArrayGetsItsLogicalDrivesWithTheirAddresses)
{
    // The fixture's enumeration gives two arrays with one logical drive each, numbered 0 and 1 in
    // child order.
    const DevicePtr controller = Controller(Enumerate());
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    for (size_t i = 0; i < arrays.size(); ++i) {
        const auto drives = Children(arrays[i], ATTR_VALUE_TYPE_LOGICAL_DRIVE);
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0]->getAttributeString(ATTR_NAME_DRIVE_NUMBER), std::to_string(i));
        // Worked id: logical drive 1 under a controller with id X gets X + ",LD:1".
        EXPECT_EQ(drives[0]->GetUniqueId(), controller->GetUniqueId() + ",LD:" + std::to_string(i));
        // The controller's logical report names the drive by its LUN address.
        EXPECT_EQ(OwnId(drives[0]).rfind("CISS:", 0), 0u) << OwnId(drives[0]);
    }
    // A second pass keeps the same objects.
    const DevicePtr first = Children(arrays[0], ATTR_VALUE_TYPE_LOGICAL_DRIVE).front();
    // A second full pass must reuse the logical drive objects, checked by pointer identity.
    Enumerate();
    EXPECT_EQ(Children(arrays[0], ATTR_VALUE_TYPE_LOGICAL_DRIVE).front().get(), first.get());
}

TEST_F(LogicalDriveDiscovery, OnlyAReenumerationStartedAtTheArrayRebuildsFromItsMap)
{
    const DevicePtr controller = Controller(Enumerate());
    const DevicePtr array = Children(controller, ATTR_VALUE_TYPE_ARRAY).front();
    auto& schemaArray = dynamic_cast<Schema::Array&>(*array);
    // The map names a logical drive the stored list does not know.
    schemaArray.GetLogicalDriveMap().set(5);

    Operations::DiscoverLogicalDrive operation;
    Common::shared_ptr<Core::ReenumerateContext> context(new Core::ReenumerateContext());
    // The source is the controller, not this array, so the visit keeps the stored list and drive 5
    // does not appear.
    context->setArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, controller->GetUniqueId());
    operation.setContext(context);
    EXPECT_TRUE(operation.visit(*array).isSuccess());
    EXPECT_EQ(Numbers(array), (std::vector<std::string>{"0"}));

    // Naming the array as source makes the same visit rebuild from its map, giving drives 0 and 5
    // in that order.
    context->setArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, array->GetUniqueId());
    EXPECT_TRUE(operation.visit(*array).isSuccess());
    EXPECT_EQ(Numbers(array), (std::vector<std::string>{"0", "5"}));
    // A number the controller does not report gets a synthesised address.
    for (const DevicePtr& ld : Children(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        if (ld->getAttributeString(ATTR_NAME_DRIVE_NUMBER) == "5") {
            // The controller reports no drive 5, so its address carries only the BMIC number.
            EXPECT_EQ(OwnId(ld), "BMIC:5");
        }
    }
}

TEST_F(LogicalDriveDiscovery, ReenumeratingFromAnArrayRebuildsItsLogicalDrives)
{
    const DevicePtr controller = Controller(Enumerate());
    // back() is the second array, whose single logical drive is number 1.
    const DevicePtr array = Children(controller, ATTR_VALUE_TYPE_ARRAY).back();
    const DevicePtr before = Children(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE).front();
    Core::Device::ReenumeratePredicate all;
    // The default predicate lets the array re-enumerate itself. The rebuild keeps the existing
    // object, its number and its CISS address.
    array->Reenumerate(all);
    const auto after = Children(array, ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().get(), before.get());
    EXPECT_EQ(after.front()->getAttributeString(ATTR_NAME_DRIVE_NUMBER), "1");
    EXPECT_EQ(OwnId(after.front()).rfind("CISS:", 0), 0u);
}

TEST_F(LogicalDriveDiscovery, AnArrayKeptWithoutLogicalDrivesGetsNone)
{
    LogicalDriveMap empty;
    PhysicalDriveMap drives;
    drives.set(7);
    const DevicePtr controller = Controller(Enumerate());
    // An array with an empty logical-drive map and physical drive 7. Whether the source is the
    // controller or the array, no logical drive appears.
    Core::DevicePtr array(new Schema::Array(9, empty, drives, PhysicalDriveMap(), PhysicalDriveMap(),
                                            PhysicalDriveMap(), PhysicalDriveMap(), {}, 0, 0));
    controller->AddDevice(array);
    Operations::DiscoverLogicalDrive operation;
    for (const std::string& source : {controller->GetUniqueId(), array->GetUniqueId()}) {
        Common::shared_ptr<Core::ReenumerateContext> context(new Core::ReenumerateContext());
        context->setArgument(ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, source);
        operation.setContext(context);
        EXPECT_TRUE(operation.visit(*array).isSuccess());
        EXPECT_TRUE(Numbers(array).empty());
    }
}

} // namespace
} // namespace attached_test
