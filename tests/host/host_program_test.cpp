// The host program over the component library, each run a process of its
// own: the sample package made by its generator, on the built-in machine.
#include "hostProgramFixture.h"

#include <zlib.h>

using namespace VelaHostTest;

namespace {

TEST_F(HostProgramTest, SamplePackageOnTheBuiltInMachine)
{
    const fs::path saved = root / "flashed.json";
    const HostRun run = Run({}, {{"VELA_SIM_SAVE", saved.string()}});
    EXPECT_EQ(run.status, 2) << run.output;
    for (const char* line : {
             "GetInterfaceVersion = 1: 100\n",
             "GetProperty(1, MVKPROP_NAME) = 1: \"Online Vela Array Tarvik 72 Controller Firmware\"\n",
             "GetProperty(3, MVKPROP_VERSIONCURRENT) = 1: \"\t\t\t\t\t\t\tVela Array Tarvik 72 Controller in Slot 3: 6.60\t\t\t\t\"\n",
             "GetProperty(4, MVKPROP_VERSIONNEW) = 1: \"7.00\"\n",
             "GetProperty(5, MVKPROP_INSTALLSTATE) = 1: 2 (older firmware installed: the update applies)\n",
             "GetProperty(8, MVKPROP_SUPPORTDOWNGRADE) = 1: 1\n",
             "Install = 2\n",
             "    Current firmware 6.60, flashing to 7.00\n",
             "    Reboot needed to activate 1 new FW image\n",
             "    mvksetup.log\n",
             "Host exit status: 2 (reboot required)\n",
         }) {
        EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
    }
    EXPECT_TRUE(Contains(SetupLog(), "Vela Component Finished"));

    // The image waits for the reboot: the saved machine runs 6.60 with 7.00
    // staged. After a reboot of the saved machine a silent run finds the
    // controller up to date and does not flash it.
    std::ifstream in(saved);
    ASSERT_TRUE(in.good());
    const nlohmann::json machine = nlohmann::json::parse(in);
    EXPECT_EQ(machine["storage"]["adapters"][0]["firmware"]["running"], "6.60");
    EXPECT_EQ(machine["storage"]["adapters"][0]["firmware"]["staged"]["version"], "7.00");
    const std::string reboot = std::string(VELA_BINARY_DIR) + "/vela-machine reboot '" + saved.string() + "' >/dev/null";
    ASSERT_EQ(std::system(reboot.c_str()), 0);
    const HostRun again = Run({"/s"}, {{"VELA_SIM_MACHINE", saved.string()}});
    EXPECT_EQ(again.status, 3) << again.output;
    EXPECT_TRUE(Contains(again.output, "Vela Array Tarvik 72 Controller in Slot 3: 7.00")) << again.output;
    EXPECT_TRUE(Contains(again.output, "Device(s) are up-to-date and can only be updated with /force or /rewrite"))
        << again.output;
}

TEST_F(HostProgramTest, HelpAndVersionAreNotAttempts)
{
    for (const char* argument : {"/help", "/version"}) {
        SCOPED_TRACE(argument);
        const HostRun run = Run({argument});
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_TRUE(Contains(run.output, "Host exit status: 3 (not attempted)\n")) << run.output;
        EXPECT_TRUE(Contains(SetupLog(), "Component Version: 7.00"));
        // The person at the terminal sees what the component told the log.
        EXPECT_TRUE(Contains(run.output, "Setup log of this run:\n")) << run.output;
        EXPECT_TRUE(Contains(run.output, "    Component Version: 7.00")) << run.output;
    }
    // A second run shows only its own lines.
    const HostRun again = Run({"/version"});
    const std::string shown = again.output.substr(again.output.find("Setup log of this run:"));
    EXPECT_EQ(shown.find("Component Version: 7.00"), shown.rfind("Component Version: 7.00")) << again.output;
}

TEST_F(HostProgramTest, AMachineDescriptionThatCannotBeUsedStopsTheRunWithItsReason)
{
    std::ofstream(root / "broken.json") << "{ not json";
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(root / "broken.json").string(), "is not valid JSON"},
        {(root / "missing.json").string(), "cannot open machine description"},
    };
    for (const auto& c : cases) {
        const HostRun run = Run({}, {{"VELA_SIM_MACHINE", c.path}});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "host: the machine description cannot be used: ")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.reason)) << run.output;
        EXPECT_FALSE(Contains(run.output, "GetProperty")) << run.output; // the component was not loaded
        EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
    }
}

