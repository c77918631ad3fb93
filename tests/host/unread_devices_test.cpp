// Devices the inventory found but could not read are named in the summary
// and the setup log, whatever the host status; so is a controller whose
// background activity may have stayed paused after the flash, and each
// device a failed flash left without its new image.
#include "hostProgramFixture.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace VelaHostTest;

namespace {

const char* const kController = "Vela Array Tarvik 72 Controller in Slot 3";
const char* const kAdapter = "Vela Fenrik 12 Host Bus Adapter in Slot 1";
const char* const kUnread = " could not be read; see the engineering log";
// Sense data of a device's CHECK CONDITION: hardware error (4/44/00); illegal
// request, invalid command operation code (5/20/00).
const nlohmann::json kHardwareError = {{"key", 4}, {"asc", 0x44}, {"ascq", 0}};
const nlohmann::json kInvalidOperationCode = {{"key", 5}, {"asc", 0x20}, {"ascq", 0}};
const char* const kDeferred = "Deferred flashes will be performed on next system reboot";
const char* const kRebootRequired = "A reboot is required to complete update.";
const char* const kNotAttempted =
    "Update not attempted (or interrupted). All selected devices are either up-to-date or have newer versions "
    "installed.";

class UnreadDevices : public HostProgramTest {
protected:
    HostRun RunWithFaults(const nlohmann::json& faults, const std::vector<std::string>& arguments = {})
    {
        const fs::path machine = root / "machine.json";
        std::ofstream(machine) << nlohmann::json{{"base", "default"}, {"faults", faults}}.dump();
        fs::remove_all(sandbox);
        return Run(arguments, {{"VELA_SIM_MACHINE", machine.string()}});
    }

    // The lines the host program printed under "Summary:", without their
    // indentation.
    static std::vector<std::string> SummaryLines(const std::string& output)
    {
        std::vector<std::string> lines;
        const std::size_t start = output.find("\nSummary:\n");
        if (start == std::string::npos) {
            return lines;
        }
        std::size_t at = start + 10;
        while (at < output.size() && output.compare(at, 4, "    ") == 0) {
            const std::size_t end = output.find('\n', at);
            lines.push_back(output.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
        return lines;
    }

    // The index of the line, the number of lines when it is not there.
    static std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
    {
        std::size_t at = 0;
        while (at < lines.size() && lines[at] != line) {
            ++at;
        }
        return at;
    }

    // Whether two of the lines that count are the same.
    static bool HasTwoAlike(std::vector<std::string> lines, bool (*counts)(const std::string&))
    {
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const std::string& line) { return !counts(line); }),
                    lines.end());
        std::sort(lines.begin(), lines.end());
        return std::adjacent_find(lines.begin(), lines.end()) != lines.end();
    }

    static std::size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& text)
    {
        std::size_t count = 0;
        for (const std::string& line : lines) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The firmware of the device with the id in a saved machine's storage;
    // null when there is none.
    static nlohmann::json FirmwareOf(const nlohmann::json& node, const std::string& id)
    {
        if (node.is_object() && node.contains("id") && node["id"] == id) {
            return node.contains("firmware") ? node["firmware"] : nlohmann::json();
        }
        if (node.is_structured()) {
            for (const auto& item : node) {
                const nlohmann::json found = FirmwareOf(item, id);
                if (!found.is_null()) {
                    return found;
                }
            }
        }
        return nlohmann::json();
    }

    // Runs over a machine of examples/machines/ (the built-in machine when
    // null) with the faults added, saving the machine the run leaves.
    HostRun RunOnMachine(const char* name, const nlohmann::json& faults)
    {
        nlohmann::json machine = {{"base", "default"}};
        if (name != nullptr) {
            machine = nlohmann::json::parse(std::ifstream(fs::path(VELA_SOURCE_DIR) / "examples/machines" / name));
        }
        if (!machine.contains("faults")) {
            machine["faults"] = nlohmann::json::array();
        }
        for (const nlohmann::json& fault : faults) {
            machine["faults"].push_back(fault);
        }
        const fs::path file = root / "machine.json";
        std::ofstream(file) << machine.dump();
        fs::remove_all(sandbox);
        fs::remove(saved);
        return Run({}, {{"VELA_SIM_MACHINE", file.string()}, {"VELA_SIM_SAVE", saved.string()}});
    }

    // The firmware of the device with the id in the machine the last run
    // saved.
    nlohmann::json SavedFirmwareOf(const std::string& id) const
    {
        std::ifstream in(saved);
        return FirmwareOf(nlohmann::json::parse(in)["storage"], id);
    }

    fs::path saved = root / "saved.json";

    static bool HasLine(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const std::string& candidate : lines) {
            if (candidate == line) {
                return true;
            }
        }
        return false;
    }
};

