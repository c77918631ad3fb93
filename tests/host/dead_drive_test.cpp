// A device that never answers costs the inventory pass one wait. A drive:
// over the SAS or the SATA drive package, with every INQUIRY to one of the
// controller's drives held for an hour, the drive's first command to time
// out costs the inventory pass one wait; it is set apart before the flash,
// and the other drives are updated without the run waiting out each further
// command to it. A host bus adapter: below.
#include "hostProgramFixture.h"

#include <iostream>

using namespace VelaHostTest;

namespace {

TEST_F(HostProgramTest, ADriveThatDoesNotAnswerCostsOneWaitAndTheOtherDrivesAreUpdated)
{
    const struct Case {
        const char* name;
        const char* generator;
        const char* model;
        const char* dead;
        const char* deadRunning; // what the dead drive keeps running
        const char* described;   // the dead drive as the logs and the summary name it
        std::vector<const char*> deferred;
        const char* immediate;   // the drive behind the host bus adapter
        const char* version;     // the package's revision
    } cases[] = {
        {"SAS drive", "make-sas-drive-package.sh", "TOVRIN600SAS", "ctrl0.d0", "ZVS4",
         "Drive 1I:1:1 (Vela Array Tarvik 72 Controller in Slot 3)", {"ctrl0.d1", "ctrl0.d4"}, "hba0.d0", "ZVS5"},
        {"SATA drive", "make-sata-drive-package.sh", "TOVRIN480SATA", "ctrl0.d2", "ZVT2",
         "Drive 1I:1:3 (Vela Array Tarvik 72 Controller in Slot 3)", {"ctrl0.d3"}, "hba0.d1", "ZVT3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        fs::remove_all(sandbox);
        Generate(c.generator);
        const fs::path machine = root / "machine.json";
        std::ofstream(machine) << nlohmann::json::object(
                                      {{"base", "default"},
                                       {"faults", nlohmann::json::array({nlohmann::json::object(
                                                      {{"device", c.dead}, {"scsi", 18}, {"delay_ms", 3600000},
                                                       {"count", 0}})})}})
                                      .dump();
        const fs::path saved = root / "saved.json";
        const fs::path commands = root / "commands.jsonl";
        fs::remove(saved);
        fs::remove(commands);
        runLimitSeconds = 300;
        const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()},
                                     {"VELA_SIM_SAVE", saved.string()},
                                     {"VELA_SIM_LOG", commands.string()}});
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_FALSE(Contains(run.output, "Killing")) << run.output;

        // The flash begins with the first deferred-update image written to
        // the controller (BMIC 36h). Every INQUIRY to the dead drive is a
        // wait.
        int deadDriveCommands = 0;
        int deadDriveWaits = 0;
        uint64_t flashStartMs = UINT64_MAX;
        std::ifstream in(commands);
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json record = nlohmann::json::parse(line);
            const std::string bytes = record["bytes"];
            const bool bmicWrite = record["device"] == "ctrl0" && bytes.size() >= 14 &&
                                   bytes.compare(0, 2, "27") == 0 && bytes.compare(12, 2, "36") == 0;
            if (bmicWrite && flashStartMs == UINT64_MAX) {
                flashStartMs = record["time_ms"];
            }
            if (record["device"] == c.dead) {
                ++deadDriveCommands;
                deadDriveWaits += bytes.compare(0, 2, "12") == 0 ? 1 : 0;
            }
        }
        std::cout << c.dead << " received " << deadDriveCommands << " commands, " << deadDriveWaits
                  << " of them held INQUIRYs; the flash began at " << flashStartMs << " ms\n";
        EXPECT_LE(flashStartMs, 5u * 60u * 1000u);

        std::vector<nlohmann::json> drives;
        std::ifstream savedIn(saved);
        ASSERT_TRUE(savedIn.good());
        DrivesOfModel(nlohmann::json::parse(savedIn)["storage"], c.model, drives);
        std::map<std::string, nlohmann::json> firmware;
        for (const nlohmann::json& drive : drives) {
            firmware[drive["id"]] = drive["firmware"];
        }
        for (const char* id : c.deferred) {
            EXPECT_EQ(firmware[id]["deferred"]["version"], c.version) << id;
        }
        EXPECT_EQ(firmware[c.immediate]["running"], c.version);
        EXPECT_EQ(firmware[c.dead], nlohmann::json({{"running", c.deadRunning}}));

        // Both logs name the drive as not answering, not its command set;
        // the summary names it as a device that could not be read, before
        // what the outcome says.
        const std::string setup = SetupLog();
        const std::string logs = EngineeringLogs();
        for (const std::string* text : {&setup, &logs}) {
            EXPECT_TRUE(Contains(*text, std::string(" * ") + c.described)) << *text;
            EXPECT_TRUE(Contains(*text, "Device is not answering: a command to it timed out")) << *text;
            EXPECT_FALSE(Contains(*text, "Disk devices must have SPC-2, SPC-3, or SPC-4")) << *text;
        }
        const std::string named =
            std::string("    ") + c.described + " could not be read; see the engineering log\n";
        const std::size_t at = run.output.find(named);
        EXPECT_NE(at, std::string::npos) << run.output;
        EXPECT_LT(at, run.output.find("    Deferred flashes will be performed on next system reboot\n"))
            << run.output;
    }
}

// A host bus adapter that never answers, over the sample package: its
// address names no drive, only the adapter, and the adapter too is not asked
// again in the inventory once a command to it timed out. The inventory pays
// one wait of a minute for it, not one per command, before the controller's
// flash begins (its first BMIC write).
TEST_F(HostProgramTest, AHostBusAdapterThatDoesNotAnswerCostsTheInventoryOneWait)
{
    const fs::path machine = root / "machine.json";
    std::ofstream(machine) << nlohmann::json::object(
                                  {{"base", "default"},
                                   {"faults", nlohmann::json::array({nlohmann::json::object(
                                                  {{"device", "hba0"}, {"delay_ms", 3600000}, {"count", 0}})})}})
                                  .dump();
    const fs::path commands = root / "commands.jsonl";
    runLimitSeconds = 300;
    const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_LOG", commands.string()}});
    ASSERT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "Vela Fenrik 12 Host Bus Adapter in Slot 1 could not be read")) << run.output;

    uint64_t firstWriteMs = UINT64_MAX;
    std::ifstream in(commands);
    for (std::string line; std::getline(in, line) && firstWriteMs == UINT64_MAX;) {
        const nlohmann::json record = nlohmann::json::parse(line);
        const std::string bytes = record["bytes"];
        if (record["device"] == "ctrl0" && bytes.compare(0, 2, "27") == 0) {
            firstWriteMs = record["time_ms"];
        }
    }
    EXPECT_GE(firstWriteMs, 60000u);
    EXPECT_LT(firstWriteMs, 120000u);
}

} // namespace