TEST_F(HostProgramTest, APackageThatMayNotRunOnlineIsFatal)
{
    std::ofstream(package / "TASK.xml")
        << "<task><installation><install><install_caps online=\"no\"/></install></installation></task>";
    const HostRun run = Run({"/s"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Summary:\n    \n    \tThis component cannot be run online\n")) << run.output;
}

TEST_F(HostProgramTest, UnloadingWithoutInstall)
{
    const HostRun run = Run({}, {{"VELA_HOST_INSTALL", "0"}});
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Contains(run.output, "Install: not called")) << run.output;
    const std::string log = SetupLog();
    // The unload finished the run: its closing line, no summary block.
    EXPECT_TRUE(Contains(log, "See log at C:\\mvksystem\\log\\qk012345_")) << log;
    EXPECT_FALSE(Contains(log, "Vela Component Finished")) << log;
}

TEST_F(HostProgramTest, AComponentThatCannotBeLoaded)
{
    const HostRun run = Run({}, {{"VELA_COMPONENT", (root / "missing.so").string()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.output, "host: cannot load the component")) << run.output;
}

TEST_F(HostProgramTest, SavedMachineIsTheNextRunsMachine)
{
    const fs::path first = root / "saved.json";
    const fs::path second = root / "saved-again.json";
    Run({"/help"}, {{"VELA_SIM_SAVE", first.string()}});
    std::ifstream in(first);
    ASSERT_TRUE(in.good());
    const nlohmann::json saved = nlohmann::json::parse(in);
    EXPECT_EQ(saved["storage"]["adapters"][0]["id"], "ctrl0");
    EXPECT_EQ(saved["storage"]["adapters"][0]["firmware"]["running"], "6.60");

    Run({"/help"}, {{"VELA_SIM_MACHINE", first.string()}, {"VELA_SIM_SAVE", second.string()}});
    std::ifstream again(second);
    ASSERT_TRUE(again.good());
    EXPECT_EQ(nlohmann::json::parse(again), saved);
}

// The sample package's one firmware image.
fs::path ImageOf(const fs::path& package)
{
    for (const auto& entry : fs::directory_iterator(package)) {
        if (entry.path().extension() == ".fw") {
            return entry.path();
        }
    }
    return fs::path();
}

// The image's product id (bytes 8 to 23) replaced, its closing CRC-32 made
// right again: a well-formed image for another model.
void ImageForAnotherModel(const fs::path& image)
{
    std::vector<unsigned char> bytes = ReadBytes(image);
    ASSERT_GT(bytes.size(), 48u);
    const std::string other = "0B2C1E5A";
    std::fill(bytes.begin() + 8, bytes.begin() + 24, 0);
    std::copy(other.begin(), other.end(), bytes.begin() + 8);
    const uLong crc = crc32(0L, bytes.data(), static_cast<uInt>(bytes.size() - 4));
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    }
    WriteBytes(image, bytes);
}

// A file name with the image's tags ("t", "i", "v", hexadecimal text).
std::string TaggedName(const std::string& product)
{
    const std::string tags = std::string("tctrl") + '\0' + "i" + product + '\0' + "v7.00";
    std::string name;
    char digits[3];
    for (unsigned char c : tags) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        name += digits;
    }
    return name + ".fw";
}

