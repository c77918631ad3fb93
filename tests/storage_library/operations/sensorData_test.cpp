// The controller's sensor table read from the built-in machine's simulated
// controller: the command as sent, the records kept, and a failed read that
// keeps nothing of its zero-filled buffer.
#include "fixtures/scopedSandbox.h"
#include "fixtures/simulatedController.h"

#include "platform/clock.h"
#include "sim/storage/controller_sensors.h"
#include "storage_library/operations/sensorData.h"
#include "storage_library/schema/logicalDrive.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

class SensorDataOnMachine : public ::testing::Test {
protected:
    // Each test runs on a virtual clock that the fixture holds for the whole test.
    platform::ScopedVirtualClock clock;
};

TEST_F(SensorDataOnMachine, TheControllersTableIsReadOnce)
{
    vela_test::ScopedSandbox sandbox;
    vela_test::SimulatedController c;
    auto& model = vela_test::SimulatedController::Model();
    std::vector<sim::storage::ControllerSensor> sensors = sim::storage::DefaultControllerSensors();
    // The appended record is one the defaults lack, so every field gets checked for a value
    // outside the default set too.
    sensors.push_back({9, 21, 23, 0}); // a location code the library does not know stays as it is
    model.Sensors() = sensors;
    // The mark is taken before construction, so the single command counted later is the one the
    // constructor sent.
    const size_t mark = vela_test::SimulatedController::Mark();

    const SensorData table(c.controller);
    EXPECT_EQ(table.controller(), c.controller.get());
    ASSERT_EQ(table.sensorCount(), sensors.size());
    // None of the accessor calls send anything; after all of them, exactly one command is still
    // logged.
    for (uint32_t i = 0; i < table.sensorCount(); ++i) {
        const SensorData::SensorInfo* info = table.getSensorInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->location(), sensors[i].location);
        EXPECT_EQ(info->currentValue(), sensors[i].current);
        EXPECT_EQ(info->maxValueSincePowerOn(), sensors[i].highest);
        EXPECT_EQ(info->validity(), sensors[i].valid);
    }
    // Valid indices run from 0 to sensorCount() - 1, and the index just past the end returns null.
    EXPECT_EQ(table.getSensorInfo(table.sensorCount()), nullptr);

    const auto commands = model.Commands();
    ASSERT_EQ(commands.size(), mark + 1);
    const std::vector<uint8_t>& cdb = commands.back().bytes;
    ASSERT_GE(cdb.size(), 10u);
    EXPECT_EQ(cdb[0], 0x26); // read
    EXPECT_EQ(cdb[6], 0x78);
    // Bytes 7 and 8 form a big-endian 16-bit length, with the high byte first.
    EXPECT_EQ((cdb[7] << 8) | cdb[8], 1516);
    EXPECT_EQ(cdb[9], 1);
}

TEST_F(SensorDataOnMachine, AFailedReadKeepsNoSensors)
{
    // The fault makes ctrl0's 0x78 command fail, so the table ends up empty rather than holding
    // records parsed from a buffer the failed read left zero-filled.
    nlohmann::json overlay = {{"base", "default"},
                              {"faults", {{{"device", "ctrl0"}, {"bmic", 0x78}, {"error", 1117}, {"count", 0}}}}};
    vela_test::ScopedSandbox sandbox(overlay);
    vela_test::SimulatedController c;
    const SensorData table(c.controller);
    EXPECT_EQ(table.sensorCount(), 0u);
    EXPECT_EQ(table.getSensorInfo(0), nullptr);
}

TEST_F(SensorDataOnMachine, OnlyAnArrayControllerIsAsked)
{
    vela_test::ScopedSandbox sandbox;
    vela_test::SimulatedController c;
    Core::DevicePtr drive(new Schema::LogicalDrive(0, ""));
    c.controller->AddDevice(drive);
    const size_t mark = vela_test::SimulatedController::Mark();
    // For a logical drive, the table finds no controller and sends nothing, so the mark does not
    // move.
    const SensorData table(drive);
    EXPECT_EQ(table.controller(), nullptr);
    EXPECT_EQ(table.sensorCount(), 0u);
    EXPECT_EQ(vela_test::SimulatedController::Mark(), mark);
}

} // namespace
