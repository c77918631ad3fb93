// Loading machine descriptions: strict typed sections whose errors name the
// JSON path, composition over a base, generators, and saving the machine
// back as a description the next run can load.
#include "storageRequests.h"

#include "sim/composition.h"
#include "sim/storage/firmware_image.h"
#include "sim/storage/storage_machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace simtest {
namespace {

using MachineDescription = MachineTest;

// Builds a description with no base: one array controller with three drives, then the given one.
// Its errors therefore name drives/3, and the ids follow the position, ctrl0.d0 to ctrl0.d3.
nlohmann::json WithDrive(nlohmann::json drive)
{
    return {{"storage",
             {{"adapters",
               {{{"kind", "array_controller"},
                 {"model", "Tarvik72"},
                 {"drives", {{{"model", "TOVRIN600SAS"}}, {{"model", "TOVRIN600SAS"}}, {{"model", "TOVRIN600SAS"}}, drive}}}}}}}};
}

TEST_F(MachineDescription, ErrorsNameThePathAndWhatWasExpected)
{
    struct Case {
        nlohmann::json description;
        const char* error;
    };
    // In order, the cases are: running must be text, colour is unknown, XX is no model, Tamrik8 is
    // a tape model, 1e300 exceeds 64 bits, and 70000 exceeds 16 bits. Next, the fourth drive takes
    // the id that the first one derives, 2147483648 is one above the 32-bit signed top, 2.5 is not
    // whole, raid is no kind, ctrl9 is no device, and one fault injects nothing.
    const Case cases[] = {
        {WithDrive({{"model", "TOVRIN600SAS"}, {"firmware", {{"running", 7}}}}),
         "storage/adapters/0/drives/3/firmware/running: expected text, found a number"},
        {WithDrive({{"model", "TOVRIN600SAS"}, {"colour", "red"}}), "storage/adapters/0/drives/3/colour: unknown key"},
        {WithDrive({{"model", "XX"}}), "storage/adapters/0/drives/3/model: expected a model of the catalogue, not 'XX'"},
        {WithDrive({{"model", "Tamrik8"}}), "storage/adapters/0/drives/3/model: expected a model for 'drives', not the tape_drive 'Tamrik8'"},
        {WithDrive({{"model", "TOVRIN600SAS"}, {"blocks", 1e300}}),
         "storage/adapters/0/drives/3/blocks: expected a whole number from 0 to 18446744073709551615"},
        {WithDrive({{"model", "TOVRIN600SAS"}, {"number", 70000}}),
         "storage/adapters/0/drives/3/number: expected a whole number from 0 to 65535"},
        {WithDrive({{"model", "TOVRIN600SAS"}, {"id", "ctrl0.d0"}}),
         "storage/adapters/0/drives/3/id: expected an id of its own, 'ctrl0.d0' is used twice"},
        {{{"os", {{"utcOffsetMinutes", 2147483648ll}}}},
         "os/utcOffsetMinutes: expected a whole number from -2147483648 to 2147483647"},
        {{{"os", {{"majorVersion", 2.5}}}}, "os/majorVersion: expected a whole number from 0 to 4294967295"},
        {{{"storage", {{"adapters", {{{"kind", "raid"}}}}}}}, "storage/adapters/0/kind: expected array_controller, hba or nvme"},
        {{{"faults", {{{"device", "ctrl9"}, {"error", 170}}}}},
         "faults/0/device: expected the id of a device of the storage section, not 'ctrl9'"},
        {{{"storage", {{"adapters", nlohmann::json::array()}}}, {"faults", {{{"device", "x"}}}}},
         "faults/0: expected what the fault injects (error, open_error, miniport_return, smp_result, srb_status, "
         "check_condition, busy, task_set_full, command_status, nvme_status, delay_ms, vanish_ms or "
         "corrupt_offset)"},
        {{{"colour", "red"}}, "colour: unknown key"},
        // Two entries of one overlay list with the same id are refused, not
        // merged into one.
        {{{"base", "default"},
          {"storage",
           {{"adapters",
             nlohmann::json::array({nlohmann::json::object(
                 {{"id", "ctrl0"},
                  {"drives", nlohmann::json::array({nlohmann::json::object({{"id", "ctrl0.d9"}, {"model", "TOVRIN600SAS"}}),
                                                    nlohmann::json::object({{"id", "ctrl0.d9"}, {"model", "TOVRIN600SAS"}})})}})})}}}},
         "storage/adapters/0/drives/1/id: expected an id of its own, 'ctrl0.d9' is used twice"},
        {{{"base", "default"},
          {"storage",
           {{"adapters",
             nlohmann::json::array({nlohmann::json::object({{"id", "hba7"}, {"kind", "hba"}, {"model", "Fenrik12"}}),
                                    nlohmann::json::object({{"id", "hba7"}, {"kind", "hba"}, {"model", "Fenrik12"}})})}}}},
         "storage/adapters/1/id: expected an id of its own, 'hba7' is used twice"},
        {{{"storage",
           {{"adapters",
             {{{"generate", 100000},
               {"template", {{"kind", "hba"}, {"model", "Fenrik12"}, {"drives", {{{"generate", 100}, {"template", {{"model", "TOVRIN600SAS"}}}}}}}}}}}}}},
         "storage/adapters/0/generate: expected at most 1000000 generated objects in all"},
    };
    for (const Case& c : cases) {
        // The whole message must match exactly, not just contain the expected text.
        EXPECT_EQ(LoadError(c.description), c.error) << c.description.dump();
    }
}

// Objects and lists nest at most 256 levels deep, the description itself
// the first: a deeper one is refused where it is read, naming the first
// value too deep, before any walk over it could run out of stack.
TEST_F(MachineDescription, NestingDeeperThanTheLimitIsRefusedWithItsPath)
{
    // {"base": "default", "pnp": {"deep": V}}: V is the third level.
    const auto arrays = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // objects(n) opens n-1 objects keyed a around an empty object, so objects(1) is {} and depth
    // counts the same as for arrays(n).
    const auto objects = [](size_t levels) {
        std::string text;
        for (size_t i = 1; i < levels; ++i) text += "{\"a\": ";
        return text + "{}" + std::string(levels - 1, '}');
    };
    // Builds the path of the first value too deep. The deep value is level 3, so 254 steps down
    // reach level 257, one past the limit.
    const auto below = [](const std::string& step, size_t count) {
        std::string path = "pnp/deep";
        for (size_t i = 0; i < count; ++i) path += step;
        return path + ": expected at most 256 levels of nested objects and lists";
    };
    struct Case {
        const char* what;
        std::string value;
        std::string error;
    };
    // 254 levels under pnp/deep make 256 in all, which loads, and 255 goes one over. The
    // 100,000-level cases are refused at that same path, so reading stops at the first value too
    // deep.
    const Case cases[] = {
        {"lists at the limit", arrays(254), "(loaded)"},
        {"objects at the limit", objects(254), "(loaded)"},
        {"lists one level too deep", arrays(255), below("/0", 254)},
        {"objects one level too deep", objects(255), below("/a", 254)},
        {"100,000 lists", arrays(100000), below("/0", 254)},
        {"100,000 objects", objects(100000), below("/a", 254)},
    };
    const std::string file = ::testing::TempDir() + "/sim-deep-machine.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "{\"base\": \"default\", \"pnp\": {\"deep\": " + c.value + "}}";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(file, std::ios::trunc) << text;
        // Read from a file, as the host program reads one.
        std::string error = "(loaded)";
        try {
            sim::Machine machine(sim::ReadDescriptionFile(file));
        } catch (const sim::MachineError& refused) {
            error = refused.what();
        }
        EXPECT_EQ(error, c.error);
        // Handed over whole, as tests and tools hand one over.
        error = "(loaded)";
        try {
            // Both ways in must refuse with the same message.
            sim::Machine machine(nlohmann::json::parse(text));
        } catch (const sim::MachineError& refused) {
            error = refused.what();
        }
        EXPECT_EQ(error, c.error);
    }
    std::filesystem::remove(file);
}

TEST_F(MachineDescription, AddressesFollowFromTheIdsSoEveryViewAgrees)
{
    sim::Machine machine(WithDrive({{"model", "TOVRIN600SAS"}}));
    const auto& storage = machine.Storage().Description();
    const auto* drive = storage.Find("ctrl0.d3");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->number, 3);
    // A second machine from the same description must give ctrl0.d3 the same SAS address and
    // serial, since both follow from the id. ctrl0.d2's address must differ.
    sim::Machine again(WithDrive({{"model", "TOVRIN600SAS"}}));
    const auto* same = again.Storage().Description().Find("ctrl0.d3");
    EXPECT_EQ(drive->sasAddress, same->sasAddress);
    EXPECT_EQ(drive->serial, same->serial);
    EXPECT_NE(drive->sasAddress, storage.Find("ctrl0.d2")->sasAddress);
}

