// Devices behind a controller and the maps over them: the report entry rule,
// the default machine's controller and host bus adapter, placeholder and
// synthesised addresses, rediscovery, number collisions, the memos, CRC-32.
#include "storage_library/common/stringUtils.h"
#include "storage_library/sysmod/deviceDiscovery.h"
#include "storage_library/sysmod/deviceMaps.h"
#include "storage_library/sysmod/readCache.h"
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "sim/machine.h"
#include "sim/storage/reply_source.h"
#include "sim/storage/storage_machine.h"
#include "tests/fixtures/scopedSandbox.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace TA = Core::SysMod;

// Parses a formatted address into its fields; the parse result is not checked, so the caller sees
// whatever ParseTransportAddress left in the value-initialised fields.
TA::TransportAddress fieldsOf(const std::string& address)
{
    TA::TransportAddress fields;
    TA::ParseTransportAddress(address, fields);
    return fields;
}

// Each row fills one 24-byte report entry and gives the expected classification. For example, LUN
// bytes 6 and 7 of 5 and 0x41 give number 5, while 5 and 0x42 give 261, which is 5 + 256. Type 3,
// and LUN byte 3 values 0x01 and 0x20, are expected not to be listed, while 0xC0 is. Type 9 is
// expected to be named a physical drive with code 0.
TEST(DeviceDiscovery, PhysicalReportEntries)
{
    const struct {
        unsigned char lun3, lun6, lun7, type, flags;
        bool listed;
        const char* name;
        unsigned short code, number;
    } cases[] = {
        {0, 5, 0x41, 2, 0, true, "PHYSICAL_DRIVE", 0, 5},
        {0, 5, 0x42, 2, 0, true, "PHYSICAL_DRIVE", 0, 261},
        {0, 1, 0x41, 1, 1, true, "TAPE_DRIVE", 1, 1},
        {0, 1, 0x41, 9, 0, true, "PHYSICAL_DRIVE", 0, 1},
        {0, 2, 0x41, 5, 0, true, "EXPANDER", 5, 2},
        {0, 3, 0x41, 6, 0, true, "SEP", 6, 3},
        {0x01, 5, 0x41, 2, 0, false, "", 0, 0},
        {0x20, 5, 0x41, 2, 0, false, "", 0, 0},
        {0xC0, 5, 0x41, 2, 0, true, "PHYSICAL_DRIVE", 0, 5},
        {0, 5, 0x41, 3, 0, false, "", 0, 0},
        {0x3F, 9, 0, 7, 0, true, "EXTERNAL_ARRAY_CONTROLLER", 7, 4},
    };
    for (const auto& c : cases) {
        // Only bytes 0, 3, 6, 7, 16 and 17 are set per row; every other byte stays zero, so each
        // row differs from the others only in the fields it lists.
        unsigned char entry[24] = {};
        entry[0] = 4;
        entry[3] = c.lun3;
        entry[6] = c.lun6;
        entry[7] = c.lun7;
        entry[16] = c.type;
        entry[17] = c.flags;
        const char* name = "";
        unsigned short code = 0;
        unsigned short number = 0;
        // ASSERT stops the test at the first wrong verdict, and the streamed LUN byte 3 and type
        // identify the failing row.
        ASSERT_EQ(TA::ClassifyCISSPhysicalEntry(entry, name, code, number), c.listed) << int(c.lun3) << int(c.type);
        // An entry that is not listed has no name, code or number to check, so its outputs are
        // left unexamined.
        if (!c.listed) continue;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(number, c.number);
    }
}

// Takes the first controller the iterator collected, or an empty string when it found none, so
// callers must check for empty.
std::string defaultController()
{
    StorageAdapterIterator iterator;
    return iterator.arrayControllers.empty() ? std::string() : *iterator.arrayControllers.begin();
}

