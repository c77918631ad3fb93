// The logical-drive read against the simulated controller of the built-in
// machine: a rebuild the controller advances is read back at each
// re-enumeration until it is done; expansion progress, parity
// initialisation and the surface-analysis results arrive the same way.
#include "../attachedDiscoveryMachine.h"

#include "sim/storage/controller_model.h"

namespace attached_test {
namespace {

using LogicalDriveProgressOnMachine = AttachedDiscoveryMachine;

// Looks up device ctrl0 in the current machine and casts it to the controller model without a
// check, so tests can change its progress between enumerations.
sim::storage::ControllerModel& SimulatedController()
{
    return static_cast<sim::storage::ControllerModel&>(*sim::Machine::Current().Storage().Find("ctrl0"));
}

// Searches the controller's logical drives in turn by their drive-number attribute. Returns an
// empty pointer when none matches, which the callers' ASSERT_TRUE catches.
DevicePtr LogicalDrive(const DevicePtr& root, const std::string& number)
{
    for (const DevicePtr& drive : Below(Controller(root), ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
        if (drive->getAttributeString(ATTR_NAME_DRIVE_NUMBER) == number) return drive;
    }
    return DevicePtr();
}

// The id is set last, so any id inside fields is overwritten. The drive is then wrapped as the
// only entry of logical_drives.
nlohmann::json LogicalDrive0(nlohmann::json fields)
{
    fields["id"] = "ctrl0.ld0";
    return {{"logical_drives", nlohmann::json::array({fields})}};
}

TEST_F(LogicalDriveProgressOnMachine, AnAdvancingRebuildIsReadAtEachPass)
{
    // Status 5 with 6,000,000,000 blocks left, which is more than 2^32 = 4,294,967,296, so a count
    // cut to 32 bits would read differently.
    UseController(LogicalDrive0({{"status", 5},
                                 {"progress",
                                  {{"blocks_left", 6'000'000'000ull},
                                   {"rebuild", {"ctrl0.d1"}},
                                   {"rebuilding", "ctrl0.d1"}}}}));
    DevicePtr drive = LogicalDrive(Enumerate(), "0");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_RECOVERING);
    // Beyond the 32-bit field: the 64-bit count.
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_BLOCKS_LEFT_TO_REBUILD), "6000000000");

    // Advancing drive 0 by 5,999,999,000 blocks leaves 6,000,000,000 - 5,999,999,000 = 1000, and
    // the drive still reads as recovering.
    SimulatedController().Progress().Advance(0, 5'999'999'000ull);
    drive = LogicalDrive(Enumerate(), "0");
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_BLOCKS_LEFT_TO_REBUILD), "1000");
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_RECOVERING);

    // The last 1000 blocks finish the rebuild: status returns to OK, and every rebuild progress
    // attribute is dropped rather than left at zero.
    SimulatedController().Progress().Advance(0, 1000);
    drive = LogicalDrive(Enumerate(), "0");
    EXPECT_EQ(drive->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_OK);
    for (const char* name : {ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, ATTR_NAME_REBUILD_PERCENT_COMPLETE,
                             ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE}) {
        EXPECT_FALSE(drive->hasAttribute(name)) << name;
    }
}

TEST_F(LogicalDriveProgressOnMachine, ExpansionParityInitialisationAndSurfaceAnalysis)
{
    // Drive 0 has status 10 with blocks left, and surface flags 0x30 with a pass count. Drive 1
    // has no status but has surface flags 0x0208 with a parity percentage and a pass time.
    nlohmann::json controller = LogicalDrive0(
        {{"status", 10}, {"progress", {{"blocks_left", 123}, {"surface", {{"flags", 0x30}, {"pass_count", 4}}}}}});
    controller["logical_drives"].push_back(
        {{"id", "ctrl0.ld1"},
         {"progress", {{"surface", {{"flags", 0x0208}, {"parity_percent", 40}, {"pass_time", 9}}}}}});
    UseController(controller);
    const DevicePtr root = Enumerate();
    const DevicePtr expanding = LogicalDrive(root, "0");
    const DevicePtr initialising = LogicalDrive(root, "1");
    ASSERT_TRUE(expanding && initialising);
    EXPECT_EQ(expanding->getAttributeString(ATTR_NAME_STATUS), ATTR_VALUE_STATUS_EXPANDING);
    EXPECT_EQ(expanding->getAttributeString(ATTR_NAME_BLOCKS_LEFT_TO_EXPAND), "123");
    EXPECT_EQ(expanding->getAttributeString(ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR),
              ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_BOTH_PASSES);
    EXPECT_EQ(expanding->getAttributeString(ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT), "4");
    // The expanding drive gets no parity-initialisation status from its surface flags.
    EXPECT_FALSE(expanding->hasAttribute(ATTR_NAME_PARITY_INITIALIZATION_STATUS));

    EXPECT_EQ(initialising->getAttributeString(ATTR_NAME_PARITY_INITIALIZATION_STATUS),
              ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS);
    EXPECT_EQ(initialising->getAttributeString(ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE), "40");
    EXPECT_EQ(initialising->getAttributeString(ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME), "9");

    // The initialisation ends: completed, without a percentage.
    SimulatedController().Progress().Drive(1)->surface.flags = 0x09;
    const DevicePtr done = LogicalDrive(Enumerate(), "1");
    EXPECT_EQ(done->getAttributeString(ATTR_NAME_PARITY_INITIALIZATION_STATUS),
              ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED);
    EXPECT_FALSE(done->hasAttribute(ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE));
}

} // namespace
} // namespace attached_test