TEST_F(MachineDescription, OverlayMergesByIdOverTheBuiltInMachine)
{
    // Entries are matched to the base by id. ctrl0 keeps its drives and takes the new serial,
    // remove drops nvme0, and the unknown id hba1 is added as a new adapter.
    UseOverlay({{"name", "overlay"},
                {"storage",
                 {{"adapters",
                   {{{"id", "ctrl0"}, {"serial", "OVERLAID"}},
                    {{"id", "nvme0"}, {"remove", true}},
                    {{"id", "hba1"}, {"kind", "hba"}, {"model", "Fenrik12"}}}}}}});
    const auto& storage = sim::Machine::Current().Storage().Description();
    EXPECT_EQ(storage.Find("ctrl0")->serial, "OVERLAID");
    EXPECT_NE(storage.Find("ctrl0.d4"), nullptr); // the rest of the base stays
    EXPECT_EQ(storage.Find("nvme0"), nullptr);
    ASSERT_NE(storage.Find("hba1"), nullptr);
    // The added adapter gets an interface path of its own, and the storage answers to that path.
    EXPECT_NE(storage.Find("hba1")->interfacePath, storage.Find("hba0")->interfacePath);
    EXPECT_TRUE(sim::Machine::Current().Storage().Knows(storage.Find("hba1")->interfacePath));
    EXPECT_EQ(sim::Machine::Current().Name(), "overlay");
}

