// The storage adapter walk over machine descriptions: every adapter
// personality of the driver service table, the location forms, the PCI
// location parse, the IDE channel, unknown services and controllers whose
// PCI ids no table knows; the iterator's predicate and the walk's memo.
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/allowedControllerList.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/sysmod/storageAdapterWalk.h"
#include "tests/fixtures/scopedSandbox.h"
#include "platform/windows.h"

#include "sim/catalog/catalog.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Interface::SysMod::Discovery;
namespace TA = Core::SysMod;

// Reads the default description from the source tree. nlohmann::json::parse throws on a missing or
// malformed file, which fails the test that called it.
nlohmann::json defaultMachine()
{
    std::ifstream in(VELA_SOURCE_DIR "/sim/default_machine.json");
    return nlohmann::json::parse(in);
}

// An adapter node with a storage-port interface and no device behind it.
nlohmann::json adapterNode(const std::string& id, const std::string& hardwareId, const std::string& service,
                           const std::string& location, nlohmann::json uiNumber = nullptr,
                           const std::string& parent = "ACPI\\PNP0A08\\0")
{
    // The interface path is the id with each backslash turned into '#' and letters lowered, so
    // PCI\A1 gives \\?\pci#a1#sp.
    std::string path = id;
    for (char& c : path) c = c == '\\' ? '#' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    nlohmann::json node = {
        {"instance_id", id},
        {"parent", parent},
        {"description", "Adapter " + service},
        {"hardware_ids", {hardwareId}},
        {"service", service},
        {"driver", {{"version", "1.2.3.4"}}},
        {"interfaces", {{{"guid", "{2accfe60-c130-11d2-b082-00a0c91efb8b}"}, {"path", "\\\\?\\" + path + "#sp"}}}},
    };
    // An empty location or a null uiNumber leaves the key out, which lets nodes without a location
    // string (A2) or without a UI number (A4, A6) be modelled.
    if (!location.empty()) node["location"] = location;
    if (!uiNumber.is_null()) node["ui_number"] = uiNumber;
    return node;
}

// Turns each formatted address of a walk back into its fields, one entry per string in list order.
std::vector<TA::TransportAddress> parsed(const Common::list<std::string>& list)
{
    std::vector<TA::TransportAddress> out;
    for (auto it = list.begin(); it != list.end(); ++it) {
        TA::TransportAddress fields;
        TA::ParseTransportAddress(*it, fields);
        out.push_back(fields);
    }
    return out;
}

// Returns the first address whose driver service equals the given one exactly, or nullptr. The
// walk reports services in upper case, so callers pass ZVCISSS3 for the node declared with
// zvcisss3.
const TA::TransportAddress* byService(const std::vector<TA::TransportAddress>& list, const std::string& service)
{
    for (const auto& a : list) {
        if (a[TA::TA_DRIVER_SERVICE] == service) return &a;
    }
    return nullptr;
}

// The four lists come in the order DiscoverStorageAdapters fills them, which iterate mirrors:
// array controllers, CSMI host bus adapters, NVMe devices, other adapters. Only walkWith sets
// count; after iterate it stays 0.
struct Walked {
    std::vector<TA::TransportAddress> lists[4];
    unsigned int count = 0;
};

// Runs the walk directly with the caller's predicate, which decides the list each adapter lands
// in.
Walked walkWith(StorageAdapterDiscoveryPredicate& predicate)
{
    Common::list<std::string> lists[4];
    Walked walked;
    walked.count = DiscoverStorageAdapters(lists[0], lists[1], lists[2], lists[3], predicate);
    for (int i = 0; i < 4; ++i) walked.lists[i] = parsed(lists[i]);
    return walked;
}

// Constructing the iterator performs the walk with its own predicate; its four public lists are
// read straight afterwards.
Walked iterate()
{
    StorageAdapterIterator iterator;
    Walked walked;
    walked.lists[0] = parsed(iterator.arrayControllers);
    walked.lists[1] = parsed(iterator.csmiHbas);
    walked.lists[2] = parsed(iterator.nvmeDevices);
    walked.lists[3] = parsed(iterator.others);
    return walked;
}

