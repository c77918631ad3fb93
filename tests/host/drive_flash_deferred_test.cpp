// Deferred drive updates through the array controller, end to end: the host
// program writes the SAS drive package's deferred-update images to the
// controller, the saved machine is rebooted with vela-machine, and the
// controller runs each image's program against its drive.
#include "hostProgramFixture.h"

#include <zlib.h>

#include <algorithm>

using namespace VelaHostTest;

namespace {

class DeferredDriveFlashTest : public HostProgramTest {
protected:
    // The built-in machine with the faults given; the SAS drive package in
    // place.
    fs::path MakerMachine(const nlohmann::json& faults)
    {
        const fs::path builtIn = root / "built-in.json";
        if (!fs::exists(builtIn)) {
            Run({"/help"}, {{"VELA_SIM_SAVE", builtIn.string()}});
            fs::remove_all(sandbox);
        }
        std::ifstream in(builtIn);
        nlohmann::json machine = nlohmann::json::parse(in);
        machine["faults"] = faults;
        const fs::path file = root / "machine.json";
        std::ofstream(file) << machine.dump();
        Generate("make-sas-drive-package.sh");
        return file;
    }

    static nlohmann::json Load(const fs::path& file)
    {
        std::ifstream in(file);
        return nlohmann::json::parse(in);
    }

    // The firmware of the SAS drives behind the controller, by id.
    static std::map<std::string, nlohmann::json> ControllerDrives(const nlohmann::json& machine)
    {
        std::vector<nlohmann::json> drives;
        DrivesOfModel(machine["storage"]["adapters"][0], "TOVRIN600SAS", drives);
        std::map<std::string, nlohmann::json> firmware;
        for (const nlohmann::json& drive : drives) firmware[drive["id"]] = drive["firmware"];
        return firmware;
    }

    // The status record the controller holds for a drive number (empty
    // when it holds none).
    static std::vector<unsigned char> StatusRecord(const nlohmann::json& machine, int number)
    {
        const nlohmann::json& controller = machine["storage"]["adapters"][0];
        if (!controller.contains("deferred_updates")) return {};
        for (const nlohmann::json& held : controller["deferred_updates"]) {
            if (held["drive"] != number) continue;
            const std::string hex = held["record"];
            std::vector<unsigned char> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            return bytes;
        }
        return {};
    }

    static uint32_t Le32(const std::vector<unsigned char>& bytes, size_t at)
    {
        return static_cast<uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                     static_cast<uint32_t>(bytes.at(at + 3)) << 24);
    }

    static int NumberOf(const nlohmann::json& machine, const std::string& id)
    {
        std::vector<nlohmann::json> drives;
        DrivesOfModel(machine["storage"], "TOVRIN600SAS", drives);
        for (const nlohmann::json& drive : drives) {
            if (drive["id"] == id) return drive["number"];
        }
        return -1;
    }

    // The BMIC commands the controller received, by BMIC opcode (CDB byte 6).
    static std::map<int, int> BmicCommands(const fs::path& log)
    {
        std::map<int, int> counts;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json record = nlohmann::json::parse(line);
            const std::string bytes = record["bytes"];
            if (record["device"] == "ctrl0" && record["kind"] == "scsi" && bytes.size() >= 14 &&
                (bytes.compare(0, 2, "26") == 0 || bytes.compare(0, 2, "27") == 0)) {
                ++counts[std::stoi(bytes.substr(12, 2), nullptr, 16)];
            }
        }
        return counts;
    }

    // The opcodes of the SCSI commands a device received, in order.
    static std::vector<std::string> Opcodes(const fs::path& log, const std::string& device)
    {
        std::vector<std::string> opcodes;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json record = nlohmann::json::parse(line);
            if (record["device"] == device && record["kind"] == "scsi") {
                opcodes.push_back(record["bytes"].get<std::string>().substr(0, 2));
            }
        }
        return opcodes;
    }
};