TEST(DeviceDiscovery, DefaultMachineControllerReportsItsDevices)
{
    vela_test::ScopedSandbox sandbox;
    const std::string controller = defaultController();
    ASSERT_FALSE(controller.empty());
    TA::DeviceTypeAddressMap devices;
    // A stale group under code 42 shows that discovery replaces the map's content rather than
    // merging into it.
    devices[42].push_back("stale");
    const unsigned int count = TA::DiscoverUnmaskedPhysicalDevices(controller, devices);
    EXPECT_FALSE(devices.contains(42));
    // Each discovered device must carry the controller's instance id and node path and name the
    // controller's own id as its parent. Its own id must be "CISS:" followed by sixteen
    // characters.
    const TA::TransportAddress ctrl = fieldsOf(controller);
    unsigned int seen = 0;
    for (auto g = devices.begin(); g != devices.end(); ++g) {
        for (auto a = g->second.begin(); a != g->second.end(); ++a, ++seen) {
            const TA::TransportAddress d = fieldsOf(*a);
            EXPECT_EQ(d[TA::TA_INSTANCE_ID], ctrl[TA::TA_INSTANCE_ID]);
            EXPECT_EQ(d[TA::TA_NODE_PATH], ctrl[TA::TA_NODE_PATH]);
            EXPECT_EQ(d[TA::TA_PARENT_ID], ctrl[TA::TA_OWN_ID]);
            EXPECT_EQ(d[TA::TA_OWN_ID].substr(0, 5), "CISS:");
            EXPECT_EQ(d[TA::TA_OWN_ID].size(), 5u + 16u);
        }
    }
    // The returned count must equal the number of addresses across all groups.
    EXPECT_EQ(seen, count);

    Common::list<std::string> external;
    TA::LogicalDriveAddressMap local;
    const unsigned int entries = TA::DiscoverLogicalDevices(controller, external, local);
    // The entry count covers both lists: external addresses plus local logical drives.
    EXPECT_EQ(entries, external.size() + local.size());
    for (auto it = local.begin(); it != local.end(); ++it) {
        const TA::TransportAddress d = fieldsOf(it->second);
        EXPECT_EQ(d[TA::TA_DEVICE_TYPE], "LOCAL_LOGICAL_DEVICE");
        // A local logical device's world wide id is expected to be 32 characters long.
        EXPECT_EQ(d[TA::TA_WORLD_WIDE_ID].size(), 32u);
    }
}

// The built-in controller's report (five drives, a SEP and an expander):
// every entry is named by its own type, number and LUN address.
TEST(DeviceDiscovery, EveryReportEntryIsNamedByItsOwnTypeAndNumber)
{
    vela_test::ScopedSandbox sandbox;
    TA::DeviceTypeAddressMap devices;
    TA::DiscoverUnmaskedPhysicalDevices(defaultController(), devices);
    // Collects the device types per group code in walk order, so the comparison below checks both
    // the grouping and the count of each type.
    std::map<unsigned short, std::vector<std::string>> types;
    std::set<std::string> ownIds;
    std::set<std::string> driveNumbers;
    for (auto g = devices.begin(); g != devices.end(); ++g) {
        for (auto a = g->second.begin(); a != g->second.end(); ++a) {
            const TA::TransportAddress d = fieldsOf(*a);
            types[g->first].push_back(d[TA::TA_DEVICE_TYPE]);
            // insert reports false for a duplicate, so any own id shared by two entries fails here
            // and is printed.
            EXPECT_TRUE(ownIds.insert(d[TA::TA_OWN_ID]).second) << d[TA::TA_OWN_ID];
            // Device numbers are collected only from the drive group, whose code is 0.
            if (g->first == 0) driveNumbers.insert(d[TA::TA_DEVICE_INDEX]);
        }
    }
    const std::string drive = "PHYSICAL_DRIVE";
    EXPECT_EQ(types, (std::map<unsigned short, std::vector<std::string>>{
                         {0, {drive, drive, drive, drive, drive}}, {5, {"EXPANDER"}}, {6, {"SEP"}}}));
    EXPECT_EQ(driveNumbers, (std::set<std::string>{"0", "1", "2", "3", "4"}));
}