// Tarvik64 and a TROSKEL-family controller of the identification rows.
const char* const kTarvik64 = "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1C1E5A&REV_01";
const char* const kTroskel = "PCI\\VEN_9005&DEV_0286&SUBSYS_08009005";
// No identification table holds this pair. Its adapters land among the other adapters, except on
// the NVMe service, where they land among the NVMe devices.
const char* const kUnknownPci = "PCI\\VEN_1234&DEV_5678&SUBSYS_9ABCDEF0";

TEST(StorageAdapterWalk, DefaultMachineListsItsControllerHbaAndNvmeDevice)
{
    vela_test::ScopedSandbox sandbox;
    const Walked walked = iterate();
    ASSERT_EQ(walked.lists[0].size(), 1u);
    const TA::TransportAddress& ctrl = walked.lists[0][0];
    EXPECT_EQ(ctrl[TA::TA_DEVICE_ID], "9005028F");
    // The subsystem field puts the subsystem vendor first: SUBSYS_0A1E1E5A becomes 1E5A0A1E, as
    // HardwareIdParse checks.
    EXPECT_EQ(ctrl[TA::TA_SUBSYSTEM_DEVICE_ID], "1E5A0A1E");
    EXPECT_EQ(ctrl[TA::TA_DRIVER_SERVICE], "VELAPQI");
    EXPECT_EQ(ctrl[TA::TA_DEVICE_TYPE], "ARRAY_CONTROLLER");
    EXPECT_EQ(ctrl[TA::TA_PROTOCOL], "4");
    EXPECT_EQ(ctrl[TA::TA_OWN_ID], "CISS:0000000000000000");
    EXPECT_EQ(ctrl[TA::TA_LOCATION], "S:3");
    EXPECT_EQ(ctrl[TA::TA_DRIVER_FEATURE_SUPPORT], "NO");
    EXPECT_EQ(ctrl[TA::TA_DESCRIPTION], "Vela Array Tarvik 72 Controller");
    EXPECT_FALSE(ctrl[TA::TA_STATUS].empty());
    ASSERT_EQ(walked.lists[1].size(), 1u);
    EXPECT_EQ(walked.lists[1][0][TA::TA_DEVICE_TYPE], "CSMI_HBA");
    ASSERT_EQ(walked.lists[2].size(), 1u);
    EXPECT_EQ(walked.lists[2][0][TA::TA_DEVICE_TYPE], "NVME_DEVICE");
    // Only the FFFF prefix is fixed; the rest is the device's bus, device and function in hex.
    EXPECT_EQ(walked.lists[2][0][TA::TA_PCI_LOCATION].substr(0, 4), "FFFF");
}

TEST(StorageAdapterWalk, EveryMachineDescriptionsControllersResolve)
{
    std::vector<std::string> files = {VELA_SOURCE_DIR "/sim/default_machine.json"};
    // Every .json file in examples/machines is added to the default description. Each file gets
    // its own sandbox before UseFile loads it.
    for (const auto& entry : std::filesystem::directory_iterator(VELA_SOURCE_DIR "/examples/machines")) {
        if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
    size_t controllers = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        vela_test::ScopedSandbox sandbox;
        sim::Machine::UseFile(file);
        // Every array controller of the description is known and allowed.
        const Walked walked = iterate();
        for (const auto* node : sim::Machine::Current().Storage().Description().All()) {
            if (node->kind != sim::catalog::Kind::ArrayController) continue;
            ++controllers;
            bool listed = false;
            // A controller counts as resolved when some array-controller address carries its
            // instance id; its position in the list does not matter.
            for (const auto& a : walked.lists[0]) listed = listed || a[TA::TA_INSTANCE_ID] == node->instanceId;
            EXPECT_TRUE(listed) << node->id;
        }

    }
}