// The controller's command log shows each drive's image written, marked
// pending and its status read back; at the reboot the controller runs the
// program against each drive and records that it applied; the next run
// finds the drives up to date.
TEST_F(DeferredDriveFlashTest, TheControllerRunsTheImagesAtTheRebootAndTheNextRunFindsTheDrivesUpToDate)
{
    const fs::path machine = MakerMachine(nlohmann::json::array());
    const fs::path saved = root / "flashed.json";
    const fs::path commands = root / "commands.jsonl";
    const HostRun run = Run({"/s"}, {{"VELA_SIM_MACHINE", machine.string()},
                                     {"VELA_SIM_SAVE", saved.string()},
                                     {"VELA_SIM_LOG", commands.string()}});
    ASSERT_EQ(run.status, 2) << run.output;
    const std::map<int, int> bmic = BmicCommands(commands);
    EXPECT_GE(bmic.count(0x36) ? bmic.at(0x36) : 0, 3) << "each drive's image written";
    EXPECT_EQ(bmic.count(0x37) ? bmic.at(0x37) : 0, 3) << "each marked pending";
    EXPECT_GE(bmic.count(0x27) ? bmic.at(0x27) : 0, 3) << "each one's status read back";

    nlohmann::json state = Load(saved);
    for (const auto& [id, firmware] : ControllerDrives(state)) {
        const std::vector<unsigned char> record = StatusRecord(state, NumberOf(state, id));
        ASSERT_EQ(record.size(), 156u) << id;
        EXPECT_EQ(Le32(record, 8), 2u) << id << ": pending";
        EXPECT_EQ(std::string(record.begin() + 44 + 40, record.begin() + 44 + 44), "ZVS5") << id;
    }

    const fs::path rebootLog = root / "reboot.jsonl";
    Reboot(saved, rebootLog);
    state = Load(saved);
    for (const auto& [id, firmware] : ControllerDrives(state)) {
        EXPECT_EQ(firmware, nlohmann::json({{"running", "ZVS5"}})) << id;
        const std::vector<unsigned char> record = StatusRecord(state, NumberOf(state, id));
        EXPECT_EQ(Le32(record, 8), 0u) << id << ": applied";
        EXPECT_EQ(record.at(40), 1) << id << ": every instruction done";
        const std::vector<std::string> sent = Opcodes(rebootLog, id);
        ASSERT_FALSE(sent.empty()) << id;
        EXPECT_EQ(sent.front(), "03") << id << ": REQUEST SENSE first";
        EXPECT_GE(std::count(sent.begin(), sent.end(), "3B"), 2) << id << ": the download";
        EXPECT_EQ(sent.back(), "00") << id << ": TEST UNIT READY last";
    }

    const HostRun again = Run({"/s"}, {{"VELA_SIM_MACHINE", saved.string()}});
    EXPECT_EQ(again.status, 3) << again.output;
    EXPECT_TRUE(Contains(again.output, "Device(s) are up-to-date and can only be updated with /force or /rewrite"))
        << again.output;
}