// A controller flash that cannot succeed ends the run as a fatal error with
// the device named in the summary, and the controller keeps running its
// firmware: an image for another model (under the controller's tags, and
// under another model's tags), a corrupt image, the controller refusing the
// flash, the controller vanishing during it.
TEST_F(HostProgramTest, AControllerFlashThatCannotSucceedIsAFatalErrorNamingTheDevice)
{
    const std::string failedToFlash =
        "    Flash failed\n    \tDevice Vela Array Tarvik 72 Controller in Slot 3 of type 10 failed to flash\n";
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil; // the image file
        nlohmann::json faults;
        std::string summary;
        bool stagedAllowed; // the image may have reached the controller before it vanished
    } cases[] = {
        {"image for another model", ImageForAnotherModel, nlohmann::json::array(), failedToFlash, false},
        {"image tagged for another model",
         [](const fs::path& image) {
             ImageForAnotherModel(image);
             fs::rename(image, image.parent_path() / TaggedName("0B2C1E5A"));
         },
         nlohmann::json::array(),
         // The run's message names no device: the controller is named on a
         // line of its own before it.
         "    Device Vela Array Tarvik 72 Controller in Slot 3 was not updated; see the engineering log\n"
         "    Internal error\n    \tFailed to find FW Image\n",
         false},
        {"corrupt image",
         [](const fs::path& image) {
             std::vector<unsigned char> bytes = ReadBytes(image);
             bytes[100] ^= 0xFF;
             WriteBytes(image, bytes);
         },
         nlohmann::json::array(), failedToFlash, false},
        {"controller refuses the flash", nullptr,
         {{{"device", "ctrl0"}, {"bmic", 0xF7}, {"check_condition", {{"key", 5}, {"asc", 0x24}, {"ascq", 0}}}}},
         failedToFlash, false},
        {"controller vanishes during the flash", nullptr,
         {{{"device", "ctrl0"}, {"bmic", 0xF7}, {"vanish_ms", 600000}}}, failedToFlash, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string generate = std::string(VELA_SOURCE_DIR) + "/examples/make-sample-package.sh '" +
                                     package.string() + "' >/dev/null";
        ASSERT_EQ(std::system(generate.c_str()), 0);
        if (c.spoil) {
            c.spoil(ImageOf(package));
        }
        const fs::path machine = root / "machine.json";
        std::ofstream(machine) << nlohmann::json{{"base", "default"}, {"faults", c.faults}}.dump();
        const fs::path saved = root / "saved.json";
        fs::remove(saved);
        fs::remove_all(sandbox);

        const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}, {"VELA_SIM_SAVE", saved.string()}});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "Install = 0\nSummary:\n" + c.summary)) << run.output;
        EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
        std::ifstream in(saved);
        ASSERT_TRUE(in.good());
        const nlohmann::json firmware = nlohmann::json::parse(in)["storage"]["adapters"][0]["firmware"];
        EXPECT_EQ(firmware["running"], "6.60");
        if (!c.stagedAllowed) {
            EXPECT_FALSE(firmware.contains("staged")) << firmware.dump();
        }
    }
}

// The SEP package: the enclosure processor's image. On the example machine
// whose SEPs (behind the array controller and behind the CSMI host bus
// adapter) are of one model, it is offered to both; on the built-in machine,
// whose controller's drive box has a SEP of another model, only to the SEP
// behind the host bus adapter.
class SepPackageTest : public HostProgramTest {
protected:
    SepPackageTest() { Generate("make-sep-package.sh"); }

    HostRun Run(const std::vector<std::string>& arguments, std::map<std::string, std::string> variables = {})
    {
        if (!machine.empty()) {
            variables.emplace("VELA_SIM_MACHINE", machine);
        }
        return HostProgramTest::Run(arguments, std::move(variables));
    }

    // The machine the runs use (empty: the built-in one).
    std::string machine = VELA_SOURCE_DIR "/examples/machines/same_model_seps.json";

