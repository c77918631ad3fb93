// The array and progress reads against the built-in machine's simulated
// controller: what re-enumeration publishes on its two mirrored arrays, and
// a rebuild advanced in the controller read back through the expand and
// rebuild progress operation.
#include "../attachedDiscoveryMachine.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/controller_progress.h"
#include "storage_library/operations/arrayInfo/readExpandRebuildInfo.h"

#include <algorithm>

namespace attached_test {
namespace {

using ArrayInfoOnMachine = AttachedDiscoveryMachine;

// Checks what the attached-discovery fixture reads from the default simulated machine. Model and
// DriveBlocks reach into the simulator: the storage entry "ctrl0" and the storage description. The
// tests use them to compare published attributes with the simulated hardware, or to change a
// logical drive's progress in the controller. Each test selects the default machine, then
// enumerates and takes the controller. A test that changes progress must do so before the
// enumeration or visit that is meant to see it. The fixture's command counters confirm that each
// read actually went to the controller.
sim::storage::ControllerModel& Model()
{
    // The static_cast depends on the entry named "ctrl0" being a ControllerModel on the default
    // machine.
    return static_cast<sim::storage::ControllerModel&>(*sim::Machine::Current().Storage().Find("ctrl0"));
}

// The id must name a drive in the current machine's storage description. The first test passes the
// member ids of each array.
uint64_t DriveBlocks(const char* id)
{
    return sim::Machine::Current().Storage().Description().Find(id)->blocks;
}

TEST_F(ArrayInfoOnMachine, ReenumerationDescribesEachArray)
{
    // The default machine is selected first so that the two-array layout checked below is the
    // built-in one.
    sim::Machine::UseDefault();
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    // Array i is expected to carry labels[i] and to be built on the drive pair members[i], so the
    // order of Children is taken to follow array number.
    const char* labels[] = {"A", "B"};
    const std::pair<const char*, const char*> members[] = {{"ctrl0.d0", "ctrl0.d1"}, {"ctrl0.d2", "ctrl0.d3"}};
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        SCOPED_TRACE(i);
        const DevicePtr& array = arrays[i];
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_ARRAY_LABEL), labels[i]);
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_ARRAY_TYPE), ATTR_VALUE_ARRAY_TYPE_DATA);
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
        // The per-drive block count is that of the smaller mirror member. For example, members of
        // 1000 and 800 blocks publish 800.
        const uint64_t smallest = std::min(DriveBlocks(members[i].first), DriveBlocks(members[i].second));
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE), std::to_string(smallest));
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE), "512");
        // Each array holds one logical drive, numbered like the array, so the last deleteable
        // logical drive of array i is i.
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE), std::to_string(i));
        // Only the prefix of the boot-connector value is checked, so either the true or the false
        // value passes.
        EXPECT_EQ(array->getAttributeString(ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR).rfind("ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_", 0),
                  0u);
        // With no progress changed, no array publishes the transforming attribute at all, not even
        // a false value.
        EXPECT_FALSE(array->hasAttribute(ATTR_NAME_IS_ARRAY_TRANSFORMING));
        // Used and free percentages add up.
        const double used = std::stod(array->getAttributeString(ATTR_NAME_PERCENT_USED));
        const double free = std::stod(array->getAttributeString(ATTR_NAME_PERCENT_FREE));
        // The 0.011 tolerance allows for each percentage being rounded to two decimals, up to
        // 0.005 each.
        EXPECT_NEAR(used + free, 100.0, 0.011);
    }
    // The identify, status and configuration commands, each sent per drive
    // or logical drive in each top-down pass.
    EXPECT_GE(BmicReads(0x15), 4u);
    EXPECT_GE(BmicReads(0x12), 2u);
    EXPECT_GE(BmicReads(0x50), 2u);
}

