// Array discovery against the simulated controller through re-enumeration:
// how logical drives group into arrays, what each array's maps hold, which
// logical drives are left out, arrays kept without logical drives, the
// extended drive maps of a controller above 128 drives, failures, and that
// discovery never writes the controller's configuration.
#include "attachedDiscoveryMachine.h"

#include "storage_library/operations/discoverArray.h"
#include "storage_library/schema/array.h"

#include <algorithm>
#include <set>

namespace attached_test {
namespace {

using Operations::_ArrayInfo;
using Operations::ArrayInfoList;
using Operations::DiscoverArray;

// dynamic_cast to a reference throws std::bad_cast when the child is not an Array, failing the
// test rather than using a wrong type.
Schema::Array& AsArray(const DevicePtr& device)
{
    return dynamic_cast<Schema::Array&>(*device);
}

// Takes the list by value and returns it sorted by array number, leaving the caller's order alone.
std::vector<DevicePtr> ByNumber(std::vector<DevicePtr> arrays)
{
    std::sort(arrays.begin(), arrays.end(), [](const DevicePtr& a, const DevicePtr& b) {
        return AsArray(a).GetArrayNumber() < AsArray(b).GetArrayNumber();
    });
    return arrays;
}

// Logical drive numbers in the order the array's list holds them.
std::vector<uint16_t> ListedNumbers(Schema::Array& array)
{
    std::vector<uint16_t> out;
    const auto& list = array.GetLogicalDriveList();
    for (auto it = list.begin(); it != list.end(); ++it) out.push_back(it->number);
    return out;
}

// Builds one simulated logical drive as JSON: extra keys come from more, then id, members and a
// fixed RAID level 1 are set over them.
nlohmann::json LogicalDrive(const std::string& id, std::vector<std::string> members, nlohmann::json more = {})
{
    nlohmann::json ld = more.is_null() ? nlohmann::json::object() : more;
    ld["id"] = id;
    ld["raid"] = "1";
    ld["members"] = members;
    return ld;
}

using ArrayDiscovery = AttachedDiscoveryMachine;

TEST_F(ArrayDiscovery, BuiltInControllerHasOneArrayPerMirror)
{
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    // The default controller holds two mirrors, on drives {0,1} and {2,3}, each its own array.
    ASSERT_EQ(arrays.size(), 2u);
    const std::vector<std::set<uint64_t>> data = {{0, 1}, {2, 3}};
    for (size_t i = 0; i < arrays.size(); ++i) {
        Schema::Array& array = AsArray(arrays[i]);
        EXPECT_EQ(arrays[i]->getAttributeString(ATTR_NAME_ARRAY_NUMBER), std::to_string(i));
        EXPECT_EQ(arrays[i]->getAttributeString(ATTR_NAME_SPARE_REBUILD_MODE),
                  ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED);
        EXPECT_EQ(Bits(array.GetDataDriveMap()), data[i]);
        EXPECT_EQ(Bits(array.GetLogicalDriveMap()), (std::set<uint64_t>{i}));
        EXPECT_EQ(ListedNumbers(array), (std::vector<uint16_t>{static_cast<uint16_t>(i)}));
        // An array's unique ID is the controller's with ",A:" and the array number appended, for
        // example ",A:1" for the second.
        EXPECT_EQ(arrays[i]->GetUniqueId(), controller->GetUniqueId() + ",A:" + std::to_string(i));
    }
    // The logical drives' addresses come from the controller's logical report.
    EXPECT_NE(AsArray(arrays[0]).GetLogicalDriveList().begin()->address.find("CISS:"), std::string::npos);
}

TEST_F(ArrayDiscovery, ALogicalDriveJoinsTheFirstArrayItSharesADataDriveWith)
{
    // A on {0,1}, B on {2,3}, C on {1,2}: C joins A's array only; D shares
    // both of A's drives.
    UseController({{"logical_drives",
                    {LogicalDrive("ctrl0.ld0", {"ctrl0.d0", "ctrl0.d1"}),
                     LogicalDrive("ctrl0.ld1", {"ctrl0.d2", "ctrl0.d3"}),
                     LogicalDrive("ctrl0.ld2", {"ctrl0.d1", "ctrl0.d2"}),
                     LogicalDrive("ctrl0.ld3", {"ctrl0.d0", "ctrl0.d1"})}}});
    const auto arrays = Children(Controller(Enumerate()), ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    // ld2 shares drive 1 with the first array and drive 2 with the second, yet joins only the
    // first, whose data drives become {0,1,2}. ld3 joins it too, giving logical drives 0, 2 and 3.
    EXPECT_EQ(Bits(AsArray(arrays[0]).GetLogicalDriveMap()), (std::set<uint64_t>{0, 2, 3}));
    EXPECT_EQ(Bits(AsArray(arrays[0]).GetDataDriveMap()), (std::set<uint64_t>{0, 1, 2}));
    EXPECT_EQ(ListedNumbers(AsArray(arrays[0])), (std::vector<uint16_t>{0, 2, 3}));
    EXPECT_EQ(Bits(AsArray(arrays[1]).GetLogicalDriveMap()), (std::set<uint64_t>{1}));
    // The second array keeps {2,3}, so drive 2 is a data drive of both arrays.
    EXPECT_EQ(Bits(AsArray(arrays[1]).GetDataDriveMap()), (std::set<uint64_t>{2, 3}));
}

TEST_F(ArrayDiscovery, SparesActiveSparesFailedAndTransientDataDrives)
{
    // d4 is a roaming (active) spare of ld0; ld1 lost d1 and was built on
    // {d2, d3, d4} before: d3 is transient, d4 (a spare) and d2 (a data
    // drive) are not.
    UseController({{"logical_drives",
                    {LogicalDrive("ctrl0.ld0", {"ctrl0.d0", "ctrl0.d1"},
                                  {{"spares", {"ctrl0.d4"}},
                                   {"active_spares", {"ctrl0.d4"}},
                                   {"failed", {"ctrl0.d1"}},
                                   {"roaming_spares", true},
                                   {"io_bypass", true}}),
                     LogicalDrive("ctrl0.ld1", {"ctrl0.d2"},
                                  {{"original_members", {"ctrl0.d2", "ctrl0.d3", "ctrl0.d4"}}})}}});
    const DevicePtr controller = Controller(Enumerate());
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    Schema::Array& first = AsArray(arrays[0]);
    // d4, listed as both spare and active spare, appears in the spare map; failed d1 is in the
    // failed map and is not counted as transient.
    EXPECT_EQ(Bits(first.GetSpareDriveMap()), (std::set<uint64_t>{4}));
    EXPECT_EQ(Bits(first.GetFailedDriveMap()), (std::set<uint64_t>{1}));
    EXPECT_TRUE(Bits(first.GetTransientDataDriveMap()).empty());
    // roaming_spares on ld0 makes its array roaming; ld1 without it stays dedicated.
    EXPECT_EQ(arrays[0]->getAttributeString(ATTR_NAME_SPARE_REBUILD_MODE), ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING);
    // IO bypass shows as enabled only when the controller reports support, so the expected value
    // follows that controller attribute.
    const bool bypass = controller->attributeEquals(ATTR_NAME_IO_BYPASS_SUPPORTED, "ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE");
    EXPECT_EQ(first.IsIoBypassEnabled(), bypass ? 1 : 0);
    Schema::Array& second = AsArray(arrays[1]);
    EXPECT_EQ(Bits(second.GetTransientDataDriveMap()), (std::set<uint64_t>{3}));
    EXPECT_EQ(arrays[1]->getAttributeString(ATTR_NAME_SPARE_REBUILD_MODE), ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED);
}

TEST_F(ArrayDiscovery, RapidParityInitializationWithoutTheCapabilitySkipsTheLogicalDriveAndWritesNothing)
{
    for (const int status : {18, 19}) {
        // SetUp runs again for each status, so both start from the default controller.
        SetUp();
        UseController({{"logical_drives", {LogicalDrive("ctrl0.ld1", {"ctrl0.d2", "ctrl0.d3"}, {{"status", status}})}}});
        const DevicePtr root = Enumerate();
        // The second enumeration takes the re-enumeration path; the checks run after it, on the
        // controller found by the first.
        Enumerate();
        const DevicePtr controller = Controller(root);
        // Precondition: the simulated controller does not advertise the capability, so a logical
        // drive with either status must be skipped.
        ASSERT_FALSE(controller->attributeEquals(ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED,
                                                 ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE));
        const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
        ASSERT_EQ(arrays.size(), 1u) << status;
        EXPECT_EQ(Bits(AsArray(arrays[0]).GetLogicalDriveMap()), (std::set<uint64_t>{0}));
        // The walk goes on past the skipped drive to the controller's limit.
        int highest = -1;
        // Each recorded 0x26 command whose byte 6 is 0x50 carries an index in byte 1 (low) and
        // byte 9 (high); the highest seen must be 63.
        for (const auto& cdb : Bmic(0x26)) {
            if (cdb[6] == 0x50) highest = std::max(highest, cdb[1] | (cdb[9] << 8));
        }
        EXPECT_EQ(highest, 63);
        // No 0x27 command may have been sent.
        EXPECT_TRUE(Bmic(0x27).empty()) << "discovery wrote to the controller";
    }
}

TEST_F(ArrayDiscovery, AnArrayWithoutLogicalDrivesIsKeptBehindTheOthers)
{
    const DevicePtr controller = Controller(Enumerate());
    auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    // The first array's last logical drive went away.
    AsArray(arrays[0]).GetLogicalDriveMap().clear();
    // The new configuration holds only ld0, with a status that gets it skipped as in the test
    // above, so no logical drive lands on drives 0 and 1.
    UseController({{"logical_drives", {LogicalDrive("ctrl0.ld0", {"ctrl0.d0", "ctrl0.d1"}, {{"status", 18}})}}});
    Enumerate();
    // Sorting by array number keeps the checks independent of child order.
    arrays = ByNumber(Children(controller, ATTR_VALUE_TYPE_ARRAY));
    ASSERT_EQ(arrays.size(), 2u);
    // The array with a logical drive comes first; the kept one keeps its drives.
    EXPECT_EQ(Bits(AsArray(arrays[0]).GetDataDriveMap()), (std::set<uint64_t>{2, 3}));
    EXPECT_EQ(arrays[0]->getAttributeString(ATTR_NAME_ARRAY_NUMBER), "0");
    Schema::Array& kept = AsArray(arrays[1]);
    EXPECT_EQ(arrays[1]->getAttributeString(ATTR_NAME_ARRAY_NUMBER), "1");
    // The kept array keeps data drives {0,1} but has an empty logical drive map and list.
    EXPECT_EQ(Bits(kept.GetDataDriveMap()), (std::set<uint64_t>{0, 1}));
    EXPECT_TRUE(Bits(kept.GetLogicalDriveMap()).empty());
    EXPECT_TRUE(kept.GetLogicalDriveList().empty());
}

TEST_F(ArrayDiscovery, AboveOneHundredTwentyEightDrivesTheExtendedMapsAreReadAfterALengthProbe)
{
    // Up to 256 drives, with one drive numbered 200, so the maps need 256 bits.
    UseController({{"info", {{"max_physical_drives", 256}}},
                   {"drives", {{{"id", "ctrl0.d200"}, {"model", "TOVRIN600SAS"}, {"number", 200}}}},
                   {"logical_drives",
                    {LogicalDrive("ctrl0.ld1", {"ctrl0.d2", "ctrl0.d200"},
                                  {{"spares", {"ctrl0.d3"}}, {"original_members", {"ctrl0.d2", "ctrl0.d3"}}})}}});
    const DevicePtr controller = Controller(Enumerate());
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    Schema::Array& second = AsArray(arrays[1]);
    // 256 drives at one bit each make 32 bytes.
    EXPECT_EQ(second.GetDataDriveMap().length(), 32u);
    EXPECT_EQ(Bits(second.GetDataDriveMap()), (std::set<uint64_t>{2, 200}));
    // d3 left the members but is a spare, so it is not transient.
    EXPECT_EQ(Bits(second.GetSpareDriveMap()), (std::set<uint64_t>{3}));
    EXPECT_TRUE(Bits(second.GetTransientDataDriveMap()).empty());
    // Each opcode's first command probes the length, then reads again.
    std::vector<std::vector<uint8_t>> config;
    for (const auto& cdb : Bmic(0x26)) {
        // Only the 0x26 commands whose byte 6 is 0x50 are kept.
        if (cdb[6] == 0x50) config.push_back(cdb);
    }
    ASSERT_GE(config.size(), 2u);
    // The first two carry the same byte 1, so the second repeats the first read.
    EXPECT_EQ(config[0][1], config[1][1]);
    EXPECT_EQ((config[0][7] << 8) | config[0][8], 1024);
    // Bytes 7 and 8 hold a big-endian length: 1024 for the probe, then 1088, which adds two
    // 32-byte maps.
    EXPECT_EQ((config[1][7] << 8) | config[1][8], 1024 + 2 * 32);
}

TEST_F(ArrayDiscovery, AFailedLogicalDriveCommandPublishesNoArray)
{
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_EQ(Children(controller, ATTR_VALUE_TYPE_ARRAY).size(), 2u);
    // Injects error 1117 on controller ctrl0's 0x12 command.
    Use({{"faults", {{{"device", "ctrl0"}, {"bmic", 0x12}, {"error", 1117}, {"count", 0}}}}});
    Enumerate();
    // The failed command leaves no arrays, including the ones the first enumeration published.
    EXPECT_TRUE(Children(controller, ATTR_VALUE_TYPE_ARRAY).empty());
}

TEST(ArrayInfoMerge, FirstSharedDataDriveDecidesAndNoMergeLeavesTheArray)
{
    ArrayInfoList arrays;
    // Builds one array record from its data drives, a single logical drive, a rebuild mode and a
    // bypass flag.
    auto record = [](std::set<uint16_t> data, uint16_t logical, uint32_t mode, uint8_t bypass) {
        _ArrayInfo info;
        for (const uint16_t d : data) info.dataDrives.set(d);
        info.logicalDrives.set(logical);
        info.spareRebuildMode = mode;
        info.ioBypass = bypass;
        return info;
    };
    // With no drive shared, each call appends a new record and returns it.
    const auto a = DiscoverArray::mergeArrayInfo(arrays, record({0, 1}, 0, 0, 1), false);
    const auto b = DiscoverArray::mergeArrayInfo(arrays, record({2, 3}, 1, 0, 1), false);
    // {1,2} shares drive 1 with a first and merges there. Data and logical drives are joined, and
    // the rebuild mode and bypass take the new record's values.
    EXPECT_TRUE(DiscoverArray::mergeArrayInfo(arrays, record({1, 2}, 2, 1, 0), false) == a);
    EXPECT_EQ(arrays.size(), 2u);
    EXPECT_EQ(Bits(a->dataDrives), (std::set<uint64_t>{0, 1, 2}));
    EXPECT_EQ(Bits(a->logicalDrives), (std::set<uint64_t>{0, 2}));
    EXPECT_EQ(a->spareRebuildMode, 1u);
    EXPECT_EQ(a->ioBypass, 0);
    EXPECT_EQ(Bits(b->dataDrives), (std::set<uint64_t>{2, 3}));
    // A kept array whose drives now belong to another changes nothing.
    EXPECT_TRUE(DiscoverArray::mergeArrayInfo(arrays, record({3, 9}, 5, 1, 0), true) == b);
    EXPECT_EQ(Bits(b->logicalDrives), (std::set<uint64_t>{1}));
    EXPECT_EQ(b->spareRebuildMode, 0u);
    // A record that shares no drive is appended even with the last argument true, making three.
    DiscoverArray::mergeArrayInfo(arrays, record({7}, 6, 0, 0), true);
    EXPECT_EQ(arrays.size(), 3u);
}

} // namespace
} // namespace attached_test