// The controller fails the write of the pending mark with a command status:
// it holds no update for any drive, and the run says the flash failed
// rather than a reboot activating anything.
TEST_F(DeferredDriveFlashTest, APendingMarkTheControllerRefusesQueuesNothing)
{
    const fs::path machine =
        MakerMachine({{{"device", "ctrl0"}, {"bmic", 0x37}, {"command_status", 10}, {"count", 0}}});
    const fs::path saved = root / "flashed.json";
    fs::remove(saved);
    fs::remove_all(sandbox);
    const HostRun run = Run({"/s"}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_SAVE", saved.string()}});
    EXPECT_EQ(run.status, 0) << run.output;
    // The first drive's failure is the run's message; the two others are
    // named before it.
    EXPECT_TRUE(Contains(run.output, "Install = 0\nSummary:\n")) << run.output;
    EXPECT_TRUE(Contains(run.output, " was not updated; see the engineering log\n    Muvra flash failed\n"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "Reboot needed to activate")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Deferred DDFF flash queued successfully")) << run.output;
    for (const auto& [id, firmware] : ControllerDrives(Load(saved))) {
        EXPECT_EQ(firmware["running"], "ZVS4") << id;
        EXPECT_FALSE(firmware.contains("deferred")) << id << " " << firmware.dump();
    }
}

// A deferred drive update that fails ends with the drive running its old
// firmware, the summary naming it, and the next run offering the update
// again: the controller refusing an image corrupted on its way, the
// controller refusing the write, and the drive refusing the image when the
// controller runs it at the reboot.
TEST_F(DeferredDriveFlashTest, AFailedDeferredUpdateLeavesTheDriveOnItsFirmwareAndTheNextRunOffersItAgain)
{
    const nlohmann::json refuse = {{"key", 5}, {"asc", 0x26}, {"ascq", 0}};
    const struct Case {
        const char* name;
        nlohmann::json runFaults;    // while the component runs
        nlohmann::json rebootFaults; // added to the saved machine for the reboot
        int status;
        const char* summary;
    } cases[] = {
        {"image corrupted on its way to the controller",
         {{{"device", "ctrl0"}, {"bmic", 0x36}, {"corrupt_offset", 300}}}, nlohmann::json::array(), 0,
         "Install = 0\nSummary:\n    Command failed\n    \tDevice Drive "},
        {"controller refuses the write",
         {{{"device", "ctrl0"}, {"bmic", 0x36}, {"check_condition", {{"key", 5}, {"asc", 0x24}, {"ascq", 0}}}}},
         nlohmann::json::array(), 0, "Install = 0\nSummary:\n    Command failed\n    \tDevice Drive "},
        {"drive refuses the image at the reboot", nlohmann::json::array(),
         {{{"device", "ctrl0.d0"}, {"scsi", 0x3B}, {"check_condition", refuse}, {"count", 0}}}, 2,
         "Deferred DDFF flash queued successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path machine = MakerMachine(c.runFaults);
        const fs::path saved = root / "flashed.json";
        fs::remove(saved);
        fs::remove_all(sandbox);
        const HostRun run = Run({"/s"}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_SAVE", saved.string()}});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(Contains(run.output, c.summary)) << run.output;
        if (c.status == 0) {
            EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
        }

        // The drive the update failed for: the one the controller holds no
        // pending update for after the run, else the one the reboot fault
        // names.
        nlohmann::json state = Load(saved);
        std::string failed = c.rebootFaults.empty() ? "" : c.rebootFaults[0]["device"].get<std::string>();
        for (const auto& [id, firmware] : ControllerDrives(state)) {
            if (!firmware.contains("deferred")) {
                EXPECT_TRUE(failed.empty()) << id << " and " << failed;
                failed = id;
            }
        }
        ASSERT_FALSE(failed.empty());
        if (c.status == 0) {
            // The summary names the drive by its place: port, box and bay.
            const std::map<std::string, std::string> places = {
                {"ctrl0.d0", "1I:1:1"}, {"ctrl0.d1", "1I:1:2"}, {"ctrl0.d4", "2I:2:1"}};
            ASSERT_EQ(places.count(failed), 1u) << failed;
            const std::string named = "\tDevice Drive " + places.at(failed) +
                                      " (Vela Array Tarvik 72 Controller in Slot 3) of type 4 failed BMIC "
                                      "WriteDeferredUpdate\n";
            EXPECT_TRUE(Contains(run.output, named)) << named << run.output;
        }

        state["faults"] = c.rebootFaults;
        std::ofstream(saved) << state.dump();
        Reboot(saved, root / "reboot.jsonl");
        state = Load(saved);
        for (const auto& [id, firmware] : ControllerDrives(state)) {
            EXPECT_EQ(firmware["running"], id == failed ? "ZVS4" : "ZVS5") << id;
            EXPECT_FALSE(firmware.contains("deferred")) << id;
        }
        const std::vector<unsigned char> record = StatusRecord(state, NumberOf(state, failed));
        if (!c.rebootFaults.empty()) {
            ASSERT_EQ(record.size(), 156u);
            EXPECT_EQ(Le32(record, 8), 3u) << "failed";
            EXPECT_EQ(record.at(40), 4) << "the drive ended an instruction with an error";
            EXPECT_EQ(record.at(41), 5);
            EXPECT_EQ(record.at(42), 0x26);
        }

        // The next run still finds the drive needing the update and queues it
        // again, for that drive only.
        state["faults"] = nlohmann::json::array();
        std::ofstream(saved) << state.dump();
        fs::remove_all(sandbox);
        const HostRun again = Run({"/s"}, {{"VELA_SIM_MACHINE", saved.string()}, {"VELA_SIM_SAVE", saved.string()}});
        EXPECT_EQ(again.status, 2) << again.output;
        const std::string flashing = "    Current firmware ZVS4, flashing to ZVS5\n";
        const size_t first = again.output.find(flashing);
        EXPECT_NE(first, std::string::npos) << again.output;
        EXPECT_EQ(again.output.find(flashing, first + 1), std::string::npos) << "one drive only\n" << again.output;
        state = Load(saved);
        for (const auto& [id, firmware] : ControllerDrives(state)) {
            EXPECT_EQ(firmware.contains("deferred"), id == failed) << id;
        }
        EXPECT_EQ(Le32(StatusRecord(state, NumberOf(state, failed)), 8), 2u) << "pending again";
    }
}

} // namespace