// A controller whose report-LUNs header claims a list of almost 4 GiB: the
// discovery asks for no more than 65,536 entries (device numbers are 16-bit)
// and still lists what the full reply holds.
class HugeLunListHeader : public sim::storage::ReplySource {
public:
    void Scsi(const std::string&, sim::storage::ScsiExchange& x) override
    {
        // Only CDBs of at least ten bytes with one of these three opcodes are observed; every
        // other exchange passes through untouched.
        const uint8_t opcode = x.cdb.size() >= 10 ? x.cdb.U8(0) : 0;
        if (opcode != 0xC2 && opcode != 0xC3 && opcode != 0xC4) return;
        // Bytes 6 to 9 of the CDB, read big-endian, are the length the caller asked for; the
        // largest one seen is kept.
        const uint32_t asked = x.cdb.Be32(6);
        largestAsk = std::max(largestAsk, asked);
        // When only the 8-byte header is asked for, the first big-endian word of the reply is
        // overwritten with 0xFF000000, which is 4,278,190,080 bytes, as the list length.
        if (asked == 8 && x.data.size() >= 4) x.data.SetBe32(0, 0xFF000000u);
    }
    void Ata(const std::string&, sim::storage::AtaExchange&) override {}
    void IoControl(const std::string&, uint32_t, sim::wire::Bytes, uint32_t, sim::storage::IoResult&) override
    {
    }
    // Starts at zero, so after a run it holds the largest length any matching command asked for.
    uint32_t largestAsk = 0;
};

TEST(DeviceDiscovery, AReportedListLengthBeyondEveryDeviceNumberIsNotAllocated)
{
    vela_test::ScopedSandbox sandbox;
    const std::string controller = defaultController();
    ASSERT_FALSE(controller.empty());
    TA::DeviceTypeAddressMap expected;
    // The count from the unaltered replies is the reference the run under the huge header must
    // match.
    const unsigned int honest = TA::DiscoverUnmaskedPhysicalDevices(controller, expected);
    ASSERT_GT(honest, 0u);

    HugeLunListHeader source;
    // The source is cleared again before any expectation runs, so the machine never keeps a
    // pointer to this local object once the test returns.
    sim::Machine::Current().Storage().SetReplySource(&source);
    TA::DeviceTypeAddressMap devices;
    const unsigned int count = TA::DiscoverUnmaskedPhysicalDevices(controller, devices);
    Common::list<std::string> external;
    TA::LogicalDriveAddressMap local;
    TA::DiscoverLogicalDevices(controller, external, local);
    sim::Machine::Current().Storage().SetReplySource(nullptr);
    // Above 8 means a second, longer request followed the header request. The cap is 0x10000
    // entries of 24 bytes plus the 8-byte header: 65,536 × 24 + 8 = 1,572,872 bytes.
    EXPECT_GT(source.largestAsk, 8u);
    EXPECT_LE(source.largestAsk, 0x10000u * 24u + 8u);
    EXPECT_EQ(count, honest);
}

