// The NVMe drive package end to end: the component's WRITE BUFFER commands
// reach the drive as Firmware Image Download and Firmware Commit, the image
// waits for the next reset, and after a reboot the drive reports the whole
// eight-character revision, which the next run compares with the package.
#include "hostProgramFixture.h"

#include <fstream>

using namespace VelaHostTest;

namespace {

class NvmeDriveFlashTest : public HostProgramTest {
protected:
    static nlohmann::json Adapter(const fs::path& file, const std::string& id)
    {
        std::ifstream in(file);
        const nlohmann::json machine = nlohmann::json::parse(in);
        for (const nlohmann::json& adapter : machine["storage"]["adapters"]) {
            if (adapter["id"] == id) return adapter;
        }
        return nullptr;
    }
    // The NVMe commands the controller received: opcode and dword 10.
    static std::vector<std::pair<int, uint32_t>> NvmeCommands(const fs::path& log)
    {
        std::vector<std::pair<int, uint32_t>> commands;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json record = nlohmann::json::parse(line);
            if (record["device"] != "nvme0" || record["kind"] != "nvme") continue;
            const std::string bytes = record["bytes"];
            const int opcode = std::stoi(bytes.substr(0, 2), nullptr, 16);
            uint32_t dword10 = 0;
            for (int i = 3; i >= 0; --i) dword10 = dword10 << 8 | std::stoul(bytes.substr(80 + 2 * i, 2), nullptr, 16);
            if (opcode == 0x10 || opcode == 0x11) commands.emplace_back(opcode, dword10);
        }
        return commands;
    }
};

TEST_F(NvmeDriveFlashTest, TheImageRunsAfterTheRebootAndTheNextRunFindsTheWholeRevision)
{
    Generate("make-nvme-drive-package.sh");
    const fs::path saved = root / "flashed.json";
    const fs::path commands = root / "commands.jsonl";
    const HostRun run = Run({"/s"}, {{"VELA_SIM_SAVE", saved.string()}, {"VELA_SIM_LOG", commands.string()}});
    ASSERT_EQ(run.status, 2) << run.output;
    // One download of the 4,144-byte image (1,036 dwords), then the commit
    // with action 1 (replace, activate at the next reset).
    EXPECT_EQ(NvmeCommands(commands), (std::vector<std::pair<int, uint32_t>>{{0x11, 1035}, {0x10, 1u << 3}}));
    const nlohmann::json staged = Adapter(saved, "nvme0");
    EXPECT_EQ(staged["firmware"]["running"], "VDV10131");
    EXPECT_EQ(staged["firmware"]["staged"]["version"], "VDV10132");

    Reboot(saved, root / "reboot.jsonl");
    EXPECT_EQ(Adapter(saved, "nvme0")["firmware"]["running"], "VDV10132");

    // Compared on four characters both revisions would read "VDV1".
    const HostRun again = Run({"/s"}, {{"VELA_SIM_MACHINE", saved.string()}});
    EXPECT_EQ(again.status, 3) << again.output;
    EXPECT_TRUE(Contains(again.output, "Device(s) are up-to-date and can only be updated with /force or /rewrite"))
        << again.output;
}

} // namespace
