// Saved machine descriptions rebooted and power-cycled the way the
// command-line tool does it: staged firmware becomes the running one in the
// written file, and the table shows running and staged versions.
#include "storageRequests.h"

#include "sim/composition.h"
#include "sim/machine_file.h"
#include "sim/storage/storage_machine.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace simtest {
namespace {

class MachineFile : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Shards of the suite run in parallel processes whose heaps may lay
        // out alike: the name must not follow from an address.
        std::random_device random;
        do {
            folder_ = std::filesystem::temp_directory_path() /
                      ("vela-machine-file-" + std::to_string(random()) + std::to_string(random()));
        } while (std::filesystem::exists(folder_));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        MachineTest::TearDown();
    }
    // A saved built-in machine whose controller holds a staged image and one
    // of whose drives holds a deferred update for the power cycle.
    std::string SavedMachine()
    {
        sim::Machine machine(sim::Machine::DefaultDescription());
        machine.Storage().Find("ctrl0")->WithFirmware([](sim::storage::Firmware& firmware) {
            const auto image = sim::storage::BuildImage("0A1E1E5A", "7.30", {1, 2, 3});
            firmware.Accept(image.data(), image.size(), sim::storage::Activation::Reboot);
        });
        machine.Storage().Find("ctrl0.d0")->WithFirmware([](sim::storage::Firmware& firmware) {
            firmware.Defer("ZVS9", sim::storage::Activation::PowerCycle);
        });
        const std::string path = (folder_ / "saved.json").string();
        std::ofstream(path) << machine.Save().dump(2);
        return path;
    }
    static std::string Running(const nlohmann::json& description, const std::string& id)
    {
        sim::Machine machine(description);
        return machine.Storage().Find(id)->FirmwareState().running;
    }

    std::filesystem::path folder_;
};

TEST_F(MachineFile, RebootAndPowerCycleApplyWhatEachActivates)
{
    const std::string path = SavedMachine();
    {
        sim::Machine saved(sim::ReadDescriptionFile(path));
        const std::string table = sim::FirmwareTable(saved);
        EXPECT_NE(table.find("ctrl0 "), std::string::npos) << table;
        EXPECT_NE(table.find("6.60       7.30 (reboot)"), std::string::npos) << table;
        EXPECT_NE(table.find("ZVS9 (power_cycle)"), std::string::npos) << table;
    }

    const std::string rebooted = (folder_ / "rebooted.json").string();
    const std::string table = sim::ApplyToMachineFile(path, sim::MachineEvent::Reboot, rebooted);
    EXPECT_NE(table.find("7.30       -"), std::string::npos) << table;
    EXPECT_EQ(Running(sim::ReadDescriptionFile(rebooted), "ctrl0"), "7.30");
    EXPECT_NE(Running(sim::ReadDescriptionFile(rebooted), "ctrl0.d0"), "ZVS9");
    // The input stays as it was.
    EXPECT_EQ(Running(sim::ReadDescriptionFile(path), "ctrl0"), "6.60");

    // Without an output the file itself is written; a power cycle also
    // applies the deferred update.
    sim::ApplyToMachineFile(path, sim::MachineEvent::PowerCycle);
    EXPECT_EQ(Running(sim::ReadDescriptionFile(path), "ctrl0"), "7.30");
    EXPECT_EQ(Running(sim::ReadDescriptionFile(path), "ctrl0.d0"), "ZVS9");
}

// A namespace runs its controller's firmware: once a reboot has activated
// the image staged on the controller, the table lists the new revision for
// both, as the drive's disk reports it.
TEST_F(MachineFile, ANamespaceListsItsControllersFirmwareAfterTheReboot)
{
    const std::string path = (folder_ / "nvme.json").string();
    {
        sim::Machine machine(sim::Machine::DefaultDescription());
        machine.Storage().Find("nvme0")->WithFirmware([](sim::storage::Firmware& firmware) {
            const auto image = sim::storage::BuildImage("Nevra16", "VDV10140", {1, 2, 3});
            firmware.Accept(image.data(), image.size(), sim::storage::Activation::Reset);
        });
        std::ofstream(path) << machine.Save().dump(2);
    }
    const std::string table = sim::ApplyToMachineFile(path, sim::MachineEvent::Reboot);
    std::istringstream lines(table);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("nvme0", 0) == 0) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 2u) << table;
    for (const std::string& row : rows) {
        std::istringstream fields(row);
        std::string id, kind, model, running, staged;
        fields >> id >> kind >> model >> running >> staged;
        EXPECT_EQ(running, "VDV10140") << row;
        EXPECT_EQ(staged, "-") << row;
    }
    EXPECT_EQ(Running(sim::ReadDescriptionFile(path), "nvme0.ns0"), "VDV10140");
}

TEST_F(MachineFile, AMissingFileIsAMachineError)
{
    EXPECT_THROW(sim::ApplyToMachineFile((folder_ / "none.json").string(), sim::MachineEvent::Reboot),
                 sim::MachineError);
}

// A description longer than the limit is refused before it is parsed; one
// at the limit is read.
TEST_F(MachineFile, ADescriptionLongerThanTheLimitIsRefusedUnparsed)
{
    constexpr size_t kLimit = 16u * 1024u * 1024u;
    const std::string path = (folder_ / "long.json").string();
    const std::string head = "{\"name\": \"padded\"}";
    std::ofstream(path, std::ios::binary) << head << std::string(kLimit - head.size(), ' ');
    EXPECT_EQ(sim::ReadDescriptionFile(path).value("name", std::string()), "padded");

    std::ofstream(path, std::ios::binary) << head << std::string(kLimit - head.size() + 1, ' ');
    try {
        sim::ReadDescriptionFile(path);
        ADD_FAILURE() << "a description of " << kLimit + 1 << " bytes was read";
    } catch (const sim::MachineError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "machine description '" + path + "' is longer than the limit of 16777216 bytes");
    }
}

} // namespace
} // namespace simtest