    // Discovers the devices (/d) and writes the discovery file back as a
    // selection (for /u) that skips the SEP behind the array controller,
    // whose chip refuses SEP flashes of products it does not list.
    std::string SelectTheHostBusAdapterSep()
    {
        const HostRun discovery = Run({"/d"});
        EXPECT_EQ(discovery.status, 3) << discovery.output;
        std::ifstream in(sandbox / "mvksystem/log/qk012346_disc.xml", std::ios::binary);
        std::string selection((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string upgrade = "<action value=\"upgrade\" />";
        const size_t controllerSep = selection.find("<device id=\"AC:");
        const size_t action = selection.find(upgrade, controllerSep);
        EXPECT_NE(controllerSep, std::string::npos) << selection;
        EXPECT_NE(action, std::string::npos) << selection;
        EXPECT_NE(selection.find("<device id=\"HBA:"), std::string::npos) << selection;
        if (controllerSep != std::string::npos && action != std::string::npos) {
            selection.replace(action, upgrade.size(), "<action value=\"skip\" />");
        }
        std::ofstream(sandbox / "select.xml", std::ios::binary) << selection;
        return "C:\\select.xml";
    }

    static nlohmann::json Firmware(const fs::path& saved, const std::string& sep)
    {
        std::ifstream in(saved);
        const nlohmann::json machine = nlohmann::json::parse(in);
        const nlohmann::json& hbaSep = machine["storage"]["adapters"][1]["expanders"][0]["seps"][0];
        const nlohmann::json& controllerSep = machine["storage"]["adapters"][0]["boxes"][1]["seps"][0];
        EXPECT_EQ(hbaSep["id"], "hba0.sep0");
        EXPECT_EQ(controllerSep["id"], "ctrl0.sep0");
        return (sep == "hba0.sep0" ? hbaSep : controllerSep)["firmware"];
    }

    static constexpr const char* kHbaSepName =
        "SEP VSEP12 SEP (Port 0 : Box 1) (CSMI HBA Vela Fenrik 12 Host Bus Adapter in Slot 1)";
    static constexpr const char* kControllerSepName =
        "SEP VSEP12 SEP (Port 2I : Box 2) (Vela Array Tarvik 72 Controller in Slot 3)";
};

// The SEP behind the host bus adapter takes the image in 4 KiB mode-0Eh
// segments: staged, the new firmware runs after the reboot.
TEST_F(SepPackageTest, TheSepBehindTheHostBusAdapterIsFlashedAndRunsTheImageAfterTheReboot)
{
    const std::string selection = SelectTheHostBusAdapterSep();
    const fs::path saved = root / "flashed.json";
    const fs::path log = root / "commands.jsonl";
    const HostRun run = Run({"/u", selection}, {{"VELA_SIM_SAVE", saved.string()}, {"VELA_SIM_LOG", log.string()}});
    EXPECT_EQ(run.status, 2) << run.output;
    for (const std::string& line : {
             std::string("Location: ") + kHbaSepName + "\n",
             std::string("    Current firmware 2.10, flashing to 2.20\n"),
             std::string("    SEP flash confirmed successfully\n"),
             std::string("    User opted to not flash 1 device\n"),
             std::string("    Reboot needed to activate 1 new FW image\n"),
             std::string("Host exit status: 2 (reboot required)\n"),
         }) {
        EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
    }
    EXPECT_FALSE(Contains(run.output, std::string("Location: ") + kControllerSepName)) << run.output;

    // The image file's bytes, segment after segment, in mode 0Eh to buffer 0.
    const std::uintmax_t imageSize = fs::file_size(ImageOf(package));
    ASSERT_GT(imageSize, 4096u);
    const std::vector<nlohmann::json> sent = WriteBuffers(log, "hba0.sep0");
    ASSERT_EQ(sent.size(), (imageSize + 4095) / 4096);
    std::uintmax_t offset = 0;
    for (const nlohmann::json& record : sent) {
        const std::string cdb = record["bytes"];
        const auto field = [&cdb](size_t at, size_t digits) { return std::stoul(cdb.substr(at, digits), nullptr, 16); };
        EXPECT_EQ(field(2, 2) & 0x1F, 0x0Eu) << cdb;
        EXPECT_EQ(field(4, 2), 0u) << cdb;
        EXPECT_EQ(field(6, 6), offset) << cdb;
        EXPECT_EQ(field(12, 6), record["length"].get<unsigned long>()) << cdb;
        EXPECT_EQ(record["status"], 0) << cdb;
        offset += record["length"].get<std::uintmax_t>();
    }
    EXPECT_EQ(offset, imageSize);
    EXPECT_TRUE(WriteBuffers(log, "ctrl0.sep0").empty());

    const nlohmann::json firmware = Firmware(saved, "hba0.sep0");
    EXPECT_EQ(firmware["running"], "2.10");
    EXPECT_EQ(firmware["staged"]["version"], "2.20");
    EXPECT_FALSE(Firmware(saved, "ctrl0.sep0").contains("staged"));
    const std::string reboot = std::string(VELA_BINARY_DIR) + "/vela-machine reboot '" + saved.string() + "' >/dev/null";
    ASSERT_EQ(std::system(reboot.c_str()), 0);
    EXPECT_EQ(Firmware(saved, "hba0.sep0")["running"], "2.20");
    EXPECT_EQ(Firmware(saved, "ctrl0.sep0")["running"], "2.10");
}

// A plain run on the built-in machine offers the package only to the SEP
// behind the host bus adapter, which takes it; the other SEP keeps its
// firmware and the run ends "reboot required".
TEST_F(SepPackageTest, APlainRunOnTheBuiltInMachineFlashesOnlyTheSepThatCanTakeTheImage)
{
    machine.clear();
    const fs::path saved = root / "saved.json";
    const HostRun run = Run({}, {{"VELA_SIM_SAVE", saved.string()}});
    EXPECT_EQ(run.status, 2) << run.output;
    for (const std::string& line : {
             std::string("Location: ") + kHbaSepName + "\n",
             std::string("    SEP flash confirmed successfully\n"),
             std::string("Host exit status: 2 (reboot required)\n"),
         }) {
        EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
    }
    EXPECT_FALSE(Contains(run.output, "Port 2I : Box 2")) << run.output;
    EXPECT_EQ(Firmware(saved, "hba0.sep0")["staged"]["version"], "2.20");
    const nlohmann::json controllerSep = Firmware(saved, "ctrl0.sep0");
    EXPECT_EQ(controllerSep["running"], "1.30");
    EXPECT_FALSE(controllerSep.contains("staged")) << controllerSep.dump();
}

// A SEP flash that cannot succeed ends the run as a fatal error naming the
// SEP, which keeps its firmware: a corrupt image, and the SEP behind the
// array controller when both are offered (its chip refuses the product, the
// other SEP is still flashed).
TEST_F(SepPackageTest, ASepFlashThatCannotSucceedIsAFatalErrorNamingTheSep)
{
    const fs::path saved = root / "saved.json";
    {
        SCOPED_TRACE("both SEPs offered");
        const HostRun run = Run({}, {{"VELA_SIM_SAVE", saved.string()}});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "    This component cannot be installed for the target device specified.\n"))
            << run.output;
        EXPECT_TRUE(Contains(run.output, std::string("Install = 0\nSummary:\n    Flash failed\n    \tDevice ") +
                                             kControllerSepName + " of type 2 failed to flash"))
            << run.output;
        EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
        EXPECT_FALSE(Firmware(saved, "ctrl0.sep0").contains("staged"));
        EXPECT_EQ(Firmware(saved, "hba0.sep0")["staged"]["version"], "2.20");
    }
    {
        SCOPED_TRACE("corrupt image");
        fs::remove(saved);
        fs::remove_all(sandbox);
        const std::string selection = SelectTheHostBusAdapterSep();
        const fs::path image = ImageOf(package);
        std::vector<unsigned char> bytes = ReadBytes(image);
        ASSERT_GT(bytes.size(), 100u);
        bytes[100] ^= 0xFF;
        WriteBytes(image, bytes);
        const fs::path log = root / "commands.jsonl";
        const HostRun run = Run({"/u", selection}, {{"VELA_SIM_SAVE", saved.string()}, {"VELA_SIM_LOG", log.string()}});
        EXPECT_EQ(run.status, 0) << run.output;
        // The SEP took the segments and refused the whole image at the last.
        const std::vector<nlohmann::json> sent = WriteBuffers(log, "hba0.sep0");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back()["status"], 2); // CHECK CONDITION
        EXPECT_EQ(sent.front()["status"], 0);
        EXPECT_TRUE(Contains(run.output, std::string("Install = 0\nSummary:\n    Flash failed\n    \tDevice ") +
                                             kHbaSepName + " of type 2 failed to flash"))
            << run.output;
        EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
        const nlohmann::json firmware = Firmware(saved, "hba0.sep0");
        EXPECT_EQ(firmware["running"], "2.10");
        EXPECT_FALSE(firmware.contains("staged")) << firmware.dump();
    }
}