// Each controller's driver names its file and version; the walk finds that
// file where the system keeps drivers and takes its version resource.
TEST(StorageAdapterWalk, DriverFileAndVersionOfEachController)
{
    vela_test::ScopedSandbox sandbox;
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/sis_controller.json");
    // The description holds a controller on each service below.
    const Walked walked = iterate();
    const struct {
        const char* service;
        const char* file;
        const char* version;
        const char* protocol;
    } cases[] = {
        {"VELAPQI", "VelaPqi.sys", "106.2.0.1004", "4"},
        {"ARCHBA", "archba.sys", "7.5.0.52013", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        const TA::TransportAddress* a = byService(walked.lists[0], c.service);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ((*a)[TA::TA_DRIVER_FILE], c.file);
        EXPECT_EQ((*a)[TA::TA_PROTOCOL], c.protocol);
        EXPECT_EQ((*a)[TA::TA_DRIVER_VERSION], c.version);
        // The file is looked up where the walk looks for it, in system32\drivers under the Windows
        // directory. Widening each char to char16_t leaves an ASCII path unchanged.
        char windows[260] = {};
        ASSERT_NE(GetWindowsDirectoryA(windows, sizeof(windows)), 0u);
        std::u16string path;
        for (const char ch : std::string(windows) + "\\system32\\drivers\\" + (*a)[TA::TA_DRIVER_FILE]) {
            path.push_back(static_cast<char16_t>(ch));
        }
        // A nonzero size shows that the file has a version resource to read.
        EXPECT_GT(GetFileVersionInfoSizeW(path.c_str(), nullptr), 0u) << (*a)[TA::TA_DRIVER_FILE];
    }
}

// The default machine plus seven PCI adapters A1 to A7, a root-enumerated A8, and an IDE
// controller with its channel. Each added node covers a case that the service table or the
// location code must tell apart.
nlohmann::json personalities()
{
    nlohmann::json machine = defaultMachine();
    auto& devices = machine["pnp"]["devices"];
    // A1 declares its service in lower case, and its UI number 5 gives S:5.
    devices.push_back(adapterNode("PCI\\A1", kTarvik64, "zvcisss3", "PCI bus 3, device 0, function 1", 5));
    // A2 has no location string, only UI number 0x1C5.
    devices.push_back(adapterNode("PCI\\A2", kTarvik64, "ZVCISSS2", "", 0x1C5));
    devices.push_back(adapterNode("PCI\\A3", kTarvik64, "ArcHba", "PCI bus 4, device 1, function 0", 0x20304));
    // A4 pairs the second id with ARCHBA and has no UI number.
    devices.push_back(adapterNode("PCI\\A4", kTroskel, "ARCHBA", "PCI bus 5, device 0, function 0"));
    devices.push_back(adapterNode("PCI\\A5", kUnknownPci, "ZVSA3", "PCI bus 6, device 0, function 0"));
    devices.push_back(adapterNode("PCI\\A6", kUnknownPci, "FooSas", "PCI bus 7, device 2, function 3"));
    // A7's location is not a PCI triple, so its PCI location comes out all F.
    devices.push_back(adapterNode("PCI\\A7", kUnknownPci, "STORNVME", "somewhere"));
    // A8 has neither a PCI id nor the channel service, and it ends up in no list.
    devices.push_back(adapterNode("ROOT\\A8", "ROOT\\LEGACY", "legacy", ""));
    // An IDE channel and its PCI controller.
    nlohmann::json ide = adapterNode("PCI\\IDE0", "PCI\\VEN_8086&DEV_2922&SUBSYS_1234ABCD", "msahci",
                                     "PCI bus 0, device 31, function 2");
    // Without an interface the IDE controller is not walked itself; it is reached only as the
    // parent of the channel below.
    ide.erase("interfaces");
    devices.push_back(ide);
    devices.push_back(adapterNode("PCIIDE\\IDECHANNEL\\0", "Internal_IDE_Channel", "atapi", "Channel 0", nullptr,
                                  "PCI\\IDE0"));
    return machine;
}

TEST(StorageAdapterWalk, AdapterPersonalitiesOfTheServiceTable)
{
    vela_test::ScopedSandbox sandbox(personalities());
    const Walked walked = iterate();
    const auto& arrays = walked.lists[0];
    const auto& others = walked.lists[3];

    const auto* ciss3 = byService(arrays, "ZVCISSS3");
    ASSERT_NE(ciss3, nullptr);
    EXPECT_EQ((*ciss3)[TA::TA_DRIVER_FEATURE_SUPPORT], "YES:ENABLED");
    EXPECT_EQ((*ciss3)[TA::TA_PROTOCOL], "0");
    EXPECT_EQ((*ciss3)[TA::TA_LOCATION], "S:5");
    EXPECT_EQ((*ciss3)[TA::TA_STATUS], ""); // no device answers the miniport property query
    // The version is the one in the node's driver entry, since the walk finds no driver file of
    // that name to read.
    EXPECT_EQ((*ciss3)[TA::TA_DRIVER_VERSION], "1.2.3.4");
    EXPECT_EQ((*ciss3)[TA::TA_DESCRIPTION], "Adapter zvcisss3");

    const auto* ciss2 = byService(arrays, "ZVCISSS2");
    ASSERT_NE(ciss2, nullptr);
    EXPECT_EQ((*ciss2)[TA::TA_DRIVER_FEATURE_SUPPORT], "NO");
    // 0x1C5 is 453: high byte 1 and low byte 0xC5 (197) fill the last two fields.
    EXPECT_EQ((*ciss2)[TA::TA_LOCATION], "M:0:0:0:1:197");

    // A PEZRA controller on the SIS driver: a driver conflict.
    const auto* bad = byService(arrays, "ARCHBA");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ((*bad)[TA::TA_STATUS], "BAD_DRIVER");
    EXPECT_EQ((*bad)[TA::TA_DRIVER_FILE], "ARCHBA");
    // Bus 4, device 1, function 0 gives FFFF040100, and UI number 0x20304 gives T:3:2.
    EXPECT_EQ((*bad)[TA::TA_PCI_LOCATION], "FFFF040100");
    EXPECT_EQ((*bad)[TA::TA_LOCATION], "T:3:2");

    // A SIS controller whose node does not open (no device answers behind
    // its interface) is still an array controller, one that could not be
    // read, placed where the configuration manager says.
    const TA::TransportAddress* unread = nullptr;
    for (const auto& a : arrays) {
        if (a[TA::TA_INSTANCE_ID] == "PCI\\A4") unread = &a;
    }
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ((*unread)[TA::TA_STATUS], TA::kNotAnswering);
    EXPECT_EQ((*unread)[TA::TA_DEVICE_TYPE], "ARRAY_CONTROLLER");
    EXPECT_EQ((*unread)[TA::TA_PCI_LOCATION], "FFFF050000");

    // An unknown identity on a listed driver; an unlisted driver: other
    // adapters.
    std::map<std::string, const TA::TransportAddress*> other;
    for (const auto& a : others) other[a[TA::TA_INSTANCE_ID]] = &a;
    // A4 is already an array controller, so it must not also appear among the other adapters.
    EXPECT_FALSE(other.count("PCI\\A4"));
    ASSERT_TRUE(other.count("PCI\\A5"));
    EXPECT_EQ((*other["PCI\\A5"])[TA::TA_DEVICE_TYPE], "DUMB_HBA");
    EXPECT_EQ((*other["PCI\\A5"])[TA::TA_DRIVER_FILE], "ZVSA3");
    ASSERT_TRUE(other.count("PCI\\A6"));
    EXPECT_EQ((*other["PCI\\A6"])[TA::TA_PCI_LOCATION], "FFFF070203");
    // A6 has no UI number, hence UNKNOWN, while its location string still yields FFFF070203.
    EXPECT_EQ((*other["PCI\\A6"])[TA::TA_LOCATION], "UNKNOWN");
    EXPECT_FALSE(other.count("ROOT\\A8")); // neither a PCI id nor an ATAPI channel

    // The IDE channel is described by its PCI controller.
    ASSERT_TRUE(other.count("PCI\\IDE0"));
    const TA::TransportAddress& ide = *other["PCI\\IDE0"];
    // The channel's entry carries the controller's instance id, ids, PCI location and description;
    // only TA_IDE_CHANNEL comes from the channel's own location.
    EXPECT_EQ(ide[TA::TA_IDE_CHANNEL], "Channel 0");
    EXPECT_EQ(ide[TA::TA_DEVICE_ID], "80862922");
    EXPECT_EQ(ide[TA::TA_SUBSYSTEM_DEVICE_ID], "ABCD1234");
    // Device 31 is 1F in hex, so bus 0, device 31, function 2 becomes FFFF001F02.
    EXPECT_EQ(ide[TA::TA_PCI_LOCATION], "FFFF001F02");
    EXPECT_EQ(ide[TA::TA_DESCRIPTION], "Adapter msahci");

    const TA::TransportAddress* nvme = nullptr;
    // Keeps the last address whose instance id matches, or nullptr when none matches.
    for (const auto& a : walked.lists[2]) nvme = a[TA::TA_INSTANCE_ID] == "PCI\\A7" ? &a : nvme;
    ASSERT_NE(nvme, nullptr);
    EXPECT_EQ((*nvme)[TA::TA_PCI_LOCATION], "FFFFFFFFFF");
}

TEST(StorageAdapterWalk, BasePredicateTakesEveryAdapterAsOther)
{
    vela_test::ScopedSandbox sandbox(personalities());
    // The base predicate sorts nothing into the first three lists, so every adapter found lands in
    // the fourth list and count equals that list's size.
    StorageAdapterDiscoveryPredicate base;
    const Walked walked = walkWith(base);
    EXPECT_TRUE(walked.lists[0].empty());
    EXPECT_TRUE(walked.lists[1].empty());
    EXPECT_TRUE(walked.lists[2].empty());
    // A8 and the IDE controller itself add nothing to the count.
    EXPECT_EQ(walked.lists[3].size(), walked.count);
    EXPECT_EQ(walked.count, 3u + 7u + 1u); // the machine's three, seven PCI adapters, the IDE channel
}

TEST(StorageAdapterWalk, RefusedControllersBecomeOtherAdapters)
{
    vela_test::ScopedSandbox sandbox(personalities());
    Operations::allowedControllerMaskType() = ATTR_VALUE_MASK_TYPE_ENABLED; // an allow-list of no names
    const Walked walked = iterate();
    EXPECT_TRUE(walked.lists[0].empty());
    // Once refused, even the BAD_DRIVER adapter and the default machine's controller are listed as
    // plain host bus adapters.
    EXPECT_EQ(byService(walked.lists[3], "ARCHBA")[0][TA::TA_DEVICE_TYPE], "DUMB_HBA");
    EXPECT_EQ(byService(walked.lists[3], "VELAPQI")[0][TA::TA_DEVICE_TYPE], "DUMB_HBA");
}

TEST(StorageAdapterWalk, CellSystemLocationForm)
{
    nlohmann::json machine = personalities();
    // The key, with no values in it, is what makes IsCellSystem report a cell system here.
    machine["registry"]["HKEY_LOCAL_MACHINE\\HARDWARE\\ACPI\\DSDT\\ZV\\Cell0"] = nlohmann::json::object();
    vela_test::ScopedSandbox sandbox(machine);
    EXPECT_TRUE(IsCellSystem());
    const Walked walked = iterate();
    // In cell form the UI number is read in decimal: 5 gives a last field of 05, and 453 gives 4
    // and 53.
    EXPECT_EQ(byService(walked.lists[0], "ZVCISSS3")[0][TA::TA_LOCATION], "C:0:0:0:0:0:05");
    EXPECT_EQ(byService(walked.lists[0], "ZVCISSS2")[0][TA::TA_LOCATION], "C:0:0:0:0:4:53");
}

TEST(StorageAdapterWalk, LocationForms)
{
    const struct {
        bool readable;
        uint32_t value;
        bool cell;
        const char* expected;
    } cases[] = {
        {false, 5, false, "UNKNOWN"},       {true, 0, false, "UNKNOWN"},
        {true, 5, false, "S:5"},            {true, 0x1C5, false, "M:0:0:0:1:197"},
        {true, 0x20304, false, "T:3:2"},    {true, 0xFF, false, "M:0:0:0:0:255"},
        {true, 0x80, false, "S:128"},       {true, 1203, true, "C:0:0:0:1:2:03"},
        {true, 99999, true, "C:0:0:9:9:9:99"},
        {true, 100000, true, "C:UNKNOWN:UNKNOWN:UNKNOWN:UNKNOWN:UNKNOWN:UNKNOWN"},
    };
    // Unreadable or zero values give UNKNOWN. In cell form the last field takes the two lowest
    // decimal digits, the three fields before it take one digit each, and the first two fields
    // stay 0; six or more digits make every field UNKNOWN.
    for (const auto& c : cases) EXPECT_EQ(LocationFromUiNumber(c.readable, c.value, c.cell), c.expected) << c.value;
}

TEST(StorageAdapterWalk, PciLocationParse)
{
    // Bus, device and function become two hex digits each after FFFF. A missing part, or text that
    // is not such a triple, gives FFFFFFFFFF.
    EXPECT_EQ(PciLocationParse("PCI bus 3, device 0, function 1"), "FFFF030001");
    EXPECT_EQ(PciLocationParse("PCI bus 255, device 31, function 7"), "FFFFFF1F07");
    EXPECT_EQ(PciLocationParse("PCI bus 3, device 0"), "FFFFFFFFFF");
    EXPECT_EQ(PciLocationParse("Channel 0"), "FFFFFFFFFF");
    EXPECT_EQ(PciLocationParse(""), "FFFFFFFFFF");
}

TEST(StorageAdapterWalk, HardwareIdParse)
{
    TA::TransportAddress a{};
    // Hex is upper-cased (028f gives 028F), vendor then device form the device id, and the
    // subsystem id swaps its two halves.
    EXPECT_TRUE(ParseHardwareId("PCI\\VEN_9005&DEV_028f&SUBSYS_0A1E1E5A&REV_01", "X", a));
    EXPECT_EQ(a[TA::TA_DEVICE_ID], "9005028F");
    EXPECT_EQ(a[TA::TA_SUBSYSTEM_DEVICE_ID], "1E5A0A1E");
    TA::TransportAddress b{};
    // A non-PCI id is accepted with the ATAPI service and reports zero ids.
    EXPECT_TRUE(ParseHardwareId("IDE\\CHANNEL", "ATAPI", b));
    EXPECT_EQ(b[TA::TA_DEVICE_ID], "00000000");
    EXPECT_EQ(b[TA::TA_SUBSYSTEM_DEVICE_ID], "00000000");
    TA::TransportAddress c{};
    // A lower-case pci prefix is refused even with the atapi service, and so is a PCI id without
    // SUBSYS.
    EXPECT_FALSE(ParseHardwareId("pci\\VEN_9005&DEV_028F&SUBSYS_0A1E1E5A", "atapi", c));
    EXPECT_FALSE(ParseHardwareId("PCI\\VEN_9005&DEV_028F", "X", c));
}

TEST(StorageAdapterWalk, PassNumberOfTheFileVersion)
{
    // The word pass is matched in any case and rewritten as " Pass N"; pass 0, or no pass at all,
    // gives nothing. A 107-character version is refused, while 106 characters are still read.
    EXPECT_EQ(PassNumberSuffix("6.2.0 Pass 12"), " Pass 12");
    EXPECT_EQ(PassNumberSuffix("6.2.0 pass 3"), " Pass 3");
    EXPECT_EQ(PassNumberSuffix("6.2.0 Pass 0"), "");
    EXPECT_EQ(PassNumberSuffix("6.2.0.1004"), "");
    EXPECT_EQ(PassNumberSuffix(std::string(100, '1') + " Pass 4"), "");
    EXPECT_EQ(PassNumberSuffix(std::string(99, '1') + " Pass 4"), " Pass 4");
}

TEST(StorageAdapterWalk, DriverFileNameMustBeAPlainName)
{
    vela_test::ScopedSandbox sandbox;
    // A name with a path separator or a drive prefix, or an empty name, is not looked up and the
    // fallback version comes back; a plain name with no such file also gives the fallback.
    for (const char* name : {"..\\..\\evil.sys", "C:evil.sys", "a/b.sys", "", "sub\\x.sys"}) {
        EXPECT_EQ(DriverFileVersion(name, "1.0"), "1.0") << name;
    }
    EXPECT_EQ(DriverFileVersion("missing.sys", "1.0"), "1.0");
}

TEST(StorageAdapterWalk, IteratorPredicate)
{
    // Classify returns true in every case; only the type it writes differs. Both ids must be
    // exactly eight hex digits, so an empty id, nine characters or a G makes the adapter other.
    StorageAdapterIterator::IteratorDiscoveryPredicate predicate;
    const struct {
        const char* deviceId;
        const char* ssDeviceId;
        const char* service;
        EnStorageAdapterType expected;
    } cases[] = {
        {"12345678", "9ABCDEF0", "STORNVME", STORAGE_ADAPTER_NVME},
        {"00010000", "00000001", "LSI_SAS2", STORAGE_ADAPTER_CSMI_HBA},
        {"9005028F", "1E5A0A1E", "VELAPQI", STORAGE_ADAPTER_PQI},
        {"9005028F", "1E5A0A1E", "ZVSA3", STORAGE_ADAPTER_CISS},
        {"9005028F", "1E5A0A1E", "ARCHBA", STORAGE_ADAPTER_BAD_DRIVER},
        {"90050286", "90050800", "ARCHBA", STORAGE_ADAPTER_SIS},
        {"12345678", "9ABCDEF0", "ZVSA3", STORAGE_ADAPTER_OTHER},
        {"9005028F", "1E5A0A1E", "UNLISTED", STORAGE_ADAPTER_OTHER},
        {"", "1E5A0A1E", "VELAPQI", STORAGE_ADAPTER_OTHER},
        {"9005028F0", "1E5A0A1E", "VELAPQI", STORAGE_ADAPTER_OTHER},
        {"9005028F", "1E5A0A1G", "VELAPQI", STORAGE_ADAPTER_OTHER},
    };
    // NVMe and CSMI follow from the service alone, while ZVSA3 needs a known id. ARCHBA gives
    // BAD_DRIVER with the first id and SIS with the second.
    for (const auto& c : cases) {
        TA::TransportAddress a{};
        a[TA::TA_DEVICE_ID] = c.deviceId;
        a[TA::TA_SUBSYSTEM_DEVICE_ID] = c.ssDeviceId;
        a[TA::TA_DRIVER_SERVICE] = c.service;
        EnStorageAdapterType type = STORAGE_ADAPTER_UNUSED;
        EXPECT_TRUE(predicate.Classify(a, type));
        EXPECT_EQ(type, c.expected) << c.deviceId << " " << c.service;
    }
    // The PEZRA controller on the SIS driver when its discovery is refused.
    Operations::allowedControllerMaskType() = ATTR_VALUE_MASK_TYPE_ENABLED;
    TA::TransportAddress a{};
    a[TA::TA_DEVICE_ID] = "9005028F";
    a[TA::TA_SUBSYSTEM_DEVICE_ID] = "1E5A0A1E";
    a[TA::TA_DRIVER_SERVICE] = "ARCHBA";
    EnStorageAdapterType type = STORAGE_ADAPTER_UNUSED;
    EXPECT_TRUE(predicate.Classify(a, type));
    EXPECT_EQ(type, STORAGE_ADAPTER_OTHER);
}

TEST(StorageAdapterWalk, MemoReplaysTheFirstWalkWhileTheCacheIsOn)
{
    vela_test::ScopedSandbox sandbox;
    // With the read cache on, the first walk is memoized, and its controller gets a read-cache
    // state that is not enabled.
    Core::SysMod::SetReadCacheOn(true);
    const Walked first = iterate();
    ASSERT_EQ(first.lists[0].size(), 1u);
    const std::string controller = TA::FormatTransportAddress(first.lists[0][0]);
    EXPECT_TRUE(Core::SysMod::HasReadCacheState(controller));
    EXPECT_FALSE(Core::SysMod::IsReadCacheEnabled(controller));

    // A changed machine is not walked again; off and on again keeps the memo
    // but discards the states.
    sim::Machine::Use(personalities());
    EXPECT_EQ(iterate().lists[0].size(), 1u);
    Core::SysMod::SetReadCacheOn(false);
    Core::SysMod::SetReadCacheOn(true);
    EXPECT_FALSE(Core::SysMod::HasReadCacheState(controller));
    EXPECT_EQ(iterate().lists[0].size(), 1u);
    Core::SysMod::SetReadCacheOn(false);
    // With the cache off the walk runs again on the changed machine: the default controller plus
    // A1 to A4 make five.
    EXPECT_EQ(iterate().lists[0].size(), 5u);
}

} // namespace
