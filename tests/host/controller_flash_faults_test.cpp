// The sample package on machines whose array controller fails one command of
// the flash: what the run reports must be what the controller runs after the
// next reboot, and a controller whose background activity may have stayed
// paused is named in the setup log and the summary.
#include "hostProgramFixture.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace VelaHostTest;

namespace {

const char* const kController = "Vela Array Tarvik 72 Controller in Slot 3";

struct Step {
    uint64_t timeMs;
    int error;
    int status;
};

// The BMIC write commands (CDB 27h) with the opcode that the controller
// received, in order.
std::vector<Step> BmicWrites(const fs::path& log, uint8_t opcode)
{
    std::vector<Step> steps;
    std::ifstream in(log);
    char wanted[3];
    std::snprintf(wanted, sizeof wanted, "%02X", opcode);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        std::string bytes = record["bytes"];
        for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (record["device"] == "ctrl0" && bytes.size() >= 14 && bytes.compare(0, 2, "27") == 0 &&
            bytes.compare(12, 2, wanted) == 0) {
            steps.push_back({record["time_ms"].get<uint64_t>(), record["error"].get<int>(), record["status"].get<int>()});
        }
    }
    return steps;
}

class ControllerFlashFaults : public HostProgramTest {
protected:
    HostRun RunWithFaults(const nlohmann::json& faults)
    {
        const fs::path machine = root / "machine.json";
        std::ofstream(machine) << nlohmann::json{{"base", "default"}, {"faults", faults}}.dump();
        fs::remove(saved);
        fs::remove(log);
        fs::remove_all(sandbox);
        return Run({}, {{"VELA_SIM_MACHINE", machine.string()},
                        {"VELA_SIM_SAVE", saved.string()},
                        {"VELA_SIM_LOG", log.string()}});
    }

    nlohmann::json SavedFirmware() const
    {
        std::ifstream in(saved);
        return nlohmann::json::parse(in)["storage"]["adapters"][0]["firmware"];
    }

    fs::path saved = root / "saved.json";
    fs::path log = root / "commands.jsonl";
};

// The image is written twice (free buffer D3h, segments, flash F7h, each
// time). A failed first pass stages nothing and the run failed; a failed
// second pass leaves the first pass's image staged, so the run reports the
// reboot that activates it.
TEST_F(ControllerFlashFaults, TheReportedOutcomeIsWhatRunsAfterTheReboot)
{
    const struct Case {
        const char* name;
        unsigned start; // the free-buffer command that fails: 0 first pass, 1 second
        int status;
        const char* summary;
        bool staged;
    } cases[] = {
        {"first pass fails", 0, 0,
         "Install = 0\nSummary:\n    Flash failed\n    \tDevice Vela Array Tarvik 72 Controller in Slot 3 of type 10 "
         "failed to flash\n",
         false},
        {"second pass fails", 1, 2, "    Reboot needed to activate 1 new FW image\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunWithFaults(nlohmann::json::array(
            {{{"device", "ctrl0"}, {"bmic", 211}, {"start", c.start}, {"count", 1}, {"error", 1117}}}));
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(Contains(run.output, c.summary)) << run.output;
        EXPECT_EQ(BmicWrites(log, 0xF7).size(), c.start) << "flash commands sent: the failed pass sends none";
        const nlohmann::json firmware = SavedFirmware();
        EXPECT_EQ(firmware["running"], "6.60");
        EXPECT_EQ(firmware.contains("staged"), c.staged) << firmware.dump();
        if (c.staged) {
            EXPECT_EQ(firmware["staged"]["version"], "7.00");
            EXPECT_TRUE(Contains(SetupLog(), "The second write of the image failed; the image of the first write "
                                             "stays staged and the next reboot activates it"));
            const std::string reboot =
                std::string(VELA_BINARY_DIR) + "/vela-machine reboot '" + saved.string() + "' >/dev/null";
            ASSERT_EQ(std::system(reboot.c_str()), 0);
            EXPECT_EQ(SavedFirmware()["running"], "7.00");
        }
    }
}

