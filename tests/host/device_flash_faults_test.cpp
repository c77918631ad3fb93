// Each device kind's package on the built-in machine with one command of its
// flash failing: a command answered only after its time-out, or refused. A
// late answer must not stop the flash task; a failed flash keeps the run a
// failure, and what the device reports it holds afterwards (a drive's
// running revision, an NVMe drive's firmware slots) is said in the summary
// and the setup log and counted.
#include "hostProgramFixture.h"

#include <string>
#include <vector>

using namespace VelaHostTest;

namespace {

// The node of that id in a saved machine, wherever it sits (null when it
// is not there).
nlohmann::json NodeOf(const nlohmann::json& node, const std::string& id)
{
    if (node.is_object() && node.contains("id") && node["id"] == id) {
        return node;
    }
    if (node.is_object() || node.is_array()) {
        for (const auto& item : node.items()) {
            nlohmann::json found = NodeOf(item.value(), id);
            if (!found.is_null()) {
                return found;
            }
        }
    }
    return nullptr;
}

class DeviceFlashFaults : public HostProgramTest {};

TEST_F(DeviceFlashFaults, ALateOrRefusedFlashCommandEndsWithWhatTheDeviceHolds)
{
    const nlohmann::json late = 3600000; // ms: far beyond any command's time-out
    const nlohmann::json refused = {{"key", 5}, {"asc", 0x24}, {"ascq", 0}};
    const std::string killed = "Timed Out; Killing";
    const std::string reports = "The device reports firmware";
    const std::string unread = "could not be read after the failed flash";
    const std::string failed = "    1 flash attempt failed\n";
    // The array controller's three drives take the drive package at the
    // next reboot whatever happens to the drive behind the host bus adapter.
    const std::string controllerDrives = "    Reboot needed to activate 3 new FW images\n";
    const struct Case {
        const char* name;
        const char* generator;
        nlohmann::json fault;
        int status;
        std::vector<std::string> lines; // in the output (the summary), in order of the list
        std::vector<std::string> absent;
        std::string heldLine;           // also in the setup log; empty: none anywhere
        const char* device;
        const char* running; // the device's firmware in the saved machine
        const char* staged;  // null: none
        const char* deferred = nullptr; // kept by its controller for the reboot; null: not looked at
    } cases[] = {
        // A flash's own commands are sent whatever the pass learned: the
        // retry in mode 05h reaches the drive and is confirmed.
        {"SAS drive: the last WRITE BUFFER segment answered after its time-out",
         "make-sas-drive-package.sh",
         {{"device", "hba0.d0"}, {"scsi", 0x3B}, {"start", 2}, {"delay_ms", late}},
         2,
         {"Start direct immediate mode 0x05 flash : success", "    1 new FW image has been activated\n",
          controllerDrives},
         {killed, failed},
         "",
         "hba0.d0",
         "ZVS5", nullptr},
        // Each read of the confirmation is sent under its own time-out: the
        // second one finds the new revision running.
        {"SAS drive: the INQUIRY that confirms the new revision answered after its time-out",
         "make-sas-drive-package.sh",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"start", 12}, {"delay_ms", late}},
         2,
         {"Immediate flash confirmed successfully", "    1 new FW image has been activated\n", controllerDrives},
         {killed, failed},
         "",
         "hba0.d0",
         "ZVS5", nullptr},
        {"SAS drive: the INQUIRY of the report after the flash answered after its time-out",
         "make-sas-drive-package.sh",
         {{"device", "hba0.d0"}, {"scsi", 0x12}, {"start", 13}, {"delay_ms", late}},
         2,
         {"    1 new FW image has been activated\n", controllerDrives},
         {killed, failed},
         "",
         "hba0.d0",
         "ZVS5", nullptr},
        {"SAS drive: every WRITE BUFFER from the last segment on refused",
         "make-sas-drive-package.sh",
         {{"device", "hba0.d0"}, {"scsi", 0x3B}, {"start", 2}, {"count", 0}, {"check_condition", refused}},
         0,
         {failed, controllerDrives},
         {killed, "activated"},
         "",
         "hba0.d0",
         "ZVS4", nullptr},
        {"array controller: the boot-strap read after the image writes answered after its time-out",
         "make-sample-package.sh",
         {{"device", "ctrl0"}, {"scsi", 0x26}, {"bmic", 0x42}, {"count", 0}, {"delay_ms", late}},
         2,
         {"    Reboot needed to activate 1 new FW image\n"},
         {killed, failed},
         "",
         "ctrl0",
         "6.60", "7.00"},
        {"NVMe drive: the firmware commit answered after its time-out",
         "make-nvme-drive-package.sh",
         {{"device", "nvme0"}, {"scsi", 0x10}, {"delay_ms", late}},
         0,
         {failed, "    Reboot needed to activate 1 new FW image\n"},
         {killed},
         "The device reports firmware VDV10132 staged: the new firmware may run after the next reboot",
         "nvme0",
         "VDV10131", "VDV10132"},
        {"NVMe drive: the firmware commit refused (invalid firmware image)",
         "make-nvme-drive-package.sh",
         {{"device", "nvme0"}, {"scsi", 0x10}, {"nvme_status", 0x107}},
         0,
         {failed},
         {killed, "Reboot needed", "activated"},
         "",
         "nvme0",
         "VDV10131", nullptr},
        // A command to the controller takes its own time-out (its worker is
        // not stopped meanwhile): the drive whose image write failed is
        // reported, the other two hold the image for the reboot.
        {"SAS drive behind the controller: a Write Deferred Update chunk answered after its time-out",
         "make-sas-drive-package.sh",
         {{"device", "ctrl0"}, {"scsi", 0x27}, {"bmic", 0x36}, {"delay_ms", late}},
         0,
         {failed, "    1 new FW image has been activated\n", "    Reboot needed to activate 2 new FW images\n"},
         {killed},
         "",
         "hba0.d0",
         "ZVS5", nullptr},
        // The status query after a drive's image was marked pending is
        // answered after its time-out: the flash failed, and the one read of
        // what the controller holds for the drive afterwards finds the image
        // kept for the reboot, as for the other drives.
        {"SAS drive behind the controller: the status query after the image was marked pending answered late",
         "make-sas-drive-package.sh",
         {{"device", "ctrl0"}, {"bmic", 0x27}, {"start", 9}, {"delay_ms", 90000}, {"late_in_reply", true}},
         0,
         {failed, "    1 new FW image has been activated\n", controllerDrives},
         {killed},
         "The device reports firmware ZVS5 staged: the new firmware may run after the next reboot",
         "ctrl0.d0",
         "ZVS4", nullptr, "ZVS5"},
        {"SATA drive behind the controller: the status query after the image was marked pending answered late",
         "make-sata-drive-package.sh",
         {{"device", "ctrl0"}, {"bmic", 0x27}, {"start", 9}, {"delay_ms", 90000}, {"late_in_reply", true}},
         0,
         {failed, "    1 new FW image has been activated\n", "    Reboot needed to activate 2 new FW images\n"},
         {killed},
         "The device reports firmware ZVT3 staged: the new firmware may run after the next reboot",
         "ctrl0.d3",
         "ZVT2", nullptr, "ZVT3"},
        // The read after it is answered late too: the device is named as
        // one that could not be read, and the image its controller accepted
        // for the reboot is counted.
        {"SAS drive behind the controller: the status query and the read after it answered late",
         "make-sas-drive-package.sh",
         {{"device", "ctrl0"}, {"bmic", 0x27}, {"start", 9}, {"count", 2}, {"delay_ms", 90000},
          {"late_in_reply", true}},
         0,
         {failed, "    1 new FW image has been activated\n", controllerDrives},
         {killed, reports},
         "The device could not be read after the failed flash; its controller accepted firmware ZVS5 for the next "
         "reboot",
         "ctrl0.d0",
         "ZVS4", nullptr, "ZVS5"},
        // The SATA drive behind the host bus adapter takes the download, but
        // every ATA PASS-THROUGH from it on is answered after its time-out:
        // the flash failed, and the drive cannot be read afterwards, which is
        // said rather than nothing.
        {"SATA drive: every ATA PASS-THROUGH from the download on answered after its time-out",
         "make-sata-drive-package.sh",
         {{"device", "hba0.d1"}, {"scsi", 0x85}, {"start", 7}, {"count", 0}, {"delay_ms", 85919}},
         0,
         {failed, "    Reboot needed to activate 2 new FW images\n"},
         {killed, reports},
         "The device could not be read after the failed flash: whether it holds firmware ZVT3 is not known",
         "hba0.d1",
         "ZVT3", nullptr},
        // A slow but healthy drive: each of the five checks of the new
        // revision is answered "becoming ready" after 29 s, with no beat of
        // the task between them; the retry in mode 05h is confirmed.
        {"SAS drive: five revision checks answered \"becoming ready\" after 29 s each",
         "make-sas-drive-package.sh",
         {{"device", "hba0.d0"},
          {"scsi", 0x12},
          {"start", 12},
          {"count", 5},
          {"delay_ms", 29000},
          {"check_condition", {{"key", 2}, {"asc", 4}, {"ascq", 1}}}},
         2,
         {"    1 new FW image has been activated\n", controllerDrives},
         {killed, failed},
         "",
         "hba0.d0",
         "ZVS5", nullptr},
        // Opening the adapter's node is a wait on its driver, covered like a
        // command: one open taking 45 s during the drive's flash does not stop
        // the task.
        {"SAS drive: an open of the host bus adapter's node during the flash taking 45 s",
         "make-sas-drive-package.sh",
         {{"device", "hba0"}, {"open", true}, {"start", 34}, {"count", 1}, {"delay_ms", 45000}},
         2,
         {"    1 new FW image has been activated\n", controllerDrives},
         {killed, failed},
         "",
         "hba0.d0",
         "ZVS5", nullptr},
        // The enclosure processor keeps the image for the next reboot and
        // reports only the revision it runs: it cannot tell, and the run says
        // it does not know.
        {"SEP: the last WRITE BUFFER segment answered after its time-out",
         "make-sep-package.sh",
         {{"device", "hba0.sep0"}, {"scsi", 0x3B}, {"start", 4}, {"delay_ms", late}},
         0,
         {failed},
         {killed, "Reboot needed", "activated"},
         "The device could not be read after the failed flash: whether it holds firmware 2.20 is not known",
         "hba0.sep0",
         "2.10", "2.20"},
        // A segment it refused: the image never reached it whole.
        {"SEP: the last WRITE BUFFER segment refused",
         "make-sep-package.sh",
         {{"device", "hba0.sep0"}, {"scsi", 0x3B}, {"start", 4}, {"check_condition", refused}},
         0,
         {failed},
         {killed, "Reboot needed", "activated"},
         "",
         "hba0.sep0",
         "2.10", nullptr},
    };
    const fs::path machine = root / "machine.json";
    const fs::path saved = root / "saved.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        fs::remove_all(sandbox);
        fs::remove(saved);
        Generate(c.generator);
        std::ofstream(machine) << nlohmann::json{{"base", "default"}, {"faults", nlohmann::json::array({c.fault})}}.dump();
        const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_SAVE", saved.string()}});
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
        }
        for (const std::string& text : c.absent) {
            EXPECT_FALSE(Contains(run.output, text)) << text << "\n" << run.output;
        }
        if (c.heldLine.empty()) {
            EXPECT_FALSE(Contains(run.output, reports)) << run.output;
            EXPECT_FALSE(Contains(run.output, unread)) << run.output;
            EXPECT_FALSE(Contains(SetupLog(), reports)) << SetupLog();
        } else {
            EXPECT_TRUE(Contains(run.output, "    " + c.heldLine + "\n")) << run.output;
            EXPECT_TRUE(Contains(SetupLog(), c.heldLine)) << SetupLog();
        }
        std::ifstream in(saved);
        ASSERT_TRUE(in.good()) << "no saved machine";
        const nlohmann::json firmware = NodeOf(nlohmann::json::parse(in)["storage"], c.device)["firmware"];
        EXPECT_EQ(firmware["running"], c.running) << firmware.dump();
        EXPECT_EQ(firmware.contains("staged"), c.staged != nullptr) << firmware.dump();
        if (c.staged != nullptr && firmware.contains("staged")) {
            EXPECT_EQ(firmware["staged"]["version"], c.staged);
        }
        if (c.deferred != nullptr) {
            ASSERT_TRUE(firmware.contains("deferred")) << firmware.dump();
            EXPECT_EQ(firmware["deferred"]["version"], c.deferred);
        }
    }
}

