/*
 * Checks the drive bitmaps against a scripted controller whose only settings are its logical and
 * physical drive limits. Map lengths follow those limits. The identify-controller reply yields its
 * drive map either from a fixed 16-byte place or from an offset stored in the reply, and a map
 * that would lie outside the reply's length reads as empty. Set operations, copies, assignments
 * and clearing are checked over maps of different lengths, as is zeroing the map places inside a
 * logical-drive record.
 */
#include "storage_library/operations/driveMap.h"

#include "../commands/scriptedScsiDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::ScriptedBmicDevice;

// A scripted controller with only the two drive limits set; every map size below derives from
// them.
ScriptedBmicDevice Controller(uint16_t maxLogical, uint16_t maxPhysical)
{
    ScriptedBmicDevice controller;
    controller.maxLogicalDrives = maxLogical;
    controller.maxPhysicalDrives = maxPhysical;
    return controller;
}

// The map's raw bytes over its current length, used to compare maps byte for byte.
std::vector<uint8_t> Bytes(const DriveMap& map)
{
    return std::vector<uint8_t>(map.bytes(), map.bytes() + map.length());
}

TEST(DriveMap, SizesFollowTheControllerLimits)
{
    struct Case {
        uint16_t limit;
        uint64_t logical;
        uint64_t physical;
    };
    // A logical map takes one bit per drive rounded up to whole bytes (33 drives give 5 bytes). A
    // physical map never goes below 16 bytes, so 32 and 33 drives still give 16.
    const Case cases[] = {{32, 4, 16}, {33, 5, 16}, {128, 16, 16}, {129, 17, 17}, {1024, 128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ScriptedBmicDevice controller = Controller(c.limit, c.limit);
        EXPECT_EQ(LogicalDriveMap(controller).length(), c.logical);
        EXPECT_EQ(PhysicalDriveMap(controller).length(), c.physical);
    }
    // Without a controller, the logical map has 4 bytes and the physical map has 128 entries,
    // which is 16 bytes.
    EXPECT_EQ(LogicalDriveMap().length(), 4u);
    EXPECT_EQ(PhysicalDriveMap().entryCount(), 128u);
}

TEST(DriveMap, IdentifyControllerMapsInBothLayouts)
{
    Common::copy_ptr<_IDENTIFY_CONTROLLER> reply;
    // Bits count from the least significant bit of each byte. Byte 69 is 15 bytes past 54, so its
    // bit 7 is drive 15 × 8 + 7 = 127.
    uint8_t* bytes = reply.bytes();
    bytes[18] = 0xFF; // the 32-drive form is never read
    bytes[54] = 0x05; // drives 0 and 2
    bytes[69] = 0x80; // drive 127
    // Bytes 162 and 163 hold the offset low byte first: 0x0200 = 512.
    bytes[162] = 0x00;
    bytes[163] = 0x02; // extended map at 512
    bytes[512] = 0x01;
    bytes[512 + 16] = 0x01; // drive 128
    // Byte 512 + 127 with bit 7 set is drive 127 × 8 + 7 = 1023.
    bytes[512 + 127] = 0x80; // drive 1023

    struct Case {
        const char* name;
        uint16_t limit;
        uint64_t length;
        std::vector<int64_t> set;
    };
    const Case cases[] = {
        {"128 drives: 16 bytes at 54", 128, 16, {0, 2, 127}},
        {"129 drives: 17 bytes at the stored offset", 129, 17, {0, 128}},
        {"1024 drives: 128 bytes", 1024, 128, {0, 128, 1023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logical limit stays at 32, so only the physical limit picks the layout. Up to 128
        // drives the map sits at byte 54; above that it sits at the stored offset and has limit/8
        // bytes.
        ScriptedBmicDevice controller = Controller(32, c.limit);
        DriveMaps::ControllerDrives1 map(controller, reply);
        EXPECT_EQ(map.length(), c.length);
        std::vector<int64_t> set;
        // Walks the set bits: firstSet(n) returns the first set bit at or after n, or -1 when none
        // remains.
        for (int64_t bit = map.firstSet(); bit >= 0; bit = map.firstSet(static_cast<uint64_t>(bit) + 1)) {
            set.push_back(bit);
        }
        EXPECT_EQ(set, c.set);
        EXPECT_EQ(map.countSet(), c.set.size());
        // Copying into a PhysicalDriveMap keeps the length and every byte.
        PhysicalDriveMap copy(map);
        EXPECT_EQ(Bytes(copy), Bytes(map));
    }
}

TEST(DriveMap, MapsOutsideTheReplyReadAsAbsent)
{
    ScriptedBmicDevice controller = Controller(32, 1024);
    Common::copy_ptr<_IDENTIFY_CONTROLLER> reply;
    // 0x03F0 = 1008, and 1008 + 128 = 1136 runs past the 1024 bytes. The whole extended map is
    // therefore ignored, even though byte 1010 is set.
    reply.bytes()[162] = 0xF0;
    reply.bytes()[163] = 0x03; // extended map at 1008: 128 bytes would run past 1024
    reply.bytes()[1010] = 0xFF;
    DriveMaps::ControllerDrives1 beyond(controller, reply);
    EXPECT_EQ(beyond.countSet(), 0u);

    // A reply that returned only 100 bytes has no position field at 162.
    reply.bytes()[163] = 0x00;
    reply.bytes()[162] = 0x00;
    // The third argument is the number of bytes the reply returned.
    DriveMaps::ControllerDrives1 cut(controller, reply, 100);
    EXPECT_EQ(cut.countSet(), 0u);

    ScriptedBmicDevice classic = Controller(32, 128);
    reply.bytes()[60] = 0x01;
    // The 16-byte map spans bytes 54 to 69. A 60-byte reply cuts it, so it reads empty; a 70-byte
    // reply covers it, so the bit at byte 60 counts.
    DriveMaps::ControllerDrives1 shortReply(classic, reply, 60);
    EXPECT_EQ(shortReply.countSet(), 0u);
    DriveMaps::ControllerDrives1 whole(classic, reply, 70);
    EXPECT_EQ(whole.countSet(), 1u);
}

TEST(DriveMap, SetOperationsWorkOverTheShorterLength)
{
    DriveMap shortMap(16);
    DriveMap longMap(17);
    longMap.complement();
    // A union reads only the bytes both maps have. The 16-byte map gains 128 bits, and the 17-byte
    // target takes in 16 bytes, leaving bit 128 clear.
    shortMap.unite(longMap);
    EXPECT_EQ(shortMap.countSet(), 128u);
    DriveMap target(17);
    DriveMap source(16);
    source.complement();
    target.unite(source);
    EXPECT_EQ(target.countSet(), 128u);
    EXPECT_FALSE(target.isSet(128));
    target.set(200); // beyond the map: ignored
    // 17 bytes hold bits 0 to 135, which is why 200 is dropped and 130 is kept.
    target.set(130);
    EXPECT_EQ(target.firstSet(128), 130);
    target.intersect(source); // byte 16 is beyond the source: kept
    // The 128 bits in the shared 16 bytes plus bit 130 make 129.
    EXPECT_EQ(target.countSet(), 129u);
    DriveMap empty(16);
    EXPECT_EQ(empty.firstSet(), -1);
    EXPECT_EQ(empty.countSet(), 0u);
}

// Short and long maps (1024 drives: 128 bytes) keep their own bits through
// copies, assignments either way and clearing.
TEST(DriveMap, CopiesAndClearsOfShortAndLongMaps)
{
    ScriptedBmicDevice large = Controller(1024, 1024);
    // A 1024-drive limit gives a 128-byte physical map; the default map has 16 bytes.
    PhysicalDriveMap longMap(large);
    longMap.set(3);
    longMap.set(1000);
    PhysicalDriveMap shortMap;
    shortMap.set(7);

    // The copy owns its bytes: setting bit 500 on the original afterwards leaves the copy without
    // it.
    PhysicalDriveMap longCopy(longMap);
    longMap.set(500);
    EXPECT_EQ(longCopy.length(), 128u);
    EXPECT_EQ(longCopy.countSet(), 2u);
    EXPECT_TRUE(longCopy.isSet(1000));
    EXPECT_FALSE(longCopy.isSet(500));

    DriveMap assigned(4);
    // Assignment takes the source's length as well as its bits. Here the map grows from 4 to 128
    // bytes and later shrinks to 16.
    assigned = longCopy;
    EXPECT_EQ(assigned.length(), 128u);
    EXPECT_EQ(Bytes(assigned), Bytes(longCopy));
    assigned = shortMap;
    EXPECT_EQ(assigned.length(), 16u);
    EXPECT_EQ(assigned.countSet(), 1u);
    EXPECT_TRUE(assigned.isSet(7));
    assigned = longMap;
    EXPECT_EQ(assigned.countSet(), 3u);
    EXPECT_TRUE(assigned.isSet(500));

    // Clearing keeps the length and does not reach the map assigned from it.
    longMap.clear();
    EXPECT_EQ(longMap.length(), 128u);
    EXPECT_EQ(longMap.countSet(), 0u);
    EXPECT_EQ(assigned.countSet(), 3u);
}

TEST(DriveMap, ClearInRecordZeroesThePlacesOfTheLayout)
{
    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> record;
    // Filling every byte with 0xAA makes any byte the clear touches show up as 0.
    for (size_t i = 0; i < record.byteSize(); ++i) {
        record.bytes()[i] = 0xAA;
    }
    ScriptedBmicDevice classic = Controller(32, 128);
    DriveMaps::DataDrives map(classic, record);
    map.clearInRecord(record);
    for (size_t i = 0; i < 300; ++i) {
        // With a 128-drive limit, the cleared places are bytes 46-49 and 250-265.
        const bool zeroed = (i >= 46 && i < 50) || (i >= 250 && i < 266);
        ASSERT_EQ(record.bytes()[i], zeroed ? 0 : 0xAA) << "byte " << i;
    }

    for (size_t i = 0; i < record.byteSize(); ++i) {
        record.bytes()[i] = 0xAA;
    }
    ScriptedBmicDevice large = Controller(32, 256);
    // Bytes 250 and 251 hold the offset low byte first: 0x0100 = 256.
    record.bytes()[250] = 0x00;
    record.bytes()[251] = 0x01; // extended map at 256
    DriveMaps::DataDrives extended(large, record);
    // 256 drives give 32 bytes. Each 0xAA byte has four bits set, so 128 bits are set.
    EXPECT_EQ(extended.length(), 32u);
    EXPECT_EQ(extended.countSet(), 32u * 4);
    extended.clearInRecord(record);
    for (size_t i = 0; i < 300; ++i) {
        // In this layout, only bytes 46-49 and 98-113 are zeroed. The offset field keeps 256, and
        // the bytes from 256 on keep 0xAA.
        const bool zeroed = (i >= 46 && i < 50) || (i >= 98 && i < 114);
        ASSERT_EQ(record.bytes()[i], zeroed ? 0 : (i == 250 ? 0 : (i == 251 ? 1 : 0xAA))) << "byte " << i;
    }
}

} // namespace
