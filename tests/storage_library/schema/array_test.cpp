// Arrays: identity across drive changes, rediscovery, and the SSD-caching
// size read from each controller's own values.
#include "storage_library/core/deviceComposite.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/server.h"
#include "storage_library/schema/ssdCaching.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Every map built here is sized with DriveMap(16) before the listed bits are set, so tests compare
// maps of one size.
PhysicalDriveMap drives(std::initializer_list<uint64_t> bits)
{
    PhysicalDriveMap map{DriveMap(16)};
    for (uint64_t bit : bits) {
        map.set(bit);
    }
    return map;
}

// Assigns DriveMap(4) over a default-built map, then sets the listed bits.
LogicalDriveMap logicalDrives(std::initializer_list<uint64_t> bits)
{
    LogicalDriveMap map;
    map = DriveMap(4);
    for (uint64_t bit : bits) {
        map.set(bit);
    }
    return map;
}

// Only the number, logical map, data map and spare mode vary. Every other drive map is empty, the
// logical drive list is empty and the last value is 0.
Schema::Array* newArray(uint16_t number, const LogicalDriveMap& logical, const PhysicalDriveMap& data,
                        uint32_t spareMode = 0)
{
    PhysicalDriveMap none = drives({});
    return new Schema::Array(number, logical, data, none, none, none, none, Schema::Array::LogicalDriveList(),
                             spareMode, 0);
}

// In these cases arrays are equal when their data drive maps match, or when their logical drive
// maps match and the data maps share at least one drive. "all differ" shares drive 2 but not the
// logical map, so sharing alone is not enough. "both empty" is equal because two empty data maps
// match.
TEST(SchemaArray, IdentityFollowsDataDrivesOrLogicalDrivesWithADriveInCommon)
{
    struct Case {
        const char* name;
        LogicalDriveMap firstLogical;
        PhysicalDriveMap firstData;
        LogicalDriveMap secondLogical;
        PhysicalDriveMap secondData;
        bool equal;
    };
    const Case cases[] = {
        {"same data drives", logicalDrives({0}), drives({1, 2}), logicalDrives({1}), drives({1, 2}), true},
        {"same logical drives, one drive shared", logicalDrives({0}), drives({1, 2}), logicalDrives({0}),
         drives({2, 3}), true},
        {"same logical drives, none shared", logicalDrives({0}), drives({1, 2}), logicalDrives({0}), drives({3}),
         false},
        {"all differ", logicalDrives({0}), drives({1, 2}), logicalDrives({1}), drives({2, 3}), false},
        {"both empty", logicalDrives({0}), drives({}), logicalDrives({1}), drives({}), true},
    };
    for (const Case& c : cases) {
        DevicePtr first(newArray(0, c.firstLogical, c.firstData));
        DevicePtr second(newArray(1, c.secondLogical, c.secondData));
        EXPECT_EQ(first->Equals(*second), c.equal) << c.name;
    }
    DevicePtr array(newArray(0, logicalDrives({0}), drives({1})));
    // An array never equals a device of another class, here a controller.
    EXPECT_FALSE(array->Equals(Schema::ArrayController("address", 0, 1, 2, "C")));
}