// A drive that already runs the package's revision refuses its rewrite: the
// revision it reports afterwards is the one it ran before, so nothing new is
// said to run and nothing counts as activated.
TEST_F(DeviceFlashFaults, ARefusedRewriteOfTheRunningRevisionIsNotReportedAsRunning)
{
    Generate("make-sas-drive-package.sh");
    const fs::path machine = root / "machine.json";
    const fs::path saved = root / "saved.json";
    std::ofstream(machine) << R"({"base": "default",
        "storage": {"adapters": [{"id": "hba0", "expanders": [{"id": "hba0.exp0",
            "drives": [{"id": "hba0.d0", "firmware": {"running": "ZVS5"}}]}]}]},
        "faults": [{"device": "hba0.d0", "scsi": 59, "count": 0,
                    "check_condition": {"key": 5, "asc": 36, "ascq": 0}}]})";
    const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_SAVE", saved.string()}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "    1 flash attempt failed\n")) << run.output;
    EXPECT_FALSE(Contains(run.output, "activated")) << run.output;
    EXPECT_FALSE(Contains(run.output, "The device reports firmware")) << run.output;
    EXPECT_FALSE(Contains(SetupLog(), "The device reports firmware")) << SetupLog();
    std::ifstream in(saved);
    ASSERT_TRUE(in.good()) << "no saved machine";
    EXPECT_EQ(NodeOf(nlohmann::json::parse(in)["storage"], "hba0.d0")["firmware"]["running"], "ZVS5");
}

} // namespace