TEST(DeviceDiscovery, PlaceholderAndSynthesisedAddresses)
{
    TA::TransportAddress ctrl{};
    ctrl[TA::TA_INSTANCE_ID] = "PCI\\X";
    ctrl[TA::TA_NODE_PATH] = "\\\\?\\x";
    ctrl[TA::TA_PROTOCOL] = "4";
    ctrl[TA::TA_OWN_ID] = "CISS:0000000000000000";
    ctrl[TA::TA_DEVICE_TYPE] = "ARRAY_CONTROLLER";
    // A hand-built controller address; no machine or sandbox is involved, so only the formatting
    // and the address rules are exercised.
    const std::string controller = TA::FormatTransportAddress(ctrl);

    Common::list<std::string> out;
    // Number 12 yields a placeholder with protocol "9", a bare "CISS:" own id and device index
    // "12".
    ASSERT_TRUE(TA::AddControllerChildAddress(controller, 12, out));
    const TA::TransportAddress placeholder = fieldsOf(*out.begin());
    EXPECT_EQ(placeholder[TA::TA_PROTOCOL], "9");
    EXPECT_EQ(placeholder[TA::TA_OWN_ID], "CISS:");
    EXPECT_EQ(placeholder[TA::TA_DEVICE_INDEX], "12");
    TA::TransportAddress hba = ctrl;
    hba[TA::TA_DEVICE_TYPE] = "CSMI_HBA";
    // For a CSMI host bus adapter the call returns false and appends nothing; the size check
    // confirms the list still holds only the first placeholder.
    EXPECT_FALSE(TA::AddControllerChildAddress(TA::FormatTransportAddress(hba), 12, out));
    EXPECT_EQ(out.size(), 1u);

    TA::LogicalDriveAddressMap local;
    // The synthesised drive is keyed by its number, keeps the controller's protocol "4" and names
    // the controller's own id as its parent.
    TA::AddBMICLogicalDriveAddress(controller, 3, local);
    const TA::TransportAddress drive = fieldsOf(local[3]);
    EXPECT_EQ(drive[TA::TA_OWN_ID], "BMIC:3");
    EXPECT_EQ(drive[TA::TA_DEVICE_TYPE], "LOCAL_LOGICAL_DRIVE");
    EXPECT_EQ(drive[TA::TA_DEVICE_INDEX], "3");
    EXPECT_EQ(drive[TA::TA_PROTOCOL], "4");
    EXPECT_EQ(drive[TA::TA_PARENT_ID], ctrl[TA::TA_OWN_ID]);
    EXPECT_EQ(drive[TA::TA_INSTANCE_ID], ctrl[TA::TA_INSTANCE_ID]);
    EXPECT_EQ(drive[TA::TA_NODE_PATH], ctrl[TA::TA_NODE_PATH]);
}

// A controller whose node does not open: its maps start empty.
std::string absentController()
{
    // Identical to the controller above apart from its instance id and node path.
    TA::TransportAddress ctrl{};
    ctrl[TA::TA_INSTANCE_ID] = "PCI\\ABSENT";
    ctrl[TA::TA_NODE_PATH] = "\\\\?\\absent";
    ctrl[TA::TA_PROTOCOL] = "4";
    ctrl[TA::TA_OWN_ID] = "CISS:0000000000000000";
    ctrl[TA::TA_DEVICE_TYPE] = "ARRAY_CONTROLLER";
    return TA::FormatTransportAddress(ctrl);
}

// Sets only the own id and device index; every other field stays empty.
std::string drive(const std::string& ownId, unsigned short number)
{
    TA::TransportAddress d{};
    d[TA::TA_OWN_ID] = ownId;
    d[TA::TA_DEVICE_INDEX] = std::to_string(number);
    return TA::FormatTransportAddress(d);
}

// Builds one group, pairing a type code with its addresses in the order given.
Common::pair<unsigned short, Common::list<std::string>> group(unsigned short code, std::initializer_list<std::string> a)
{
    Common::list<std::string> list;
    for (const std::string& text : a) list.push_back(text);
    return Common::pair<unsigned short, Common::list<std::string>>(code, list);
}

