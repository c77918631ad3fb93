// Immediate drive flashes from the host program: the drives behind the CSMI
// host bus adapter of the built-in machine (SAS hba0.d0, SATA hba0.d1) take
// the drive packages at once; the drives behind the array controller are
// skipped through a selection, so the run's outcome is theirs alone.
#include "hostProgramFixture.h"

namespace VelaHostTest {
namespace {

// The drive of that id in a saved machine (null when it is not there).
nlohmann::json DriveOf(const fs::path& saved, const std::string& id)
{
    std::ifstream in(saved);
    const nlohmann::json machine = nlohmann::json::parse(in);
    for (const char* model : {"TOVRIN600SAS", "TOVRIN480SATA"}) {
        std::vector<nlohmann::json> drives;
        DrivesOfModel(machine["storage"], model, drives);
        for (const nlohmann::json& drive : drives) {
            if (drive["id"] == id) {
                return drive;
            }
        }
    }
    return nullptr;
}

// The CDBs (hexadecimal text) of the SCSI commands a device took (those
// that reached it, not those failed for a device gone) whose text starts
// with the prefix.
std::vector<std::string> CdbsOf(const fs::path& log, const std::string& device, const std::string& prefix)
{
    std::vector<std::string> cdbs;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        const std::string bytes = record["bytes"];
        if (record["device"] == device && record["kind"] == "scsi" && record["error"] == 0 &&
            bytes.rfind(prefix, 0) == 0) {
            cdbs.push_back(bytes);
        }
    }
    return cdbs;
}

class ImmediateDriveFlashTest : public HostProgramTest {
protected:
    static constexpr const char* kHbaSasDrive =
        "Drive TO21EB2014 (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)";