TEST_F(ArrayInfoOnMachine, ARebuildingLogicalDriveTransformsItsArray)
{
    sim::Machine::UseDefault();
    ASSERT_TRUE(Controller(Enumerate()));
    // Logical drive 1 belongs to the second array. Marking it recovering with blocks left should
    // make only that array transforming.
    sim::storage::LogicalDriveProgress* progress = Model().Progress().Drive(1);
    ASSERT_NE(progress, nullptr);
    progress->status = sim::storage::kLogicalDriveRecovering;
    progress->blocksLeft = 100;
    // A second enumeration is needed because the first one published the state from before the
    // progress change.
    const DevicePtr controller = Controller(Enumerate());
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_FALSE(arrays[0]->hasAttribute(ATTR_NAME_IS_ARRAY_TRANSFORMING));
    EXPECT_EQ(arrays[1]->getAttributeString(ATTR_NAME_IS_ARRAY_TRANSFORMING), ATTR_VALUE_IS_ARRAY_TRANSFORMING_TRUE);
}

TEST_F(ArrayInfoOnMachine, ARebuildAdvancedInTheControllerIsReadBack)
{
    sim::Machine::UseDefault();
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto drives = Below(controller, ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    ASSERT_FALSE(drives.empty());
    const DevicePtr& drive = drives.front();
    // The test relies on the first logical drive below the controller being number 0, the one
    // whose progress it drives.
    ASSERT_EQ(drive->getAttributeString(ATTR_NAME_DRIVE_NUMBER), "0");
    // The sizes the logical-drive read gives: one drive still to rebuild of
    // the one the mirror can lose.
    drive->setAttribute(Core::AttributePair(ATTR_NAME_BLOCKS_PER_DRIVE, "1000"));
    drive->setAttribute(Core::AttributePair(ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, "1"));

    sim::storage::LogicalDriveProgress* progress = Model().Progress().Drive(0);
    ASSERT_NE(progress, nullptr);
    progress->status = sim::storage::kLogicalDriveRecovering;
    // With 1000 blocks per drive and one drive to rebuild, 750 blocks left means (1000 − 750) /
    // 1000 = 25% complete, the first step's expected text.
    progress->blocksLeft = 750;
    progress->rebuildMap = {1};

    Operations::ReadExpandRebuildInfo operation;
    // Each step is one visit. advance moves the controller's rebuild forward by that many blocks
    // before the read. The other fields are the expected status, percent and blocks-left texts.
    struct Step {
        uint64_t advance;
        const char* status;
        const char* percent; // nullptr: none published
        const char* left;
    };
    // Traced through: 0 gives 750 left and 25%. Adding 500 gives 250 left and 75%. Adding the last
    // 250 leaves none, so the drive reads OK and no progress is published.
    const Step steps[] = {
        {0, ATTR_VALUE_STATUS_RECOVERING, "25.000000", "750"},
        {500, ATTR_VALUE_STATUS_RECOVERING, "75.000000", "250"},
        {250, ATTR_VALUE_STATUS_OK, nullptr, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advance);
        // The advance is skipped for zero, so the first step reads the state exactly as set above.
        if (step.advance != 0) Model().Progress().Advance(0, step.advance);
        // Each visit must send exactly one more of these commands, which shows that the read
        // reached the controller and was not answered from stored attributes.
        const size_t before = BmicReads(0x12);
        const Core::OperationReturn result = operation.visit(*drive);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_EQ(BmicReads(0x12), before + 1);
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_STATUS), step.status);
        // For the last step the expected text is "", the value getAttributeString gives when the
        // result does not carry the attribute.
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_REBUILD_PERCENT_COMPLETE), step.percent ? step.percent : "");
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_BLOCKS_LEFT_TO_REBUILD), step.left ? step.left : "");
        // With one drive of one still in the rebuild map the fault
        // tolerance comes back with the drive's own progress.
        EXPECT_EQ(drive->getAttributeString(ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE),
                  step.percent ? step.percent : "");
    }
}

} // namespace
} // namespace attached_test
