// A device that never answers costs the inventory pass one wait. A drive:
// over the SAS drive package, with every INQUIRY to the controller's first
// drive held for an hour, the drive's first command to time out costs the
// pass one wait; the other drives are updated without the run waiting out
// each further command to it. A host bus adapter: below.
#include "hostProgramFixture.h"

#include <iostream>

using namespace VelaHostTest;

namespace {

// The engineering logs the component left in its log folder (every log but
// the setup log), joined.
std::string EngineeringLogs(const fs::path& folder)
{
    std::string text;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".log" && entry.path().filename() != "mvksetup.log") {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return text;
}

TEST_F(HostProgramTest, ADriveThatDoesNotAnswerCostsOneWaitAndTheOtherDrivesAreUpdated)
{
    Generate("make-sas-drive-package.sh");
    const fs::path machine = root / "machine.json";
    std::ofstream(machine) << nlohmann::json::object(
                                  {{"base", "default"},
                                   {"faults", nlohmann::json::array({nlohmann::json::object(
                                                  {{"device", "ctrl0.d0"}, {"scsi", 18}, {"delay_ms", 3600000},
                                                   {"count", 0}})})}})
                                  .dump();
    const fs::path saved = root / "saved.json";
    const fs::path commands = root / "commands.jsonl";
    runLimitSeconds = 300;
    const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()},
                                 {"VELA_SIM_SAVE", saved.string()},
                                 {"VELA_SIM_LOG", commands.string()}});
    ASSERT_EQ(run.status, 2) << run.output;

    // The flash begins with the first deferred-update image written to the
    // controller (BMIC 36h) or the first WRITE BUFFER to the drive behind
    // the host bus adapter.
    int deadDriveCommands = 0;
    uint64_t flashStartMs = UINT64_MAX;
    std::ifstream in(commands);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        const std::string bytes = record["bytes"];
        const bool bmicWrite = record["device"] == "ctrl0" && bytes.size() >= 14 && bytes.compare(0, 2, "27") == 0 &&
                               bytes.compare(12, 2, "36") == 0;
        const bool writeBuffer = record["device"] == "hba0.d0" && (bytes.compare(0, 2, "3B") == 0 ||
                                                                   bytes.compare(0, 2, "3b") == 0);
        if ((bmicWrite || writeBuffer) && flashStartMs == UINT64_MAX) {
            flashStartMs = record["time_ms"];
        }
        if (record["device"] == "ctrl0.d0") {
            ++deadDriveCommands;
        }
    }
    std::cout << "ctrl0.d0 received " << deadDriveCommands << " commands; the flash began at " << flashStartMs
              << " ms\n";
    EXPECT_LE(flashStartMs, 5u * 60u * 1000u);

    std::vector<nlohmann::json> drives;
    std::ifstream savedIn(saved);
    DrivesOfModel(nlohmann::json::parse(savedIn)["storage"], "TOVRIN600SAS", drives);
    std::map<std::string, nlohmann::json> firmware;
    for (const nlohmann::json& drive : drives) {
        firmware[drive["id"]] = drive["firmware"];
    }
    ASSERT_EQ(firmware.size(), 4u);
    for (const char* id : {"ctrl0.d1", "ctrl0.d4"}) {
        EXPECT_EQ(firmware[id]["deferred"]["version"], "ZVS5") << id;
    }
    EXPECT_EQ(firmware["hba0.d0"]["running"], "ZVS5");
    EXPECT_EQ(firmware["ctrl0.d0"], nlohmann::json({{"running", "ZVS4"}}));

    // Both logs name the drive as not answering, not its command set.
    const std::string setup = SetupLog();
    const std::string logs = EngineeringLogs(sandbox / "mvksystem/log");
    for (const std::string* text : {&setup, &logs}) {
        EXPECT_TRUE(Contains(*text, " * Drive 1I:1:1 (Vela Array Tarvik 72 Controller in Slot 3)")) << *text;
        EXPECT_TRUE(Contains(*text, "Device is not answering: a command to it timed out")) << *text;
        EXPECT_FALSE(Contains(*text, "Disk devices must have SPC-2, SPC-3, or SPC-4")) << *text;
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