    // Writes the package and a selection (for /u) that skips every device
    // behind the array controller: discovery (/d), then its file back with
    // those devices' actions set to "skip".
    std::string PackageForTheHostBusAdapter(const std::string& generator, const std::string& component)
    {
        Generate(generator);
        const HostRun discovery = Run({"/d"});
        EXPECT_EQ(discovery.status, 3) << discovery.output;
        std::ifstream in(sandbox / "mvksystem/log" / (component + "_disc.xml"), std::ios::binary);
        std::string selection((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string upgrade = "<action value=\"upgrade\" />";
        int skipped = 0;
        for (size_t device = selection.find("<device id=\"AC:"); device != std::string::npos;
             device = selection.find("<device id=\"AC:", device + 1)) {
            const size_t action = selection.find(upgrade, device);
            if (action != std::string::npos) {
                selection.replace(action, upgrade.size(), "<action value=\"skip\" />");
                ++skipped;
            }
        }
        EXPECT_GT(skipped, 0) << selection;
        EXPECT_NE(selection.find("<device id=\"NONVAPD:"), std::string::npos) << selection;
        std::ofstream(sandbox / "select.xml", std::ios::binary) << selection;
        return "C:\\select.xml";
    }

    // The package's one firmware image.
    fs::path ImageFile() const
    {
        for (const auto& entry : fs::directory_iterator(package)) {
            if (entry.path().extension() == ".fw") {
                return entry.path();
            }
        }
        ADD_FAILURE() << "no image in " << package;
        return {};
    }

    // The built-in machine written to a file with faults added.
    fs::path BuiltInMachineWith(const nlohmann::json& faults)
    {
        const fs::path builtIn = root / "built-in.json";
        Run({"/help"}, {{"VELA_SIM_SAVE", builtIn.string()}, {"VELA_SIM_SANDBOX", (root / "help").string()}});
        std::ifstream in(builtIn);
        nlohmann::json machine = nlohmann::json::parse(in);
        machine["faults"] = faults;
        const fs::path file = root / "faulty.json";
        std::ofstream(file) << machine.dump();
        return file;
    }

    // Runs the selection, the machine saved afterwards and the devices'
    // commands logged anew.
    HostRun RunSelection(const std::string& selection, std::map<std::string, std::string> variables = {})
    {
        fs::remove(log);
        fs::remove(saved);
        variables.emplace("VELA_SIM_SAVE", saved.string());
        variables.emplace("VELA_SIM_LOG", log.string());
        return Run({"/u", selection}, variables);
    }

    static void ExpectLines(const HostRun& run, const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
        }
    }

    const fs::path saved = root / "flashed.json";
    const fs::path log = root / "commands.jsonl";
};

TEST_F(ImmediateDriveFlashTest, TheSasDriveBehindTheHostBusAdapterRunsTheNewFirmwareAtOnce)
{
    const HostRun run = RunSelection(PackageForTheHostBusAdapter("make-sas-drive-package.sh", "qk020600"));
    EXPECT_EQ(run.status, 1) << run.output;
    ExpectLines(run, {"Install = 1\n", "    Current firmware ZVS4, flashing to ZVS5\n",
                      "    Start direct immediate mode 0x07 flash : success\n",
                      "    Immediate flash confirmed successfully\n", "    1 new FW image has been activated\n",
                      "Host exit status: 1 (updated)\n"});
    // The 65584-byte image in mode-7 segments of 32 KiB at rising offsets.
    EXPECT_EQ(CdbsOf(log, "hba0.d0", "3B"), (std::vector<std::string>{"3B070000000000800000", "3B070000800000800000",
                                                                      "3B070001000000003000"}));
    EXPECT_EQ(DriveOf(saved, "hba0.d0")["firmware"]["running"], "ZVS5");
    // The controller's drives were skipped: nothing sent, nothing held.
    for (const char* id : {"ctrl0.d0", "ctrl0.d1", "ctrl0.d4"}) {
        EXPECT_EQ(DriveOf(saved, id)["firmware"], nlohmann::json({{"running", "ZVS4"}})) << id;
    }
    EXPECT_TRUE(CdbsOf(log, "ctrl0", "2736").empty()) << "no deferred update written";
    // The host bus adapter offers no pause of background activity: none
    // was asked for, and none is said to have failed.
    EXPECT_FALSE(Contains(run.output, "Pausing background activity")) << run.output;
}

TEST_F(ImmediateDriveFlashTest, TheSataDriveBehindTheHostBusAdapterTakesDownloadMicrocode)
{
    const HostRun run = RunSelection(PackageForTheHostBusAdapter("make-sata-drive-package.sh", "qk020480"));
    EXPECT_EQ(run.status, 1) << run.output;
    ExpectLines(run, {"    Current firmware ZVT2, flashing to ZVT3\n", "    Start direct immediate mode 0x07 flash : success\n",
                      "    Immediate flash confirmed successfully\n", "Host exit status: 1 (updated)\n"});
    // One ATA PASS-THROUGH(16) of DOWNLOAD MICROCODE (92h), subcommand 7
    // (the whole image at once), 128 blocks; no WRITE BUFFER.
    EXPECT_EQ(CdbsOf(log, "hba0.d1", "850A06"), (std::vector<std::string>{"850A0600070080000000000000009200"}));
    EXPECT_TRUE(CdbsOf(log, "hba0.d1", "3B").empty());
    EXPECT_EQ(DriveOf(saved, "hba0.d1")["firmware"]["running"], "ZVT3");
    for (const char* id : {"ctrl0.d2", "ctrl0.d3"}) {
        EXPECT_EQ(DriveOf(saved, id)["firmware"], nlohmann::json({{"running", "ZVT2"}})) << id;
    }
}

// Immediate flashes that cannot succeed: each ends fatal, its summary names
// the drive, and the drive keeps running its firmware.
TEST_F(ImmediateDriveFlashTest, AFailedImmediateFlashIsFatalAndLeavesTheDriveOnItsFirmware)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> image; // changes the package's image
        nlohmann::json faults;
        std::vector<std::string> writeBuffers; // CDBs the drive received
    };
    const auto seal = [](std::vector<unsigned char>& image) {
        const uLong crc = ::crc32(0L, image.data(), static_cast<uInt>(image.size() - 4));
        for (int i = 0; i < 4; ++i) image[image.size() - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    };
    const std::vector<std::string> everySegmentTwice = {
        "3B070000000000800000", "3B070000800000800000", "3B070001000000003000", "3B050000000001003000"};
    const std::vector<Case> cases = {
        {"an image for another model",
         [&](std::vector<unsigned char>& image) {
             const std::string other = "TOVRIN480SATA";
             std::fill(image.begin() + 8, image.begin() + 24, 0);
             std::copy(other.begin(), other.end(), image.begin() + 8);
             seal(image);
         },
         nlohmann::json::array(), everySegmentTwice},
        {"a corrupt image", [](std::vector<unsigned char>& image) { image[100] ^= 0xFF; }, nlohmann::json::array(),
         everySegmentTwice},
        // Gone at the second segment: neither it nor anything after reaches the drive.
        {"a drive that vanishes during the download", nullptr,
         nlohmann::json::array({{{"device", "hba0.d0"}, {"scsi", 0x3B}, {"start", 1}, {"vanish_ms", 3600000}}}),
         {"3B070000000000800000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(sandbox);
        const std::string selection = PackageForTheHostBusAdapter("make-sas-drive-package.sh", "qk020600");
        if (c.image) {
            std::vector<unsigned char> image = ReadBytes(ImageFile());
            c.image(image);
            WriteBytes(ImageFile(), image);
        }
        std::map<std::string, std::string> variables;
        if (!c.faults.empty()) {
            variables["VELA_SIM_MACHINE"] = BuiltInMachineWith(c.faults).string();
        }
        const HostRun run = RunSelection(selection, variables);
        EXPECT_EQ(run.status, 0) << run.output;
        ExpectLines(run, {"    Start direct immediate mode 0x07 flash : failure\n",
                          std::string("Install = 0\nSummary:\n    Direct flash failed\n    \tDevice ") + kHbaSasDrive +
                              " of type 11 failed to flash",
                          "Host exit status: 0 (fatal error)\n"});
        EXPECT_EQ(CdbsOf(log, "hba0.d0", "3B"), c.writeBuffers);
        EXPECT_EQ(DriveOf(saved, "hba0.d0")["firmware"]["running"], "ZVS4");
    }
}

} // namespace
} // namespace VelaHostTest