// The SAS drive package on the built-in machine: the drives behind the
// array controller take the new firmware as deferred updates the controller
// holds and applies at the reboot; the drive behind the CSMI adapter runs it
// at once.
TEST_F(HostProgramTest, SasDrivePackageQueuesDeferredDriveUpdatesAppliedAtTheReboot)
{
    Generate("make-sas-drive-package.sh");
    const fs::path saved = root / "flashed.json";
    const fs::path commands = root / "commands.jsonl";
    const HostRun run = Run({"/s"}, {{"VELA_SIM_SAVE", saved.string()}, {"VELA_SIM_LOG", commands.string()}});
    EXPECT_EQ(run.status, 2) << run.output;
    for (const char* line : {
             "GetProperty(4, MVKPROP_VERSIONNEW) = 1: \"ZVS5\"\n",
             "GetProperty(5, MVKPROP_INSTALLSTATE) = 1: 2 (older firmware installed: the update applies)\n",
             "Install = 2\n",
             "    Current firmware ZVS4, flashing to ZVS5\n",
             "    Deferred DDFF flash queued successfully\n",
             "    Immediate flash confirmed successfully\n",
             "    1 new FW image has been activated\n",
             "    Reboot needed to activate 3 new FW images\n",
             "Host exit status: 2 (reboot required)\n",
         }) {
        EXPECT_TRUE(Contains(run.output, line)) << line << "\n" << run.output;
    }
    EXPECT_TRUE(Contains(SetupLog(), "Vela Component Finished"));

    // The controller's drives were sent no firmware: the controller holds
    // it. The adapter's drive took it itself.
    std::ifstream log(commands);
    ASSERT_TRUE(log.good());
    std::map<std::string, int> writeBuffers;
    int controllerWrites = 0;
    for (std::string line; std::getline(log, line);) {
        const nlohmann::json command = nlohmann::json::parse(line);
        const std::string bytes = command["bytes"];
        if (command["kind"] == "scsi" && bytes.rfind("3B", 0) == 0) {
            ++writeBuffers[command["device"]];
        }
        if (command["device"] == "ctrl0" && command["kind"] == "scsi" && bytes.rfind("27", 0) == 0) {
            ++controllerWrites;
        }
    }
    EXPECT_EQ(writeBuffers, (std::map<std::string, int>{{"hba0.d0", 3}}));
    EXPECT_GT(controllerWrites, 0);

    const auto firmwareOf = [](const fs::path& file) {
        std::ifstream in(file);
        std::map<std::string, nlohmann::json> firmware;
        std::vector<nlohmann::json> drives;
        DrivesOfModel(nlohmann::json::parse(in)["storage"], "TOVRIN600SAS", drives);
        for (const nlohmann::json& drive : drives) {
            firmware[drive["id"]] = drive["firmware"];
        }
        return firmware;
    };
    std::map<std::string, nlohmann::json> firmware = firmwareOf(saved);
    ASSERT_EQ(firmware.size(), 4u);
    for (const char* id : {"ctrl0.d0", "ctrl0.d1", "ctrl0.d4"}) {
        EXPECT_EQ(firmware[id]["running"], "ZVS4") << id;
        EXPECT_EQ(firmware[id]["deferred"]["version"], "ZVS5") << id;
    }
    EXPECT_EQ(firmware["hba0.d0"]["running"], "ZVS5");
    EXPECT_FALSE(firmware["hba0.d0"].contains("deferred"));

    // At the reboot the controller applies them; a silent run then finds
    // nothing to do.
    const std::string reboot = std::string(VELA_BINARY_DIR) + "/vela-machine reboot '" + saved.string() + "' >/dev/null";
    ASSERT_EQ(std::system(reboot.c_str()), 0);
    firmware = firmwareOf(saved);
    for (const char* id : {"ctrl0.d0", "ctrl0.d1", "ctrl0.d4"}) {
        EXPECT_EQ(firmware[id], nlohmann::json({{"running", "ZVS5"}})) << id;
    }
    EXPECT_EQ(firmware["hba0.d0"]["running"], "ZVS5");
    const HostRun again = Run({"/s"}, {{"VELA_SIM_MACHINE", saved.string()}});
    EXPECT_EQ(again.status, 3) << again.output;
    EXPECT_TRUE(Contains(again.output, "Device(s) are up-to-date and can only be updated with /force or /rewrite"))
        << again.output;
}

} // namespace