TEST_F(MachineDescription, ExampleMachinesLoad)
{
    // Every one, and as saved.
    for (const auto& entry : std::filesystem::directory_iterator(VELA_SOURCE_DIR "/examples/machines")) {
        SCOPED_TRACE(entry.path().filename().string());
        // Each file is loaded, saved, reloaded and saved again, and the two saves must match.
        ASSERT_NO_THROW(sim::Machine::UseFile(entry.path().string()));
        const nlohmann::json saved = sim::Machine::Current().Save();
        ASSERT_NO_THROW(sim::Machine::Use(saved));
        EXPECT_EQ(sim::Machine::Current().Save(), saved);
    }

    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/winpe.json");
    EXPECT_EQ(sim::Machine::Current().Name(), "winpe");
    EXPECT_NE(sim::Machine::Current().Storage().Find("ctrl0"), nullptr);

    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/large.json");
    const auto all = sim::Machine::Current().Storage().Description().All();
    size_t drives = 0;
    for (const auto* node : all) drives += node->kind == sim::catalog::Kind::SasDrive ? 1 : 0;
    // large.json describes 8 controllers of 120 drives each, 960 SAS drives, and the last one is
    // ctrl7.d119.
    EXPECT_EQ(drives, 8u * 120u);
    EXPECT_NE(sim::Machine::Current().Storage().Find("ctrl7.d119"), nullptr);

    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/faults.json");
    EXPECT_FALSE(sim::Machine::Current().Storage().Faults().All().empty());
}