TEST(DeviceMaps, GroupsNumbersRediscoveryAndSynthesisedLogicalDrives)
{
    vela_test::ScopedSandbox sandbox;
    const std::string controller = absentController();
    TA::PhysicalDeviceMap map(controller);
    map.insert(group(6, {drive("CISS:SEP", 4)}));
    map.insert(group(0, {drive("CISS:D3", 3), drive("CISS:D4", 4)}));
    // An absent code counts 0 and creates nothing; begin then equals end.
    EXPECT_EQ(map.count(7), 0u);
    // Two absent codes give equal results, so a missing code yields one common position rather
    // than a new group.
    EXPECT_TRUE(map.findPair(7) == map.findPair(200));
    EXPECT_TRUE(map.begin(7) == map.end(7));
    EXPECT_EQ(map.count(0), 2u);

    // Walk in code order; a number in two groups answers the higher code's.
    std::vector<std::string> all;
    for (auto it = map.allBegin(); it != map.allEnd(); ++it) all.push_back(fieldsOf(*it)[TA::TA_OWN_ID]);
    EXPECT_EQ(all, (std::vector<std::string>{"CISS:D3", "CISS:D4", "CISS:SEP"}));
    // Number 4 sits in group 6 (the SEP) and in group 0 (drive D4); the lookup answers the SEP,
    // from the higher code.
    EXPECT_EQ(fieldsOf(map.findAddress(4))[TA::TA_OWN_ID], "CISS:SEP");
    EXPECT_EQ(fieldsOf(map.findAddress(3))[TA::TA_OWN_ID], "CISS:D3");
    EXPECT_EQ(map.findAddress(999), "");

    // Rediscovery adds the placeholder of a missing number to the walk.
    const std::string added = map.findAddressRediscover(controller, 999, 0);
    EXPECT_EQ(fieldsOf(added)[TA::TA_PROTOCOL], "9");
    bool walked = false;
    for (auto it = map.allBegin(); it != map.allEnd(); ++it) walked = walked || *it == added;
    EXPECT_TRUE(walked);
    EXPECT_EQ(map.count(0), 3u);

    TA::LogicalDeviceMap logical(controller);
    // The logical map starts empty, so finding 77 synthesises a BMIC drive for it. The repeated
    // find must return the same entry, not add a second one.
    const auto entry = logical.find(77);
    EXPECT_EQ(fieldsOf(entry->second)[TA::TA_OWN_ID], "BMIC:77");
    EXPECT_TRUE(logical.find(77) == entry);
    EXPECT_TRUE(logical.external().empty());
}

TEST(DeviceMaps, DiscoveriesReplaceTheCallersContent)
{
    vela_test::ScopedSandbox sandbox;
    // The read cache is switched on and made the default for the controller. Two rounds then check
    // that each fetch drops the stale entries, the first and the repeated one alike.
    TA::SetReadCacheOn(true);
    TA::SetReadCacheDefault(true);
    const std::string controller = defaultController();
    ASSERT_TRUE(TA::IsReadCacheEnabled(controller));
    for (int round = 0; round < 2; ++round) {
        TA::DeviceTypeAddressMap devices;
        devices[42].push_back("stale");
        TA::GetUnmaskedPhysicalDevices(controller, devices);
        EXPECT_FALSE(devices.contains(42));
        Common::list<std::string> external;
        external.push_back("stale");
        TA::LogicalDriveAddressMap local;
        local[9] = "stale";
        TA::GetLogicalDevices(controller, external, local);
        for (auto it = external.begin(); it != external.end(); ++it) EXPECT_NE(*it, "stale");
        // The contains check comes first, so local[9] is evaluated only when key 9 already exists
        // and never inserts it.
        EXPECT_FALSE(local.contains(9) && local[9] == "stale");
    }
}

TEST(DeviceMaps, Crc32IsZlibs)
{
    // 0x352441C2 is the standard CRC-32 of "abc". With null data and seed 0 the result is 0, as
    // zlib returns.
    EXPECT_EQ(Core::crc32(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(Core::crc32(0, nullptr, 3), 0u);
    const char text[] = "controller identity";
    // Chaining the first 5 bytes into the remaining 14 (sizeof minus the terminator and those 5)
    // must equal one zlib pass over all 19 characters.
    EXPECT_EQ(Core::crc32(Core::crc32(0, text, 5), text + 5, sizeof(text) - 6),
              ::crc32(0, reinterpret_cast<const Bytef*>(text), sizeof(text) - 1));
}

} // namespace