TEST(SchemaArray, RediscoveryTakesTheNewNumberAndKeepsItsPlace)
{
    DevicePtr server(new Schema::Server());
    DevicePtr controller(new Schema::ArrayController("address", 0, 1, 2, "C"));
    server->AddDevice(controller);
    // Spare mode 1 is what makes the ROAMING attribute appear.
    DevicePtr array(newArray(0, logicalDrives({0}), drives({1}), 1));
    ASSERT_TRUE(controller->AddDevice(array));
    // The unique id joins the parent controller's id with the array number.
    EXPECT_EQ(array->GetUniqueId(), "AC:C,A:0");
    EXPECT_EQ(array->getAttributeString(ATTR_NAME_SPARE_REBUILD_MODE), ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING);

    // The new array has the same logical map and shares drive 1, so AddDevice returns false and
    // merges it into the existing one. The kept object takes number 2, spare mode 2 and the data
    // map that includes drive 4, and its unique id changes to match.
    EXPECT_FALSE(controller->AddDevice(DevicePtr(newArray(2, logicalDrives({0}), drives({1, 4}), 2))));
    auto* kept = dynamic_cast<Schema::Array*>(array.get());
    EXPECT_EQ(array->GetUniqueId(), "AC:C,A:2");
    EXPECT_EQ(array->getAttributeString(ATTR_NAME_ARRAY_NUMBER), "2");
    EXPECT_EQ(kept->GetSpareRebuildMode(), 2U);
    // After the merge the spare rebuild mode attribute still reads ROAMING, even though the mode
    // is now 2.
    EXPECT_EQ(array->getAttributeString(ATTR_NAME_SPARE_REBUILD_MODE), ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING);
    EXPECT_TRUE(kept->GetDataDriveMap().isSet(4));
    EXPECT_FALSE(kept->IsDiscoverySkipped());

    // An array built directly with mode 2 has no spare rebuild mode attribute at all, unlike mode
    // 1 above.
    Schema::Array fresh(7, logicalDrives({}), drives({}), drives({}), drives({}), drives({}), drives({}),
                        Schema::Array::LogicalDriveList(), 2, 0);
    EXPECT_FALSE(fresh.hasAttribute(ATTR_NAME_SPARE_REBUILD_MODE));
}

class SsdCaching : public ::testing::Test {
protected:
    // Algorithm 0 varies per call, while algorithm 1 is fixed at type 2 with header 0, one byte
    // per line and 3 bits. Each identity must differ, because controllers that share an identity
    // are equal and would merge into one child of the server.
    DevicePtr controller(const std::string& identity, const char* bits, const char* bytesPerLine,
                         const char* memory, const char* version = nullptr)
    {
        DevicePtr device(new Schema::ArrayController("address", 0, 1, 2, identity));
        server_->AddDevice(device);
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO0_TYPE, "1"));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO0_FIXED_HEADER_SIZE, "100"));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO0_BYTES_PER_CACHE_LINE, bytesPerLine));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO0_MAXDATAVOL_BITS, bits));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO1_TYPE, "2"));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO1_FIXED_HEADER_SIZE, "0"));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO1_BYTES_PER_CACHE_LINE, "1"));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_ALGO1_MAXDATAVOL_BITS, "3"));
        device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE, memory));
        if (version != nullptr) {
            device->setAttribute(AttributePair(ATTR_NAME_SSD_CACHING_VERSION, version));
        }
        return device;
    }

    DevicePtr server_{new Schema::Server()};
};

// When memory suffices, the size is 2^bits x 128 blocks: 2^10 x 128 = 131072 for controller a.
TEST_F(SsdCaching, SizeFromTheAlgorithmInUseOfEachController)
{
    // 64 cache lines of 2 bytes after a header of 100.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("a", "10", "2", "228")), 131072U);
    // A bit count of 64 does not wrap to zero; the expected result is a large bounded value.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("b", "64", "2", "228")), 0x7FFFFFFFFFFFFF80ULL);
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("c", "0", "2", "228")), 0U);
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("d", "128", "2", "228")), 128U);
    // 227 is one byte short of 100 + 64 x 2, so the size drops to 0.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("e", "10", "2", "227")), 0U);
    // Zero bytes per line, or memory equal to the header alone, also gives 0.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("f", "10", "0", "228")), 0U);
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("g", "10", "2", "100")), 0U);
    // Version 2 uses the type-2 algorithm: 2^3 x 128.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("h", "10", "2", "228", "2")), 1024U);
    // Version "20" gives the same result as no version; only "2" switches to the type-2 algorithm.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(controller("i", "10", "2", "228", "20")), 131072U);

    DevicePtr array(newArray(0, logicalDrives({0}), drives({1})));
    DevicePtr owner = controller("j", "10", "2", "228");
    owner->AddDevice(array);
    // An array takes its size from the controller it belongs to. An array with no parent gives 0.
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(array), 131072U);
    EXPECT_EQ(Schema::GetMaxSsdCacheableVolumeBlocks(DevicePtr(newArray(0, logicalDrives({}), drives({})))), 0U);
}

} // namespace