// Hardware that cannot be is refused, naming the place: more drives behind
// an array controller than it takes (SAS and SATA drives alike, against the
// model's count or the one its described information gives), a bay beyond
// its box, two drives or tapes in one bay.
TEST_F(MachineDescription, HardwareThatCannotBeIsRefused)
{
    // Generates count drives of one model from a single template.
    const auto drives = [](size_t count, const char* model = "TOVRIN600SAS") {
        return nlohmann::json::array({{{"generate", count}, {"template", {{"model", model}}}}});
    };
    // Fills in an array controller of model Tarvik72 where the adapter names no kind or model.
    const auto machine = [](nlohmann::json adapter) {
        if (!adapter.contains("kind")) adapter["kind"] = "array_controller";
        if (!adapter.contains("model")) adapter["model"] = "Tarvik72";
        return nlohmann::json{{"storage", {{"adapters", nlohmann::json::array({adapter})}}}};
    };
    const auto box = [](nlohmann::json fields) {
        fields["model"] = "MELK26";
        return nlohmann::json::array({fields});
    };
    // 128 drives load and 129 do not. 25 boxes of 12 count 300 drives against the same 128, so
    // drives in boxes count too. Mundra101 takes 16 drives whether they are SAS, SATA, or 9 and 8
    // together, and info raising the count to 256 lets 129 load. A box of 12 bays refuses its 13th
    // drive (index 12) at bay 13, and a box with no bays given takes 255. The second claim on a
    // bay, drive or tape, is the one refused.
    const struct Case {
        const char* name;
        nlohmann::json description;
        const char* error;
    } cases[] = {
        {"as many drives as the controller takes", machine({{"drives", drives(128)}}), "(loaded)"},
        {"one drive more", machine({{"drives", drives(129)}}),
         "storage/adapters/0: expected at most 128 drives behind a Tarvik72, not 129"},
        {"300 drives in 25 boxes",
         machine({{"boxes", {{{"generate", 25}, {"template", {{"model", "MELK26"}, {"bays", 12}, {"drives", drives(12)}}}}}}}),
         "storage/adapters/0: expected at most 128 drives behind a Tarvik72, not 300"},
        {"the older-family controller's count", machine({{"model", "Mundra101"}, {"drives", drives(17)}}),
         "storage/adapters/0: expected at most 16 drives behind a Mundra101, not 17"},
        {"SATA drives over the count", machine({{"model", "Mundra101"}, {"drives", drives(17, "TOVRIN480SATA")}}),
         "storage/adapters/0: expected at most 16 drives behind a Mundra101, not 17"},
        {"SAS and SATA drives together over the count",
         machine({{"model", "Mundra101"},
                  {"drives", nlohmann::json::array({drives(9)[0], drives(8, "TOVRIN480SATA")[0]})}}),
         "storage/adapters/0: expected at most 16 drives behind a Mundra101, not 17"},
        {"a controller described to take more", machine({{"info", {{"max_physical_drives", 256}}}, {"drives", drives(129)}}),
         "(loaded)"},
        {"a drive more than the box has bays", machine({{"boxes", box({{"bays", 12}, {"drives", drives(13)}})}}),
         "storage/adapters/0/boxes/0/drives/12/bay: expected a bay of the box ctrl0.box0, 1 to 12, not 13"},
        {"a bay beyond the box", machine({{"boxes", box({{"bays", 12}, {"drives", {{{"model", "TOVRIN600SAS"}, {"bay", 13}}}}})}}),
         "storage/adapters/0/boxes/0/drives/0/bay: expected a bay of the box ctrl0.box0, 1 to 12, not 13"},
        {"a box of no given bays holds 255", machine({{"kind", "hba"}, {"model", "Fenrik12"}, {"boxes", box({{"drives", drives(256)}})}}),
         "storage/adapters/0/boxes/0/drives/255/bay: expected a bay of the box hba0.box0, 1 to 255, not 256"},
        {"two drives in one bay",
         machine({{"boxes", box({{"drives", {{{"model", "TOVRIN600SAS"}, {"bay", 3}}, {{"model", "TOVRIN600SAS"}, {"bay", 3}}}}})}}),
         "storage/adapters/0/boxes/0/drives/1/bay: expected a free bay: bay 3 of the box ctrl0.box0 holds another device"},
        {"a tape in a drive's bay",
         machine({{"boxes", box({{"drives", {{{"model", "TOVRIN600SAS"}, {"bay", 1}}}}, {"tapes", {{{"bay", 1}}}}})}}),
         "storage/adapters/0/boxes/0/tapes/0/bay: expected a free bay: bay 1 of the box ctrl0.box0 holds another device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadError(c.description), c.error);
    }
}

// A box numbers its bays within itself, each drive or tape taking the first
// bay free unless it names one; an array controller described without ports
// has two, its boxes on them in turn. So the drives of the generated machine
// have names of their own, port:box:bay, as the controller's identify of a
// drive and its listing of the boxes tell them, and it is saved as it loads.
TEST_F(MachineDescription, BoxesNumberTheirBaysAndGeneratedControllersHavePorts)
{
    // The first drive names bay 2, and the two after it take the first free bays, 1 and then 3.
    sim::Machine::Use({{"storage",
                        {{"adapters",
                          nlohmann::json::array({{{"kind", "array_controller"},
                                                  {"model", "Tarvik72"},
                                                  {"boxes",
                                                   {{{"model", "MELK26"},
                                                     {"drives", {{{"model", "TOVRIN600SAS"}, {"bay", 2}},
                                                                 {{"model", "TOVRIN600SAS"}},
                                                                 {{"model", "TOVRIN600SAS"}}}}}}}}})}}}});
    const auto& placed = sim::Machine::Current().Storage().Description();
    EXPECT_EQ(placed.Find("ctrl0.d0")->bay, 2u);
    EXPECT_EQ(placed.Find("ctrl0.d1")->bay, 1u);
    EXPECT_EQ(placed.Find("ctrl0.d2")->bay, 3u);

    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/large.json");
    const auto& storage = sim::Machine::Current().Storage().Description();
    // ctrl5 reads 1I and 2I, the two ports of a controller described without ports.
    EXPECT_EQ(storage.Find("ctrl5")->ports, (std::vector<std::string>{"1I", "2I"}));
    const std::string path = storage.Find("ctrl0")->interfacePath;
    Device controller(std::u16string(path.begin(), path.end()));
    // With twelve bays per box and boxes alternating between the two ports, drive n sits in box n
    // / 12 + 1 at bay n % 12 + 1. So drive 13 is in box 2, bay 2, on 2I; drive 24 is in box 3, bay
    // 1, on 1I; and drive 119 is in box 10, bay 12, on 2I.
    const struct Drive {
        uint16_t number;
        const char* port;
        uint8_t box;
        uint8_t bay;
    } drives[] = {{0, "1I", 1, 1}, {13, "2I", 2, 2}, {24, "1I", 3, 1}, {119, "2I", 10, 12}};
    for (const Drive& d : drives) {
        SCOPED_TRACE(d.number);
        // The identify request carries the drive number in the top byte of its third argument. The
        // reply gives the port as two characters at 112, the box at 114 and the bay at 115.
        Ciss identify(ControllerLun(), BmicRead(0x15, 3072, uint32_t{d.number} << 24), 1, 3072);
        ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, identify.buffer), 0u);
        ASSERT_EQ(identify.Status(), 0);
        EXPECT_EQ(Text(identify.Data() + 112, 2), d.port);
        EXPECT_EQ(identify.Data()[114], d.box);
        EXPECT_EQ(identify.Data()[115], d.bay);
        // The box at that drive's bus tells the same port.
        Ciss listing(ControllerLun(), BmicRead(0x65, 1536, d.box - 1u), 1, 1536);
        ASSERT_EQ(controller.Control(IOCTL_SCSI_MINIPORT, listing.buffer), 0u);
        EXPECT_EQ(Text(listing.Data() + 214, 2), d.port);
        EXPECT_EQ(listing.Data()[105], d.box);
    }
    for (const auto* node : storage.All()) {
        if (node->kind == sim::catalog::Kind::SasDrive) {
            EXPECT_TRUE(node->bay >= 1 && node->bay <= 12) << node->id << " " << node->bay;
        }
    }
    // A controller named without ports keeps none.
    UseOverlay({{"storage", {{"adapters", {{{"id", "ctrl0"}, {"ports", nlohmann::json::array()}}}}}}});
    // Saving and loading again must keep the empty list rather than give ctrl0 the two generated
    // ports.
    const nlohmann::json saved = sim::Machine::Current().Save();
    sim::Machine::Use(saved);
    EXPECT_TRUE(sim::Machine::Current().Storage().Description().Find("ctrl0")->ports.empty());
}