// The controller answers nothing the inventory can use: it is not up to
// date, yet nothing can be flashed, so the status stays "not attempted".
TEST_F(UnreadDevices, AControllerThatCouldNotBeReadIsNamedInTheSummaryAndTheSetupLog)
{
    // The slot is the one the adapter walk found the controller in.
    const std::string named = "Vela Array Tarvik 72 Controller in Slot 3 could not be read; see the engineering log";
    const struct Case {
        const char* name;
        nlohmann::json fault;
    } cases[] = {
        {"identify held for an hour",
         {{"device", "ctrl0"}, {"scsi", 38}, {"bmic", 17}, {"delay_ms", 3600000}, {"count", 0}}},
        {"every open fails", {{"device", "ctrl0"}, {"open", true}, {"open_error", 5}, {"count", 0}}},
        {"gone for an hour", {{"device", "ctrl0"}, {"vanish_ms", 3600000}}},
        {"task set full", {{"device", "ctrl0"}, {"scsi", 38}, {"task_set_full", true}, {"count", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunWithFaults(nlohmann::json::array({c.fault}));
        EXPECT_EQ(run.status, 3) << run.output;
        const std::vector<std::string> summary = SummaryLines(run.output);
        EXPECT_TRUE(HasLine(summary, named)) << run.output;
        ASSERT_FALSE(summary.empty());
        EXPECT_EQ(summary.back(), kNotAttempted);
        EXPECT_TRUE(Contains(SetupLog(), named)) << SetupLog();
    }
}

// Other devices the inventory found and could not read are named by their
// model or kind, the adapter they are on and its slot, each once, ahead of
// what the outcome says; the controller is still flashed.
TEST_F(UnreadDevices, AnAdapterDriveOrEnclosureProcessorThatCouldNotBeReadIsNamed)
{
    const std::string drive = "Device 59E7A1021EB20140 on " + std::string(kAdapter) + kUnread;
    const std::string sep = "Device 59E7A10FA460EAE0 on " + std::string(kAdapter) + kUnread;
    const struct Case {
        const char* name;
        nlohmann::json faults;
        std::vector<std::string> named;
    } cases[] = {
        {"host bus adapter held for an hour",
         nlohmann::json::array({{{"device", "hba0"}, {"delay_ms", 3600000}, {"count", 0}}}),
         {std::string(kAdapter) + kUnread}},
        {"NVMe namespace held for an hour",
         nlohmann::json::array({{{"device", "nvme0.ns0"}, {"delay_ms", 3600000}, {"count", 0}}}),
         {std::string("Drive on Standard NVM Express Controller in Slot 24") + kUnread}},
        {"enclosure processor behind the adapter held for an hour",
         nlohmann::json::array({{{"device", "hba0.sep0"}, {"scsi", 18}, {"delay_ms", 3600000}, {"count", 0}}}),
         {sep}},
        {"drive behind the adapter fails every INQUIRY with an I/O error",
         nlohmann::json::array({{{"device", "hba0.d0"}, {"scsi", 18}, {"count", 0}, {"error", 1117}}}),
         {drive}},
        {"drive and enclosure processor behind the adapter held for an hour",
         nlohmann::json::array({{{"device", "hba0.d0"}, {"scsi", 18}, {"delay_ms", 3600000}, {"count", 0}},
                                {{"device", "hba0.sep0"}, {"scsi", 18}, {"delay_ms", 3600000}, {"count", 0}}}),
         {drive, sep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunWithFaults(c.faults);
        EXPECT_EQ(run.status, 2) << run.output;
        const std::vector<std::string> summary = SummaryLines(run.output);
        EXPECT_EQ(CountLinesWith(summary, "could not be read"), c.named.size()) << run.output;
        for (const std::string& named : c.named) {
            const std::size_t at = IndexOf(summary, named);
            EXPECT_LT(at, IndexOf(summary, kDeferred)) << named << "\n" << run.output;
            EXPECT_LT(at, IndexOf(summary, kRebootRequired)) << named << "\n" << run.output;
            EXPECT_TRUE(Contains(SetupLog(), named)) << SetupLog();
        }
        EXPECT_TRUE(Contains(run.output, "Reboot needed to activate 1 new FW image")) << run.output;
    }
}

// A device whose commands fail with an error telling that it did not answer
// (an I/O error of the transport, a device that is gone) is named as one
// whose commands are held, whatever the package; so is a controller's drive
// that does not answer in a package for the controller alone. A drive behind
// the adapter whose identification page is lost so (its model, serial
// number and WWID unread) is named by the SAS address the adapter reports
// for it. Each keeps its firmware.
TEST_F(UnreadDevices, ADeviceThatFailsWithAnErrorIsNamedWhateverThePackage)
{
    const std::string controllerDrive = std::string("Drive 1I:1:1 (") + kController + ")" + kUnread;
    const std::string adapterDrive = std::string("Drive 59E7A1056EC10820 (CSMI HBA ") + kAdapter + ")" + kUnread;
    const struct Case {
        const char* name;
        const char* generator;
        nlohmann::json fault;
        std::string named;
        const char* device;  // the device that keeps its firmware
        const char* running; // what it keeps running
    } cases[] = {
        {"NVMe drive, every command an I/O error", "make-nvme-drive-package.sh",
         {{"device", "nvme0.ns0"}, {"error", 1117}, {"count", 0}},
         std::string("Drive on Standard NVM Express Controller in Slot 24") + kUnread, "nvme0", "VDV10131"},
        {"controller's drive, every INQUIRY an I/O error", "make-sas-drive-package.sh",
         {{"device", "ctrl0.d0"}, {"scsi", 18}, {"count", 0}, {"error", 1117}}, controllerDrive, "ctrl0.d0", "ZVS4"},
        {"controller's drive, every INQUIRY refused", "make-sas-drive-package.sh",
         {{"device", "ctrl0.d0"}, {"scsi", 18}, {"count", 0}, {"error", 5}}, controllerDrive, "ctrl0.d0", "ZVS4"},
        {"controller's drive held, controller package", "make-sample-package.sh",
         {{"device", "ctrl0.d0"}, {"scsi", 18}, {"count", 0}, {"delay_ms", 3600000}}, controllerDrive, "ctrl0.d0",
         "ZVS4"},
        // Its fifth INQUIRY: the walks' two, the standard one, the page list,
        // then the identification page.
        {"drive behind the adapter, its identification page gone", "make-sata-drive-package.sh",
         {{"device", "hba0.d1"}, {"scsi", 18}, {"start", 4}, {"count", 1}, {"error", 55}}, adapterDrive, "hba0.d1",
         "ZVT2"},
        // The device's own CHECK CONDITION to every INQUIRY: it answered,
        // but could not be read.
        {"drive behind the adapter, every INQUIRY a CHECK CONDITION", "make-sas-drive-package.sh",
         {{"device", "hba0.d0"}, {"scsi", 18}, {"count", 0}, {"check_condition", kHardwareError}},
         "Device 59E7A1021EB20140 on " + std::string(kAdapter) + kUnread, "hba0.d0", "ZVS4"},
        {"enclosure processor behind the adapter, every INQUIRY a CHECK CONDITION", "make-sep-package.sh",
         {{"device", "hba0.sep0"}, {"scsi", 18}, {"count", 0}, {"check_condition", kHardwareError}},
         "Device 59E7A10FA460EAE0 on " + std::string(kAdapter) + kUnread, "hba0.sep0", "2.10"},
        {"controller's SATA drive, every INQUIRY a CHECK CONDITION", "make-sata-drive-package.sh",
         {{"device", "ctrl0.d3"}, {"scsi", 18}, {"count", 0}, {"check_condition", kHardwareError}},
         std::string("Drive 1I:1:4 (") + kController + ")" + kUnread, "ctrl0.d3", "ZVT2"},
    };
    const fs::path saved = root / "saved.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        fs::remove(saved);
        Generate(c.generator);
        const fs::path machine = root / "machine.json";
        std::ofstream(machine) << nlohmann::json{{"base", "default"}, {"faults", nlohmann::json::array({c.fault})}}.dump();
        fs::remove_all(sandbox);
        const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_SAVE", saved.string()}});
        const std::vector<std::string> summary = SummaryLines(run.output);
        EXPECT_EQ(CountLinesWith(summary, "could not be read"), 1u) << run.output;
        EXPECT_TRUE(HasLine(summary, c.named)) << run.output;
        EXPECT_TRUE(Contains(SetupLog(), c.named.substr(0, c.named.find(" could not be read")))) << SetupLog();
        std::ifstream in(saved);
        const nlohmann::json firmware = FirmwareOf(nlohmann::json::parse(in)["storage"], c.device);
        EXPECT_EQ(firmware["running"], c.running) << firmware.dump();
        EXPECT_FALSE(firmware.contains("staged")) << firmware.dump();
    }
}

// A drive behind the adapter that answers the enclosure discovery's walk and
// nothing after it is named, over the SAS drive package; the controller's
// drives still take the package at the next reboot.
TEST_F(UnreadDevices, ADriveThatAnswersOnlyTheFirstWalkIsNamed)
{
    Generate("make-sas-drive-package.sh");
    const HostRun run = RunWithFaults(nlohmann::json::array(
        {{{"device", "hba0.d0"}, {"scsi", 18}, {"start", 1}, {"count", 0}, {"delay_ms", 3600000}}}));
    EXPECT_EQ(run.status, 2) << run.output;
    const std::string named = "Device 59E7A1021EB20140 on " + std::string(kAdapter) + kUnread;
    const std::vector<std::string> summary = SummaryLines(run.output);
    EXPECT_EQ(CountLinesWith(summary, "could not be read"), 1u) << run.output;
    EXPECT_LT(IndexOf(summary, named), IndexOf(summary, kDeferred)) << run.output;
    EXPECT_TRUE(Contains(SetupLog(), named)) << SetupLog();
    EXPECT_TRUE(Contains(run.output, "Reboot needed to activate 3 new FW images")) << run.output;
}

// A command of a controller's or an adapter's listing fails once, with an
// error, a command status or the device's own CHECK CONDITION, or is
// answered after its time-out; or a request to an expander behind the
// adapter fails: the devices behind it are not all listed. The controller or
// the adapter is named as read only in part, with what it left unread, ahead
// of what the outcome says; the other drives are still flashed.
TEST_F(UnreadDevices, AControllerWhoseInventoryStoppedIsNamedAsReadOnlyInPart)
{
    // What the line says the inventory lacks.
    const char* const stopped =
        "its drives were not listed, its logical drives were not read and its enclosures were not read";
    const char* const drivesAndLogical = "its drives were not listed and its logical drives were not read";
    const char* const someDrivesAndBoxes =
        "some of its drives were not listed and some of its enclosures were not read";
    const char* const unidentified =
        "some of its drives could not be identified and some of its enclosures were not read";
    // Without the report the drives found in the boxes have no address to
    // be read through; nothing tells whether a box held an expander or a
    // processor the report would have listed.
    const char* const unaddressed =
        "its drives could not be identified and some of its enclosures may not have been read";
    const char* const behindExpander =
        "some of its drives may not have been listed and some of its enclosures may not have been read";
    const char* const adapterInSlot4 = "Vela Fenrik 12 Host Bus Adapter in Slot 4";
    const struct Case {
        const char* name;
        const char* generator;
        // A machine of examples/machines/ the fault is added to; the default
        // machine when null.
        const char* machine;
        nlohmann::json fault;
        int status;
        // The controller or adapter named as read only in part.
        const char* controller;
        const char* outcome;
        // What it left unread.
        const char* left = "its drives were not listed";
        // The lines saying a device could not be read: the controller's, and
        // those of the drives it found but could not read.
        size_t unread = 1;
    } cases[] = {
        {"surface status fails with an I/O error", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 112}, {"start", 0}, {"count", 1}, {"error", 1167}}, 1, kController,
         "Selected devices updated successfully.", stopped},
        {"a logical drive's status fails with a semaphore time-out", "make-sata-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 18}, {"start", 19}, {"count", 1}, {"error", 121}}, 1, kController,
         "Selected devices updated successfully.", stopped},
        {"the older-family controller's first physical device report answered late", "make-sas-drive-package.sh",
         "sis_controller.json",
         {{"device", "ctrl1"}, {"scsi", 195}, {"start", 0}, {"count", 1}, {"delay_ms", 210000}, {"late_in_reply", true}},
         2, "Vela Array Mundra 101 Controller in Slot 4", kRebootRequired, unaddressed},
        // A command of the listing refused, or failed with a command status
        // the controller's route carries: the same.
        {"every identify of a physical drive refused", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 21}, {"count", 0}, {"error", 87}}, 1, kController,
         "Selected devices updated successfully.", unidentified},
        {"every logical drive's status refused", "make-sata-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 18}, {"count", 0}, {"error", 5}}, 1, kController,
         "Selected devices updated successfully.", drivesAndLogical},
        {"the bus parameters refused once", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 101}, {"count", 1}, {"error", 122}}, 2, kController, kRebootRequired,
         someDrivesAndBoxes},
        {"every report of the physical devices refused", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"scsi", 195}, {"count", 0}, {"error", 50}}, 1, kController,
         "Selected devices updated successfully.", unaddressed},
        // The controller's own CHECK CONDITION ends its listing as a refusal
        // does.
        {"every report of the physical devices a CHECK CONDITION", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"scsi", 195}, {"count", 0}, {"check_condition", kHardwareError}}, 1, kController,
         "Selected devices updated successfully.", unaddressed},
        {"every logical drive's status a CHECK CONDITION", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 18}, {"count", 0}, {"check_condition", kHardwareError}}, 1, kController,
         "Selected devices updated successfully.", drivesAndLogical},
        {"every identify of a physical drive a CHECK CONDITION", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 21}, {"count", 0}, {"check_condition", kHardwareError}}, 1, kController,
         "Selected devices updated successfully.", unidentified},
        {"every logical drive's configuration a CHECK CONDITION", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 80}, {"count", 0}, {"check_condition", kHardwareError}}, 1, kController,
         "Selected devices updated successfully.", drivesAndLogical},
        {"the first bus parameters a CHECK CONDITION", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 101}, {"count", 1}, {"check_condition", kHardwareError}}, 2, kController,
         kRebootRequired, someDrivesAndBoxes},
        {"every logical drive's status a CHECK CONDITION, disks and volumes", "make-sas-drive-package.sh",
         "disks_and_volumes.json",
         {{"device", "ctrl0"}, {"bmic", 18}, {"count", 0}, {"check_condition", kHardwareError}}, 1, kController,
         "Selected devices updated successfully.", drivesAndLogical},
        // An expander behind the adapter: every request failing, every one
        // held past its time-out; the drive or the enclosure processor behind
        // it is not listed.
        {"every request of the expander an I/O error", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"count", 0}, {"error", 1117}}, 2, kAdapter, kRebootRequired, behindExpander},
        {"every request of the expander an I/O error, enclosure processor package", "make-sep-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"count", 0}, {"error", 1117}}, 3, kAdapter, kNotAttempted, behindExpander},
        {"every request of the expander held past its time-out", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"count", 0}, {"delay_ms", 3600000}}, 2, kAdapter,
         kRebootRequired, behindExpander},
        {"the first expander of the second adapter failing", "make-sas-drive-package.sh", "disks_and_volumes.json",
         {{"device", "hba1.exp0"}, {"count", 0}, {"error", 1117}}, 2, adapterInSlot4, kRebootRequired, behindExpander},
        {"the second expander of the second adapter failing", "make-sas-drive-package.sh", "disks_and_volumes.json",
         {{"device", "hba1.exp1"}, {"count", 0}, {"error", 1117}}, 2, adapterInSlot4, kRebootRequired, behindExpander},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        Generate(c.generator);
        const HostRun run = RunOnMachine(c.machine, nlohmann::json::array({c.fault}));
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string named =
            std::string(c.controller) + " could not be read completely; " + c.left + "; see the engineering log";
        const std::vector<std::string> summary = SummaryLines(run.output);
        EXPECT_EQ(CountLinesWith(summary, "could not be read"), c.unread) << run.output;
        EXPECT_LT(IndexOf(summary, named), IndexOf(summary, c.outcome)) << run.output;
        EXPECT_TRUE(Contains(SetupLog(), named)) << SetupLog();
    }
}