namespace {

// The controller answers the flash command busy, each time after 59 s (just
// within the request's time-out): ten tries and their pauses keep the flash
// worker in one device call for 655 s. Each try is a command within its own
// time-out, so the worker is not stopped: the flash fails once the tries are
// spent, the run ends with the status of a failed flash, and the host exits.
TEST_F(HostProgramTest, ABusyDeviceCallEndsInAFailedFlashWithoutStoppingTheWorker)
{
    const fs::path machine = root / "machine.json";
    std::ofstream(machine) << nlohmann::json::object(
                                  {{"base", "default"},
                                   {"faults", nlohmann::json::array({nlohmann::json::object(
                                                  {{"device", "ctrl0"}, {"bmic", 0xF7}, {"error", 170},
                                                   {"delay_ms", 59000}, {"count", 100}})})}})
                                  .dump();
    runLimitSeconds = 300;
    const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(Contains(run.output, "Timed Out; Killing")) << run.output;
    EXPECT_TRUE(Contains(run.output, "Device Vela Array Tarvik 72 Controller in Slot 3 of type 10 failed to flash"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "    1 flash attempt failed\n")) << run.output;
    EXPECT_TRUE(Contains(run.output, "Host exit status: 0 (fatal error)\n")) << run.output;
}

// The controller's pause (98h) or resume (99h) of background activity around
// a drive flash is answered only after its time-out: the worker waits for
// the command to fail and is not stopped; the failed pause or resume is
// reported and the drives are flashed.
TEST_F(HostProgramTest, ALatePauseOrResumeIsReportedWithoutStoppingTheWorker)
{
    Generate("make-sas-drive-package.sh");
    for (const int bmic : {0x98, 0x99}) {
        SCOPED_TRACE(bmic);
        const fs::path machine = root / "machine.json";
        std::ofstream(machine) << nlohmann::json::object(
                                      {{"base", "default"},
                                       {"faults", nlohmann::json::array({nlohmann::json::object(
                                                      {{"device", "ctrl0"}, {"scsi", 39}, {"bmic", bmic},
                                                       {"delay_ms", 3600000}, {"count", 0}})})}})
                                      .dump();
        fs::remove_all(sandbox);
        runLimitSeconds = 300;
        const HostRun run = Run({}, {{"VELA_SIM_MACHINE", machine.string()}});
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_FALSE(Contains(run.output, "Timed Out; Killing")) << run.output;
        EXPECT_TRUE(Contains(run.output, bmic == 0x98
                                             ? "Pausing background activity on controller Vela Array Tarvik 72 "
                                               "Controller in Slot 3 failed; the flash goes on with background "
                                               "activity running"
                                             : "Resuming background activity on controller Vela Array Tarvik 72 "
                                               "Controller in Slot 3 failed; background activity on that "
                                               "controller may still be paused"))
            << run.output;
        EXPECT_TRUE(Contains(run.output, "    Reboot needed to activate 3 new FW images\n")) << run.output;
    }
}

} // namespace