TEST_F(MachineDescription, SavedMachineLoadsAsTheSameMachine)
{
    Device disk(u"\\\\.\\PhysicalDrive2");
    const auto image = sim::storage::BuildImage("TOVRIN600SAS", "ZVS9", std::vector<uint8_t>(16, 1));
    // Sends a SCSI WRITE BUFFER (3Bh) in mode 0Eh, which downloads and defers activation, with the
    // image length in CDB byte 8. The download goes to PhysicalDrive2, and the staged version then
    // shows on hba0.d0.
    Spt download({0x3B, 0x0E, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(image.size()), 0}, 0, image.size());
    download.data = image;
    // Direct pass-through takes the data by address, so the image's pointer is written into the
    // request at byte 24, eight bytes wide.
    PutLe(download.request, 24, reinterpret_cast<uintptr_t>(download.data.data()), 8);
    ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, download.request), 0u);

    const nlohmann::json saved = sim::Machine::Current().Save();
    // The image is only staged, so the save records it under staged rather than running.
    EXPECT_EQ(saved["storage"]["adapters"][1]["expanders"][0]["drives"][0]["firmware"]["staged"]["version"], "ZVS9");
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);
    EXPECT_EQ(sim::Machine::Current().Storage().Find("hba0.d0")->FirmwareState().staged->version, "ZVS9");
    // The power cycle is what moves the staged image to running.
    sim::Machine::Current().Storage().PowerCycle();
    EXPECT_EQ(sim::Machine::Current().Storage().Find("hba0.d0")->FirmwareState().running, "ZVS9");
}

TEST_F(MachineDescription, CommandLogAppendsOneJsonLinePerCommand)
{
    const std::string log = ::testing::TempDir() + "/sim-command-log.jsonl";
    std::filesystem::remove(log);
    // The variable is set before this machine is built and cleared before the next one, and the
    // test expects exactly one logged line.
    setenv(sim::storage::kLogVariable, log.c_str(), 1);
    sim::Machine::UseDefault();
    {
        Device disk(u"\\\\.\\PhysicalDrive0");
        Spt inquiry(Inquiry(), 1, 96);
        ASSERT_EQ(disk.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, inquiry.request), 0u);
    }
    unsetenv(sim::storage::kLogVariable);
    sim::Machine::UseDefault();
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const auto entry = nlohmann::json::parse(line);
    EXPECT_EQ(entry["device"], "ctrl0.ld0");
    // bytes is the CDB in hex: INQUIRY 12h with allocation length 0060h, which is 96, the Spt
    // length. PhysicalDrive0 is logged as ctrl0.ld0.
    EXPECT_EQ(entry["bytes"], "120000006000");
    EXPECT_EQ(entry["direction"], "in");
    EXPECT_FALSE(std::getline(in, line));
}

} // namespace
} // namespace simtest