// A flash command that fails keeps the run a failure, but the controller is
// asked what it holds afterwards: a flash command answered after its
// time-out left the image staged, so the summary and the setup log say the
// new firmware may run after the next reboot and the counts show the reboot
// that activates it; a refused flash command left nothing, and nothing more
// is said.
TEST_F(ControllerFlashFaults, AFailedFlashCommandReportsWhatTheControllerHolds)
{
    const std::string failed = std::string("Install = 0\nSummary:\n    Flash failed\n    \tDevice ") + kController +
                               " of type 10 failed to flash\n";
    const std::string mayRun = "The device reports firmware 7.00 staged: the new firmware may run after the next reboot";
    const struct Case {
        const char* name;
        nlohmann::json faults;
        bool staged;
    } cases[] = {
        {"flash command answered after its time-out",
         nlohmann::json::array(
             {{{"device", "ctrl0"}, {"scsi", 39}, {"bmic", 247}, {"delay_ms", 3600000}, {"count", 0}}}),
         true},
        {"flash command refused",
         nlohmann::json::array({{{"device", "ctrl0"},
                                 {"scsi", 39},
                                 {"bmic", 247},
                                 {"count", 0},
                                 {"check_condition", {{"key", 5}, {"asc", 0x24}, {"ascq", 0}}}}}),
         false},
        // The controller rejects the flash command with a command status (the
        // route carries it as a return code of its own): nothing is staged,
        // and the run does not say the flash was confirmed.
        {"flash command rejected with command status 10",
         nlohmann::json::array({{{"device", "ctrl0"}, {"bmic", 247}, {"command_status", 10}, {"count", 0}}}), false},
        {"flash command rejected with command status 1",
         nlohmann::json::array({{{"device", "ctrl0"}, {"bmic", 247}, {"command_status", 1}, {"count", 0}}}), false},
        {"flash command rejected with command status 4",
         nlohmann::json::array({{{"device", "ctrl0"}, {"bmic", 247}, {"command_status", 4}, {"count", 0}}}), false},
        // The check after the flash times out on the controller: the read of
        // what it holds is the flash's own and is sent all the same.
        {"flash command answered late, told in its reply, and the check after it timing out",
         nlohmann::json::array(
             {{{"device", "ctrl0"}, {"scsi", 39}, {"bmic", 247}, {"start", 0}, {"count", 1}, {"delay_ms", 163200},
               {"late_in_reply", true}},
              {{"device", "ctrl0"}, {"bmic", 112}, {"start", 10}, {"count", 0}, {"error", 121}}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunWithFaults(c.faults);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
        EXPECT_TRUE(Contains(run.output, failed)) << run.output;
        EXPECT_EQ(Contains(run.output, failed + "    " + mayRun + "\n"), c.staged) << run.output;
        EXPECT_EQ(Contains(run.output, mayRun), c.staged) << run.output;
        EXPECT_EQ(Contains(SetupLog(), mayRun), c.staged) << SetupLog();
        EXPECT_TRUE(Contains(run.output, "    1 flash attempt failed\n")) << run.output;
        EXPECT_FALSE(Contains(run.output, "flash confirmed successfully")) << run.output;
        EXPECT_EQ(Contains(run.output, "    Reboot needed to activate 1 new FW image\n"), c.staged) << run.output;
        const nlohmann::json firmware = SavedFirmware();
        EXPECT_EQ(firmware["running"], "6.60");
        EXPECT_EQ(firmware.contains("staged"), c.staged) << firmware.dump();
    }
}

// The flash command is answered late, told in its reply, and the controller
// refuses every identify after it: the image it took is staged, but the
// controller cannot tell, and the run says so instead of saying nothing.
TEST_F(ControllerFlashFaults, AControllerThatCannotBeReadAfterAFailedFlashIsSaidToBe)
{
    const HostRun run = RunWithFaults(nlohmann::json::array(
        {{{"device", "ctrl0"}, {"bmic", 247}, {"start", 0}, {"count", 1}, {"delay_ms", 200000},
          {"late_in_reply", true}},
         {{"device", "ctrl0"}, {"bmic", 17}, {"start", 37}, {"count", 0}, {"error", 50}}}));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string unknown =
        "The device could not be read after the failed flash: whether it holds firmware 7.00 is not known";
    EXPECT_TRUE(Contains(run.output, "Install = 0\nSummary:\n    Flash failed\n    \tDevice " +
                                         std::string(kController) + " of type 10 failed to flash\n    " + unknown +
                                         "\n"))
        << run.output;
    EXPECT_TRUE(Contains(SetupLog(), unknown)) << SetupLog();
    EXPECT_EQ(SavedFirmware()["staged"]["version"], "7.00");
}

// A controller that vanishes during the flash for 5 s misses the resume at
// the end; it is asked again while it comes back and resumes. One that
// refuses every resume is named in the setup log and the summary, and the
// host status stays the flash's.
TEST_F(ControllerFlashFaults, AFailedResumeIsRetriedAndReportedWhenItStillFails)
{
    const std::string stillPaused = std::string("Resuming background activity on controller ") + kController +
                                    " failed; background activity on that controller may still be paused";
    {
        SCOPED_TRACE("controller vanishes for 5 s");
        const HostRun run =
            RunWithFaults(nlohmann::json::array({{{"device", "ctrl0"}, {"bmic", 210}, {"start", 3}, {"vanish_ms", 5000}}}));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(Contains(run.output, stillPaused)) << run.output;
        // While it is away its node does not open, so only the resume that
        // reached it is logged: after it came back, 5 s after the vanishing
        // segment.
        const std::vector<Step> segments = BmicWrites(log, 0xD2);
        const std::vector<Step> resumes = BmicWrites(log, 0x99);
        ASSERT_GE(segments.size(), 4u);
        ASSERT_FALSE(resumes.empty());
        EXPECT_EQ(resumes.back().error, 0);
        EXPECT_EQ(resumes.back().status, 0);
        EXPECT_GE(resumes.back().timeMs, segments[3].timeMs + 5000);
    }
    {
        SCOPED_TRACE("controller refuses every resume");
        const HostRun run = RunWithFaults(nlohmann::json::array(
            {{{"device", "ctrl0"}, {"bmic", 0x99}, {"count", 0}, {"error", 1117}}}));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, "    " + stillPaused + "\n")) << run.output;
        EXPECT_TRUE(Contains(SetupLog(), stillPaused)) << SetupLog();
        // The flash's own resume (inside each pass) and the final one, asked
        // again at 15, 30, 45 and 60 s.
        const std::vector<Step> resumes = BmicWrites(log, 0x99);
        ASSERT_GE(resumes.size(), 5u);
        const std::size_t last = resumes.size() - 1;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(resumes[last - i].timeMs - resumes[last - i - 1].timeMs, 15000u) << i;
        }
    }
    {
        SCOPED_TRACE("controller refuses the pause");
        const HostRun run =
            RunWithFaults(nlohmann::json::array({{{"device", "ctrl0"}, {"bmic", 0x98}, {"count", 1}, {"error", 1117}}}));
        EXPECT_TRUE(Contains(run.output, std::string("    Pausing background activity on controller ") + kController +
                                             " failed; the flash goes on with background activity running\n"))
            << run.output;
    }
}

} // namespace