// Every line of the summary holds for the run as a whole, against what its
// own inventory holds: a controller read in part says what its inventory
// lacks ("its drives were not listed" only where none of its drives is in
// it; "may not have been" where the run cannot know whether anything was
// behind a request that failed), a failure a later send or walk of the
// inventory recovered from names nothing, and a give-up that leaves drives
// out of the inventory says so: a run that updated other devices does not
// hide them. A drive that refuses a page its identity needs is named. Each
// case is checked against the firmware the machine holds after the run.
TEST_F(UnreadDevices, EveryLineOfTheSummaryHoldsAtTheEndOfTheRun)
{
    const std::string partly = std::string(kController) + " could not be read completely; ";
    const std::string adapterPartly = std::string(kAdapter) + " could not be read completely; ";
    const std::string see = "; see the engineering log";
    const std::string drivesAndBoxes = "its drives were not listed and its enclosures were not read" + see;
    const std::string behindExpander =
        "some of its drives may not have been listed and some of its enclosures may not have been read" + see;
    const std::string arrayDrive = " (Vela Array Tarvik 72 Controller in Slot 3)";
    const nlohmann::json invalidField = {{"key", 5}, {"asc", 0x24}, {"ascq", 0}};
    const struct Case {
        const char* name;
        const char* generator;
        // A machine of examples/machines/; the default machine when null.
        const char* machine;
        // One fault, or an array of them.
        nlohmann::json fault;
        int status;
        // The lines naming a device that could not be read, in any order.
        std::vector<std::string> lines;
        // A device and what its firmware holds after the run.
        const char* device;
        const char* holds;
    } cases[] = {
        // The controller's own walk reads every array and logical drive.
        {"every report of the logical drives failing", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"scsi", 194}, {"count", 0}, {"error", 31}}, 2, {}, "ctrl0.d0", "ZVS5"},
        {"every report of the logical drives a CHECK CONDITION", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"scsi", 194}, {"count", 0}, {"check_condition", kHardwareError}}, 2, {}, "ctrl0.d0",
         "ZVS5"},
        {"the first two reports of the logical drives a CHECK CONDITION, disks and volumes",
         "make-nvme-drive-package.sh", "disks_and_volumes.json",
         {{"device", "ctrl0"}, {"scsi", 194}, {"start", 0}, {"count", 2}, {"check_condition", kHardwareError}}, 2, {},
         "nvme0.ns0", "VDV10132"},
        {"the report of the physical devices failing once", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"scsi", 195}, {"count", 1}, {"error", 1117}}, 2, {}, "ctrl0.d0", "ZVS5"},
        // Not a command the controller lacks: its listing failed, and its
        // line tells of the drives found in its boxes without their
        // addresses.
        {"every report of the physical devices an invalid field", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"scsi", 195}, {"count", 0}, {"check_condition", invalidField}}, 1,
         {partly + "its drives could not be identified and some of its enclosures may not have been read" + see},
         "ctrl0.d0", "ZVS4"},
        {"the identify of the expander failing once", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 21}, {"count", 1}, {"error", 1117}}, 2, {}, "ctrl0.d1", "ZVS5"},
        // The SATA drive ctrl0.d2 is listed, but not identified.
        {"the identify of one drive failing", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 21}, {"start", 5}, {"count", 1}, {"error", 55}}, 2,
         {partly + "some of its drives could not be identified" + see}, "ctrl0.d0", "ZVS5"},
        // The drives are listed by the visits of the drive cages.
        {"the physical drives' identify of the controller failing once", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 17}, {"start", 5}, {"count", 1}, {"error", 1}}, 2, {}, "ctrl0.d0", "ZVS5"},
        {"a logical drive's configuration failing once", "make-sample-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 80}, {"start", 5}, {"count", 1}, {"error", 31}}, 2, {}, "ctrl0", "7.00"},
        // The boxes hold the drives: a listing of them that fails takes the
        // drives out of the inventory.
        {"the bus parameters failing twice", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 101}, {"start", 0}, {"count", 2}, {"error", 1}}, 1,
         {partly + drivesAndBoxes}, "ctrl0.d0", "ZVS4"},
        // A read that fails where an earlier send of it in the inventory
        // answered is read from that answer: the enclosure listing's
        // identify, the controller's parameters, a logical drive's
        // configuration.
        {"the enclosure listing's identify failing", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 17}, {"start", 4}, {"count", 1}, {"error", 1}}, 2, {}, "ctrl0.d4", "ZVS5"},
        {"the enclosure listing's identify refused", "make-sata-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 17}, {"start", 4}, {"count", 1}, {"error", 50}}, 2, {}, "ctrl0.d2", "ZVT3"},
        {"the enclosure listing's identify failing, older-family controller", "make-sas-drive-package.sh",
         "sis_controller.json", {{"device", "ctrl1"}, {"bmic", 17}, {"start", 4}, {"count", 1}, {"error", 1}}, 2, {},
         "ctrl1.d1", "ZVS5"},
        {"the enclosure listing's identify failing, 120 drives", "make-sas-drive-package.sh", "large.json",
         {{"device", "ctrl2"}, {"bmic", 17}, {"start", 4}, {"count", 1}, {"error", 1}}, 2, {}, "ctrl2.d0", "ZVS5"},
        {"identify controller failing with command status 4 from its ninth send", "make-sas-drive-package.sh",
         nullptr, {{"device", "ctrl0"}, {"bmic", 17}, {"start", 8}, {"count", 0}, {"command_status", 4}}, 2, {},
         "ctrl0.d0", "ZVS5"},
        {"a logical drive's configuration refused once", "make-sata-drive-package.sh", "sis_controller.json",
         {{"device", "ctrl0"}, {"bmic", 80}, {"start", 7}, {"count", 1}, {"error", 87}}, 2, {}, "ctrl0.d2", "ZVT3"},
        {"the parameters of the controller failing on their second send", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 100}, {"start", 1}, {"count", 1}, {"check_condition", kHardwareError}}, 2, {},
         "ctrl0.d4", "ZVS5"},
        // The enclosure processor's identify failing where an earlier send
        // answered: it stays in the inventory.
        {"an enclosure processor's identify refused once", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 21}, {"start", 7}, {"count", 1}, {"error", 122}}, 2, {}, "ctrl0.d0", "ZVS5"},
        {"the NVMe controller's third open failing", "make-nvme-drive-package.sh", nullptr,
         {{"device", "nvme0"}, {"open", true}, {"open_error", 2}, {"start", 2}, {"count", 1}}, 2, {}, "nvme0.ns0",
         "VDV10132"},
        // A later walk of the adapter reads its fields.
        {"the adapter's second request failing", "make-sata-drive-package.sh", nullptr,
         {{"device", "hba0"}, {"ioctl", 315400}, {"start", 1}, {"count", 1}, {"error", 55}}, 2, {}, "hba0.d1", "ZVT3"},
        {"the adapter's second open failing", "make-sata-drive-package.sh", nullptr,
         {{"device", "hba0"}, {"open", true}, {"open_error", 2}, {"start", 1}, {"count", 1}}, 2, {}, "hba0.d1",
         "ZVT3"},
        // The enclosure discovery's walk could not read the drive; the
        // drive discovery's walk did.
        {"the INQUIRY of the drive behind the adapter failing once", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.d0"}, {"scsi", 18}, {"count", 1}, {"error", 1117}}, 2, {}, "hba0.d0", "ZVS5"},
        // The drive discovery's walk lists the drives the enclosure
        // discovery's walk could not list behind the expander; the enclosure
        // processor it found there was not read, for certain.
        {"one request of the expander refused", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"count", 1}, {"error", 50}}, 2,
         {adapterPartly + "some of its enclosures were not read" + see}, "hba0.d0", "ZVS5"},
        // The drive discovery's walk fails where the enclosure discovery's
        // answered: that answer serves.
        {"a request of the expander refused in the second walk", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"start", 25}, {"count", 1}, {"error", 50}}, 2, {}, "hba0.d0",
         "ZVS5"},
        // What the enclosure discovery's walk could not ask behind the
        // expander were drives, which the drive discovery's walk lists.
        {"two requests of the expander failing, SATA drives", "make-sata-drive-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"start", 2}, {"count", 2}, {"error", 1}}, 2, {}, "hba0.d1",
         "ZVT3"},
        // The expander stops answering in the first walk: the second asks
        // it once more, and it answers.
        {"a request of the expander held past its time-out", "make-sample-package.sh", nullptr,
         {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"start", 18}, {"count", 1}, {"delay_ms", 88144}}, 2, {},
         "ctrl0", "7.00"},
        {"every request of the expander from its twentieth failing, disks and volumes", "make-sas-drive-package.sh",
         "disks_and_volumes.json",
         {{"device", "hba0.exp0"}, {"ioctl", 315400}, {"start", 19}, {"count", 0}, {"error", 1117}}, 2,
         {adapterPartly + behindExpander}, "ctrl0.d0", "ZVS5"},
        {"a drive cage's bus parameters failing once", "make-sas-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 101}, {"start", 6}, {"count", 1}, {"error", 1}}, 2, {}, "ctrl0.d1", "ZVS5"},
        // Every report of the physical devices refused: the drive cage whose
        // bus parameters failed once is read from their earlier answer.
        {"every report refused and a drive cage's bus parameters failing once", "make-sas-drive-package.sh", nullptr,
         nlohmann::json::array({{{"device", "ctrl0"}, {"scsi", 195}, {"count", 0}, {"error", 50}},
                                {{"device", "ctrl0"}, {"bmic", 101}, {"start", 6}, {"count", 1}, {"error", 1}}}),
         1, {partly + "its drives could not be identified and some of its enclosures may not have been read" + see},
         "ctrl0.d0", "ZVS4"},
        // Which drives a box holds tells only where the controller's drives
        // are listed: every one of them is, in its box.
        {"the bus parameters failing twice from their sixth send", "make-sata-drive-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 101}, {"start", 5}, {"count", 2}, {"error", 1}}, 2, {}, "ctrl0.d2", "ZVT3"},
        // The drive's own line names it, beside its adapter's.
        {"a drive that never answers behind an expander that failed once", "make-sas-drive-package.sh", nullptr,
         nlohmann::json::array({{{"device", "hba0.exp0"}, {"count", 1}, {"error", 1117}},
                                {{"device", "hba0.d0"}, {"scsi", 18}, {"count", 0}, {"error", 1117}}}),
         2,
         {"Device 59E7A1021EB20140 on " + std::string(kAdapter) + kUnread,
          adapterPartly + "some of its enclosures were not read" + see},
         "hba0.d0", "ZVS4"},
        // The controller stops answering while it lists its physical
        // devices: its line tells of the two drives whose identify failed.
        {"the older-family controller's reports held past their time-out from the sixteenth",
         "make-sample-package.sh", "sis_controller.json",
         nlohmann::json::array(
             {{{"device", "ctrl0"}, {"bmic", 112}, {"start", 2}, {"count", 1},
               {"check_condition", {{"key", 3}, {"asc", 0x11}, {"ascq", 0}}}},
              {{"device", "ctrl1"}, {"scsi", 195}, {"start", 15}, {"count", 0}, {"delay_ms", 365266}}}),
         2,
         {"Vela Array Mundra 101 Controller in Slot 4 could not be read completely; some of its drives could not be "
          "identified" + see},
         "ctrl1.d0", "ZVS4"},
        {"the list of VPD pages refused with ILLEGAL REQUEST", "make-sas-drive-package.sh", "sis_controller.json",
         {{"device", "hba0.d0"}, {"scsi", 18}, {"start", 3}, {"count", 1}, {"check_condition", kInvalidOperationCode}},
         2, {std::string("Drive 59E7A1021EB20140 (CSMI HBA ") + kAdapter + ")" + kUnread}, "hba0.d0", "ZVS4"},
        {"the identification page refused with ILLEGAL REQUEST", "make-sas-drive-package.sh", "sis_controller.json",
         {{"device", "hba0.d0"}, {"scsi", 18}, {"start", 4}, {"count", 1}, {"check_condition", kInvalidOperationCode}},
         2, {std::string("Drive 59E7A1021EB20140 (CSMI HBA ") + kAdapter + ")" + kUnread}, "hba0.d0", "ZVS4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        Generate(c.generator);
        const HostRun run = RunOnMachine(c.machine, c.fault.is_array() ? c.fault : nlohmann::json::array({c.fault}));
        EXPECT_EQ(run.status, c.status) << run.output;
        std::vector<std::string> unread;
        for (const std::string& line : SummaryLines(run.output)) {
            if (Contains(line, "could not be read")) {
                unread.push_back(line);
            }
        }
        std::vector<std::string> expected = c.lines;
        std::sort(unread.begin(), unread.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(unread, expected) << run.output;
        EXPECT_TRUE(Contains(SavedFirmwareOf(c.device).dump(), c.holds)) << SavedFirmwareOf(c.device).dump();
        // No two lines name a device alike.
        EXPECT_FALSE(HasTwoAlike(SummaryLines(run.output),
                                 [](const std::string& line) { return Contains(line, "could not be read"); }))
            << run.output;
    }
}

// Over the machine of eight controllers of 120 drives each, the summary the
// host reads ends with the outcome however many devices are named. A
// controller whose report of its physical devices failed is one line. When
// the lines naming
// devices would not fit the host's 16,384 units, as many as fit are named,
// each whole, and one line counts those the engineering log names besides.
TEST_F(UnreadDevices, TheOutcomeEndsTheSummaryHoweverManyDevicesAreNamed)
{
    const std::string partly = " could not be read completely; its drives could not be identified and some of its "
                               "enclosures may not have been read; see the engineering log";
    const std::string more = " more devices are named in the engineering log";
    nlohmann::json listingsRefused = nlohmann::json::array();
    nlohmann::json drivesUnread = nlohmann::json::array();
    for (int controller = 0; controller < 8; ++controller) {
        const std::string id = "ctrl" + std::to_string(controller);
        listingsRefused.push_back({{"device", id}, {"scsi", 195}, {"error", 1117}, {"count", 0}});
        for (int drive = 0; drive < 120; ++drive) {
            drivesUnread.push_back(
                {{"device", id + ".d" + std::to_string(drive)}, {"scsi", 18}, {"error", 1117}, {"count", 0}});
        }
    }
    const struct Case {
        const char* name;
        nlohmann::json faults;
        size_t partlyRead; // controllers named as read in part
        size_t drives;     // drives named, in the summary or counted there
    } cases[] = {
        // The drives found in the boxes have no address of their own: each
        // controller's line tells of them.
        {"every report of the physical devices refused", listingsRefused, 8, 0},
        {"every INQUIRY of every drive an I/O error", drivesUnread, 0, 960},
    };
    Generate("make-sas-drive-package.sh");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunOnMachine("large.json", c.faults);
        EXPECT_EQ(run.status, 3) << run.output;
        const std::vector<std::string> summary = SummaryLines(run.output);
        ASSERT_FALSE(summary.empty()) << run.output;
        EXPECT_EQ(summary.back(), kNotAttempted) << run.output;
        // What the host received, each line with its CR LF, and the
        // terminator.
        size_t units = 1;
        size_t shown = 0;
        size_t counted = 0;
        for (const std::string& line : summary) {
            units += line.size() + 2;
            if (Contains(line, kUnread)) {
                // A whole line, and a name an administrator finds the
                // drive by: its port, box and bay.
                EXPECT_TRUE(line.rfind("Drive 1I:", 0) == 0 || line.rfind("Drive 2I:", 0) == 0) << line;
                EXPECT_EQ(line.substr(line.size() - std::strlen(kUnread)), kUnread) << line;
                ++shown;
            }
            if (Contains(line, more)) {
                counted += std::stoul(line);
            }
        }
        EXPECT_LE(units, 16384u);
        EXPECT_EQ(CountLinesWith(summary, partly), c.partlyRead) << run.output;
        EXPECT_EQ(shown + counted, c.drives) << run.output;
        EXPECT_EQ(counted != 0, c.drives != 0) << run.output;
        // The closing block of the engineering log names every one.
        const std::string logs = EngineeringLogs();
        const std::string block = logs.substr(logs.rfind("============ Summary ============"));
        size_t named = 0;
        for (size_t at = block.find(kUnread); at != std::string::npos; at = block.find(kUnread, at + 1)) {
            ++named;
        }
        EXPECT_EQ(named, c.drives);
    }
}

// The controller's first parameters read is answered late: it is set apart
// for its status, and the summary the host reads names it with the reason
// the setup log gives, beside the controller read only in part.
TEST_F(UnreadDevices, AControllerSetApartForItsStatusIsNamedWithTheReason)
{
    const HostRun run = RunWithFaults(nlohmann::json::array(
        {{{"device", "ctrl0"}, {"bmic", 100}, {"start", 0}, {"count", 1}, {"delay_ms", 90000}, {"late_in_reply", true}}}));
    EXPECT_EQ(run.status, 3) << run.output;
    const std::vector<std::string> summary = SummaryLines(run.output);
    const std::size_t title = IndexOf(summary, "The following 1 device(s) will not be updated");
    ASSERT_LT(title + 3, summary.size()) << run.output;
    EXPECT_EQ(summary[title + 1], std::string(" * ") + kController) << run.output;
    EXPECT_EQ(summary[title + 2], "Reason:") << run.output;
    EXPECT_EQ(summary[title + 3], "Requires host device and its parent device to have \"OK\" status") << run.output;
    EXPECT_TRUE(HasLine(summary, std::string(kController) +
                                     " could not be read completely; its drives could not be identified, its logical "
                                     "drives were not read and its enclosures were not read; see the engineering log"))
        << run.output;
    EXPECT_EQ(summary.back(), kNotAttempted) << run.output;
}

// A drive whose node cannot be opened, or whose inventory gave up on it
// after a query failed (refused, or with the drive's own error status), is
// named as a device that could not be read, and keeps its firmware; the run
// does not pass it by as up to date, nor flash it unread. A fault is one
// object, or an array of them.
TEST_F(UnreadDevices, ADriveWhoseNodeCannotBeOpenedIsNamed)
{
    const std::string nvmeDrive = "Drive NeD028364C (NVME HBA Standard NVM Express Controller in Slot 24)";
    // The I/O controls of the operating system's disk queries.
    const unsigned storageQuery = 0x2D1400;
    const unsigned diskGeometry = 0x70000;
    const unsigned diskLayout = 0x70050;
    const struct Case {
        const char* name;
        const char* generator;
        const char* machine;
        nlohmann::json fault;
        std::string named;
        const char* device;
        const char* running;
    } cases[] = {
        {"NVMe drive, one failed open", "make-nvme-drive-package.sh", nullptr,
         {{"device", "nvme0.ns0"}, {"open", true}, {"open_error", 5}, {"count", 1}},
         "Drive on Standard NVM Express Controller in Slot 24", "nvme0.ns0", "VDV10131"},
        {"NVMe drive, every open failing", "make-nvme-drive-package.sh", nullptr,
         {{"device", "nvme0.ns0"}, {"open", true}, {"open_error", 1167}, {"count", 0}},
         "Drive on Standard NVM Express Controller in Slot 24", "nvme0.ns0", "VDV10131"},
        {"SATA disk on the system's own driver", "make-sata-drive-package.sh", "disks_and_volumes.json",
         {{"device", "hba2.d1"}, {"open", true}, {"open_error", 2}, {"count", 1}},
         "Drive on Vela Fenrik 8 Host Bus Adapter in Slot 5", "hba2.d1", "ZVT2"},
        {"second NVMe drive", "make-nvme-drive-package.sh", "disks_and_volumes.json",
         {{"device", "nvme1.ns0"}, {"open", true}, {"open_error", 32}, {"count", 1}},
         "Drive on Standard NVM Express Controller in Slot 6", "nvme1.ns0", "VDV10131"},
        // Each identify fails with an NVMe status, and the operating
        // system's identify query (the third storage query of the disk,
        // after the disk walk's two) is refused: the drive is read only
        // through the SCSI translation, as one the package does not take.
        {"NVMe drive, its identify failing by both routes", "make-nvme-drive-package.sh", nullptr,
         nlohmann::json::array({{{"device", "nvme0"}, {"scsi", 6}, {"count", 0}, {"nvme_status", 2}},
                                {{"device", "nvme0.ns0"}, {"ioctl", storageQuery}, {"error", 50},
                                 {"start", 2}, {"count", 1}}}),
         "Drive Ne2B81F97B (NVME HBA Standard NVM Express Controller in Slot 24)", "nvme0.ns0", "VDV10131"},
        {"NVMe drive, its namespace identify failing by both routes", "make-nvme-drive-package.sh", nullptr,
         nlohmann::json::array({{{"device", "nvme0"}, {"scsi", 6}, {"start", 1}, {"count", 1}, {"nvme_status", 2}},
                                {{"device", "nvme0.ns0"}, {"ioctl", storageQuery}, {"error", 50},
                                 {"start", 2}, {"count", 1}}}),
         nvmeDrive, "nvme0.ns0", "VDV10131"},
        {"NVMe drive, its disk geometry refused", "make-nvme-drive-package.sh", nullptr,
         {{"device", "nvme0.ns0"}, {"ioctl", diskGeometry}, {"error", 50}, {"count", 0}}, nvmeDrive,
         "nvme0.ns0", "VDV10131"},
        {"NVMe drive, its READ CAPACITY (16) failing with a hardware error", "make-nvme-drive-package.sh", nullptr,
         {{"device", "nvme0.ns0"}, {"scsi", 0x9E}, {"check_condition", {{"key", 4}, {"asc", 0x44}, {"ascq", 0}}},
          {"count", 0}},
         nvmeDrive, "nvme0.ns0", "VDV10131"},
        {"SATA disk on the system's own driver, its partition layout refused", "make-sata-drive-package.sh",
         "disks_and_volumes.json",
         {{"device", "hba2.d1"}, {"ioctl", diskLayout}, {"error", 50}, {"count", 0}},
         "Drive TOFCE5D809 (Generic HBA Vela Fenrik 8 Host Bus Adapter in Slot 5)", "hba2.d1", "ZVT2"},
        // Its INQUIRYs answer, but the one asking its list of VPD pages
        // fails with a hardware error: without the list the drive cannot be
        // told what it is.
        {"SATA drive behind the adapter, its list of VPD pages failing", "make-sata-drive-package.sh", nullptr,
         {{"device", "hba0.d1"}, {"scsi", 18}, {"start", 3}, {"count", 1},
          {"check_condition", {{"key", 4}, {"asc", 0x44}, {"ascq", 0}}}},
         "Drive 59E7A1056EC10820 (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)", "hba0.d1", "ZVT2"},
        // Its list of VPD pages answers, but the identification page it
        // lists, or its serial number page, fails with a medium error.
        {"SAS drive behind the adapter, its identification page failing", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.d0"}, {"scsi", 18}, {"start", 4}, {"count", 1},
          {"check_condition", {{"key", 3}, {"asc", 0x11}, {"ascq", 0}}}},
         "Drive 59E7A1021EB20140 (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)", "hba0.d0", "ZVS4"},
        {"SAS drive behind the adapter, its serial number page failing", "make-sas-drive-package.sh", nullptr,
         {{"device", "hba0.d0"}, {"scsi", 18}, {"start", 5}, {"count", 1},
          {"check_condition", {{"key", 3}, {"asc", 0x11}, {"ascq", 0}}}},
         "Drive 59E7A1021EB20140 (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)", "hba0.d0", "ZVS4"},
        // Its node opens, but every ATA pass-through of its IDENTIFY DEVICE
        // is refused.
        {"SATA disk on the system's own driver, its identify refused", "make-sata-drive-package.sh",
         "disks_and_volumes.json", {{"device", "hba2.d1"}, {"ioctl", 315440}, {"error", 50}, {"count", 0}},
         "Drive on Vela Fenrik 8 Host Bus Adapter in Slot 5", "hba2.d1", "ZVT2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        Generate(c.generator);
        const HostRun run =
            RunOnMachine(c.machine, c.fault.is_array() ? c.fault : nlohmann::json::array({c.fault}));
        const std::vector<std::string> summary = SummaryLines(run.output);
        EXPECT_TRUE(HasLine(summary, c.named + kUnread)) << run.output;
        EXPECT_TRUE(Contains(SetupLog(), c.named + kUnread)) << SetupLog();
        const nlohmann::json firmware = SavedFirmwareOf(c.device);
        EXPECT_EQ(firmware["running"], c.running) << firmware.dump();
        EXPECT_FALSE(firmware.contains("staged")) << firmware.dump();
    }
}

// The older-family controller answers nothing (every command an I/O error or
// held, or its node does not open): it is named as the newer controller is,
// whatever the package, and its drives keep their firmware.
TEST_F(UnreadDevices, AnOlderFamilyControllerThatCouldNotBeReadIsNamed)
{
    const std::string named = std::string("Vela Array Mundra 101 Controller in Slot 4") + kUnread;
    const struct Case {
        const char* name;
        const char* generator;
        nlohmann::json fault;
    } cases[] = {
        {"every command an I/O error, drive package", "make-sas-drive-package.sh",
         {{"device", "ctrl1"}, {"error", 1117}, {"count", 0}}},
        {"every command held, drive package", "make-sas-drive-package.sh",
         {{"device", "ctrl1"}, {"delay_ms", 3600000}, {"count", 0}}},
        {"its node not opened, drive package", "make-sas-drive-package.sh",
         {{"device", "ctrl1"}, {"open", true}, {"open_error", 2}, {"count", 0}}},
        {"every command an I/O error, controller package", "make-sample-package.sh",
         {{"device", "ctrl1"}, {"error", 1117}, {"count", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        Generate(c.generator);
        const HostRun run = RunOnMachine("sis_controller.json", nlohmann::json::array({c.fault}));
        EXPECT_EQ(run.status, 2) << run.output;
        const std::vector<std::string> summary = SummaryLines(run.output);
        EXPECT_LT(IndexOf(summary, named), IndexOf(summary, kDeferred)) << run.output;
        EXPECT_TRUE(Contains(SetupLog(), named)) << SetupLog();
        for (const char* drive : {"ctrl1.d0", "ctrl1.d1"}) {
            const nlohmann::json firmware = SavedFirmwareOf(drive);
            EXPECT_EQ(firmware["running"], "ZVS4") << drive;
            EXPECT_FALSE(firmware.contains("deferred")) << drive << " " << firmware.dump();
        }
    }
}

// Drives the package supports that cannot be flashed online at all are named,
// with the reason, in the summary the host reads as in the setup log.
TEST_F(UnreadDevices, DrivesThatCannotBeFlashedOnlineAreNamedInTheSummary)
{
    Generate("make-sas-drive-package.sh");
    const HostRun run = RunOnMachine("disks_and_volumes.json", nlohmann::json::array());
    EXPECT_EQ(run.status, 2) << run.output;
    const std::vector<std::string> summary = SummaryLines(run.output);
    for (const char* drive : {"Drive TO7759265D (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 4)",
                              "Drive TO99574771 (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 4)",
                              "Drive TO8BE2E89F (Generic HBA Vela Fenrik 8 Host Bus Adapter in Slot 5)"}) {
        const std::string line = std::string("Device ") + drive +
                                 " will not be updated because it does not support deferred or immediate flashing "
                                 "online";
        EXPECT_LT(IndexOf(summary, line), IndexOf(summary, kDeferred)) << line << "\n" << run.output;
        EXPECT_TRUE(Contains(SetupLog(), line)) << SetupLog();
    }
}

// A status a retry clears (a unit attention, a device becoming ready), met by
// a command the inventory needs, is an answer: the command is sent again and
// no device is named; every drive takes the package as without it.
TEST_F(UnreadDevices, AStatusARetryClearsNamesNoDevice)
{
    const nlohmann::json unitAttention = {{"key", 6}, {"asc", 0x29}, {"ascq", 0}};
    const nlohmann::json becomingReady = {{"key", 2}, {"asc", 0x04}, {"ascq", 0x01}};
    const struct Case {
        const char* name;
        // A machine of examples/machines/; the default machine when null.
        const char* machine;
        nlohmann::json fault;
        const char* forTheReboot;
    } cases[] = {
        {"report of the physical devices, twice", nullptr,
         {{"device", "ctrl0"}, {"scsi", 195}, {"count", 2}, {"check_condition", unitAttention}},
         "Reboot needed to activate 3 new FW images"},
        {"report of the logical drives, once", nullptr,
         {{"device", "ctrl0"}, {"scsi", 194}, {"count", 1}, {"check_condition", unitAttention}},
         "Reboot needed to activate 3 new FW images"},
        {"a logical drive's status, once", nullptr,
         {{"device", "ctrl0"}, {"bmic", 18}, {"count", 1}, {"check_condition", unitAttention}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the drive behind the adapter, twice", nullptr,
         {{"device", "hba0.d0"}, {"scsi", 18}, {"count", 2}, {"check_condition", unitAttention}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the drive behind the adapter, becoming ready twice", nullptr,
         {{"device", "hba0.d0"}, {"scsi", 18}, {"count", 2}, {"check_condition", becomingReady}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the controller's SATA drive, once", nullptr,
         {{"device", "ctrl0.d3"}, {"scsi", 18}, {"count", 1}, {"check_condition", unitAttention}},
         "Reboot needed to activate 3 new FW images"},
        // The older-family controller fails the request that carries a
        // command to its drive with a unit attention of its own.
        {"the older-family controller's request to its drive, twice", "sis_controller.json",
         {{"device", "ctrl1"}, {"bmic", 104}, {"count", 2}, {"check_condition", unitAttention}},
         "Reboot needed to activate 5 new FW images"},
        // A busy device, or one whose task set is full, is asked again after
        // a pause by every command of the inventory.
        {"report of the physical devices, task set full once", nullptr,
         {{"device", "ctrl0"}, {"scsi", 195}, {"count", 1}, {"task_set_full", true}},
         "Reboot needed to activate 3 new FW images"},
        {"report of the logical drives, busy twice", nullptr,
         {{"device", "ctrl0"}, {"scsi", 194}, {"count", 2}, {"busy", true}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the drive behind the adapter, task set full once", nullptr,
         {{"device", "hba0.d0"}, {"scsi", 18}, {"count", 1}, {"task_set_full", true}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the SATA drive behind the adapter, busy once", nullptr,
         {{"device", "hba0.d1"}, {"scsi", 18}, {"count", 1}, {"busy", true}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the tape drive behind the adapter, task set full once", nullptr,
         {{"device", "hba0.t0"}, {"scsi", 18}, {"count", 1}, {"task_set_full", true}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of the enclosure processor behind the adapter, busy on its second send", nullptr,
         {{"device", "hba0.sep0"}, {"scsi", 18}, {"start", 1}, {"count", 1}, {"busy", true}},
         "Reboot needed to activate 3 new FW images"},
        // The standard INQUIRY of a drive behind the system's own adapter.
        {"the INQUIRY of a disk of the system's own adapter, a unit attention once", "disks_and_volumes.json",
         {{"device", "hba2.d0"}, {"scsi", 18}, {"count", 1}, {"check_condition", unitAttention}},
         "Reboot needed to activate 3 new FW images"},
        {"the INQUIRY of a disk of the system's own adapter, becoming ready once", "disks_and_volumes.json",
         {{"device", "hba2.d0"}, {"scsi", 18}, {"count", 1}, {"check_condition", becomingReady}},
         "Reboot needed to activate 3 new FW images"},
    };
    Generate("make-sas-drive-package.sh");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunOnMachine(c.machine, nlohmann::json::array({c.fault}));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_FALSE(Contains(run.output, "could not be read")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.forTheReboot)) << run.output;
        EXPECT_TRUE(Contains(run.output, "1 new FW image has been activated")) << run.output;
    }
}

// A healthy machine names no device; nor does one whose older-family
// controller has no report of its logical drives (it answers the report's
// opcode as invalid, and its drives are addressed by their numbers).
TEST_F(UnreadDevices, AMachineThatCouldBeReadNamesNoDevice)
{
    const HostRun run = Run({"/s"});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(Contains(run.output, "could not be read")) << run.output;
    for (const char* machine : {"sis_controller.json", "disks_and_volumes.json", "same_model_seps.json"}) {
        SCOPED_TRACE(machine);
        const HostRun other = RunOnMachine(machine, nlohmann::json::array());
        EXPECT_FALSE(Contains(other.output, "could not be read")) << other.output;
    }
}

// The controller vanishes while its firmware is written and does not come
// back before the task gives up asking it to resume: the summary names it.
TEST_F(UnreadDevices, AControllerLeftPausedIsNamedInTheSummary)
{
    const HostRun run =
        RunWithFaults(nlohmann::json::array({{{"device", "ctrl0"}, {"bmic", 210}, {"start", 3}, {"vanish_ms", 3600000}}}));
    const std::string stillPaused = std::string("Resuming background activity on controller ") + kController +
                                    " failed; background activity on that controller may still be paused";
    EXPECT_TRUE(HasLine(SummaryLines(run.output), stillPaused)) << run.output;
    EXPECT_TRUE(Contains(SetupLog(), stillPaused)) << SetupLog();
}

// A failed flash names, in the summary the host reads and in the setup log,
// every device the run set out to flash and left without its new image, by
// its description, once: the device whose failure is the run's message is
// named there, the others each on a line of their own. The run's message
// stays the worst task's.
TEST_F(UnreadDevices, EveryDeviceAFailedFlashLeftWithoutItsImageIsNamedOnce)
{
    const std::string notUpdated = " was not updated; see the engineering log";
    const std::string notKnown = " failed to flash, and whether it holds the new firmware is not known; see the "
                                 "engineering log";
    const std::string arrayDrive = " (Vela Array Tarvik 72 Controller in Slot 3)";
    const std::string olderDrive = " (Vela Array Mundra 101 Controller in Slot 4)";
    const std::string sep = "SEP VSEP12 SEP ";
    const struct Case {
        const char* name;
        const char* generator;
        const char* machine; // of examples/machines/; the built-in machine when null
        nlohmann::json fault;
        int status;
        std::vector<std::string> named;   // lines of their own, in the summary and the setup log
        std::vector<std::string> message; // the run's message, in the summary
        std::vector<std::string> once;    // descriptions each on exactly one line of the summary
        std::vector<std::pair<const char*, const char*>> kept; // device, firmware it still runs
    } cases[] = {
        {"every deferred image write refused by the controller", "make-sas-drive-package.sh",
         "disks_and_volumes.json", {{"device", "ctrl0"}, {"bmic", 54}, {"error", 1117}, {"count", 0}}, 0,
         {"Device Drive 1I:1:1" + arrayDrive + notUpdated, "Device Drive 1I:1:2" + arrayDrive + notUpdated},
         {"Command failed", "\tDevice Drive 2I:2:1" + arrayDrive + " of type 4 failed BMIC WriteDeferredUpdate"},
         {"Drive 1I:1:1" + arrayDrive, "Drive 1I:1:2" + arrayDrive, "Drive 2I:2:1" + arrayDrive},
         {{"ctrl0.d0", "ZVS4"}, {"ctrl0.d1", "ZVS4"}, {"ctrl0.d4", "ZVS4"}}},
        {"the second enclosure processor's image write failing", "make-sep-package.sh", "same_model_seps.json",
         {{"device", "hba0.sep0"}, {"scsi", 59}, {"error", 1117}, {"count", 0}}, 0,
         {"Device " + sep + "(Port 0 : Box 1) (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)" + notKnown},
         {"Flash failed",
          "\tDevice " + sep + "(Port 2I : Box 2)" + arrayDrive + " of type 2 failed to flash"},
         {sep + "(Port 0 : Box 1) (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)",
          sep + "(Port 2I : Box 2)" + arrayDrive},
         {{"hba0.sep0", "2.10"}, {"ctrl0.sep0", "2.10"}}},
        // The refresh after each failed flash reads neither drive's box nor
        // bay: each is named as the inventory found it.
        {"every logical drive's configuration timing out from its seventh send, older-family controller",
         "make-sas-drive-package.sh", "sis_controller.json",
         {{"device", "ctrl1"}, {"bmic", 80}, {"start", 6}, {"count", 0}, {"error", 121}}, 0,
         {"Device Drive 1I:1:1" + olderDrive + notUpdated, "Device Drive 1I:1:2" + olderDrive + notUpdated},
         {"Cancelled queued flashes, if any", "\tThe device status is no longer OK."},
         {"Drive 1I:1:1" + olderDrive, "Drive 1I:1:2" + olderDrive},
         {{"ctrl1.d0", "ZVS4"}, {"ctrl1.d1", "ZVS4"}}},
        // Each drive's check fails with its own detail: one first line, both
        // details below it.
        {"the controller's subsystem information held past its time-out twice from its fifth send",
         "make-sata-drive-package.sh", "same_model_seps.json",
         {{"device", "ctrl0"}, {"bmic", 102}, {"start", 4}, {"count", 2}, {"delay_ms", 60603}, {"late_in_reply", true}},
         0, {"Device Drive 1I:1:3" + arrayDrive + notUpdated, "Device Drive 1I:1:4" + arrayDrive + notUpdated},
         {"Cancelled queued flashes, if any", "\tThe device status is no longer OK.",
          "\tUsually this is because an Array/LUN has become degraded."},
         {"Drive 1I:1:3" + arrayDrive, "Drive 1I:1:4" + arrayDrive},
         {{"ctrl0.d2", "ZVT2"}, {"ctrl0.d3", "ZVT2"}}},
        {"the controller's check before its flash refused", "make-sample-package.sh", nullptr,
         {{"device", "ctrl0"}, {"bmic", 114}, {"error", 122}, {"start", 1}, {"count", 1}}, 0,
         {"Device Vela Array Tarvik 72 Controller in Slot 3" + notUpdated},
         {"Cancelled queued flashes, if any", "\tUsually this is because an Array/LUN has become degraded."},
         {"Vela Array Tarvik 72 Controller in Slot 3"},
         {{"ctrl0", "6.60"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package);
        Generate(c.generator);
        const HostRun run = RunOnMachine(c.machine, nlohmann::json::array({c.fault}));
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::vector<std::string> summary = SummaryLines(run.output);
        const std::size_t message = IndexOf(summary, c.message.front());
        for (std::size_t i = 0; i < c.message.size(); ++i) {
            ASSERT_LT(message + i, summary.size()) << run.output;
            EXPECT_EQ(summary[message + i], c.message[i]) << run.output;
        }
        for (const std::string& line : c.named) {
            EXPECT_LT(IndexOf(summary, line), message) << line << "\n" << run.output;
            EXPECT_TRUE(Contains(SetupLog(), line + "\r\n")) << line << "\n" << SetupLog();
        }
        for (const std::string& description : c.once) {
            EXPECT_EQ(CountLinesWith(summary, description), 1u) << description << "\n" << run.output;
        }
        // No two lines of the summary are alike.
        EXPECT_FALSE(HasTwoAlike(summary,
                                 [](const std::string& line) {
                                     return line.find_first_not_of(" \t\r") != std::string::npos;
                                 }))
            << run.output;
        for (const auto& [device, firmware] : c.kept) {
            const nlohmann::json held = SavedFirmwareOf(device);
            EXPECT_EQ(held["running"], firmware) << device;
            EXPECT_FALSE(held.contains("staged")) << device << " " << held.dump();
            EXPECT_FALSE(held.contains("deferred")) << device << " " << held.dump();
        }
    }
}

} // namespace
