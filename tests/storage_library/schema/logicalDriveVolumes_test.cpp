// Block counts of a logical drive's configuration (with the rule for
// controllers that support drives beyond 2 TiB) and the test whether two
// logical drives describe the same volume.
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/array.h"
#include "storage_library/schema/arrayController.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/schema/server.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;

// Two logical drives of one array of a controller.
struct Tree {
    // Builds server, controller, array and the two logical drives, linking each to its parent
    // through the AddDevice calls below; a_ is drive 1 named "a" and b_ is drive 2 named "b".
    // GetLogicalDriveBlockCounts is given only *a_, yet its result follows an attribute set on
    // controller_, so this chain is how a drive reaches its controller.
    Tree()
    {
        // The same 16-wide map, built without any set() call, fills every physical-drive slot of
        // the array, and the logical-drive map gets 4 places.
        PhysicalDriveMap none{DriveMap(16)};
        LogicalDriveMap logical;
        logical = DriveMap(4);
        DevicePtr array(new Schema::Array(0, logical, none, none, none, none, none,
                                          Schema::Array::LogicalDriveList(), 0, 0));
        server_->AddDevice(controller_);
        controller_->AddDevice(array);
        array->AddDevice(a_);
        array->AddDevice(b_);
    }

    // Static so the lambdas of SameVolumeRules, which receive only a Tree&, can set attributes on
    // any of its devices.
    static void set(const DevicePtr& device, const char* name, const std::string& value)
    {
        device->setAttribute(AttributePair(name, value));
    }

    // Members are initialised in declaration order before the constructor body runs, so all four
    // devices exist when it links them.
    DevicePtr server_{new Schema::Server()};
    DevicePtr controller_{new Schema::ArrayController("address", 0, 1, 2, "C")};
    DevicePtr a_{new Schema::LogicalDrive(1, "a")};
    DevicePtr b_{new Schema::LogicalDrive(2, "b")};
};

// Mixes Tree into the gtest fixture, so each TEST_F body sees controller_ and a_ directly and gets
// a fresh tree for every test.
class LogicalDriveOfController : public ::testing::Test, public Tree {};

// Builds a zeroed 1024-byte configuration reply with a 32-bit offset at 66, a 32-bit
// blocks-per-drive count at 78, and their 64-bit forms at 234 and 242.
std::vector<unsigned char> configuration(uint32_t offset32, uint32_t blocks32, uint64_t offset64, uint64_t blocks64)
{
    std::vector<unsigned char> reply(1024, 0);
    // Writes the value least significant byte first: put(66, 0x11223344, 4) stores 44 33 22 11 in
    // bytes 66 to 69. The last field ends at byte 249, well inside the 1024 bytes.
    const auto put = [&reply](std::size_t at, uint64_t value, int width) {
        for (int i = 0; i < width; ++i) reply[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(66, offset32, 4);
    put(78, blocks32, 4);
    put(234, offset64, 8);
    put(242, blocks64, 8);
    return reply;
}

TEST_F(LogicalDriveOfController, BlockCountsTakeTheWideFieldsOnlyWhereTheNarrowOnesDoNotFit)
{
    struct Case {
        const char* name;
        const char* support; // nullptr: attribute absent
        uint32_t offset32;
        uint32_t blocks32;
        uint64_t offset;
        uint64_t blocks;
    };
    // Both exceed 32 bits (0x2'0000'0000 is 2^33), so a result equal to either can only have come
    // from a wide field.
    const uint64_t wideOffset = 0x1'0000'0800ull;
    const uint64_t wideBlocks = 0x2'0000'0000ull;
    // With support TRUE, a narrow field of 0xFFFFFFFF is replaced by its wide field. Any other
    // narrow value is kept even though the wide fields differ, as "both narrow" shows. Without the
    // attribute, or with another value, 0xFFFFFFFF comes back unchanged.
    const Case cases[] = {
        {"wide offset, narrow blocks", ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE, 0xFFFFFFFF, 1000,
         wideOffset, 1000},
        {"both wide", ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE, 0xFFFFFFFF, 0xFFFFFFFF, wideOffset,
         wideBlocks},
        {"both narrow", ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE, 2048, 1000, 2048, 1000},
        {"no support", nullptr, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"support not exactly true", "ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_FALSE", 0xFFFFFFFF,
         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on every pass so that a support value from the previous case cannot carry over
        // into the "no support" case.
        controller_->removeAttribute(ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED);
        if (c.support != nullptr) set(controller_, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED, c.support);
        const std::vector<unsigned char> reply = configuration(c.offset32, c.blocks32, wideOffset, wideBlocks);
        // Seeded with 1, which no case expects, so any output the function leaves unwritten fails
        // the check.
        uint64_t offset = 1;
        uint64_t blocks = 1;
        Schema::GetLogicalDriveBlockCounts(*a_, reply, offset, blocks);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(blocks, c.blocks);
    }

    // A field beyond the reply reads 0: here the wide blocks-per-drive count.
    set(controller_, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
        ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE);
    const std::vector<unsigned char> reply = configuration(0xFFFFFFFF, 0xFFFFFFFF, wideOffset, wideBlocks);
    uint64_t offset = 1;
    uint64_t blocks = 1;
    // A length of 242 stops exactly where the 8-byte wide blocks count begins. The wide offset in
    // bytes 234 to 241 still fits, so only the count falls back to 0.
    Schema::GetLogicalDriveBlockCounts(*a_, Schema::ReplyBytes(reply.data(), 242), offset, blocks);
    EXPECT_EQ(offset, wideOffset);
    EXPECT_EQ(blocks, 0u);
}

TEST(LogicalDriveVolumes, SameVolumeRules)
{
    using Mutation = std::function<void(Tree&)>;
    struct Case {
        const char* name;
        Mutation change;
        bool same;
    };
    // on writes to the controller, and both writes one value to a_ and one to b_. all applies its
    // changes in order, so a later change overrides an earlier one.
    const auto on = [](const char* name, const char* value) {
        return [=](Tree& t) { Tree::set(t.controller_, name, value); };
    };
    const auto both = [](const char* name, const char* a, const char* b) {
        return [=](Tree& t) {
            Tree::set(t.a_, name, a);
            Tree::set(t.b_, name, b);
        };
    };
    const auto all = [](std::vector<Mutation> changes) {
        return [=](Tree& t) {
            for (const Mutation& change : changes) change(t);
        };
    };
    const Mutation nway = on(ATTR_NAME_NWAY_MIRRORING_ENABLED, ATTR_VALUE_NWAY_MIRRORING_ENABLED_TRUE);
    const Mutation encryption = on(ATTR_NAME_ENCRYPTION_ENABLED, ATTR_VALUE_ENCRYPTION_ENABLED_TRUE);
    // Both encrypted, with the same key and rekey state.
    const Mutation encrypted = [both](Tree& t) {
        both(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON,
             ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON)(t);
        for (const char* name :
             {ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT,
              ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING,
              ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING}) {
            both(name, "FALSE", "FALSE")(t);
        }
    };
    // Makes a_ RAID 1 with 2000 total blocks and b_ RAID 0 with 1000. The cases expect a match
    // only with n-way mirroring on the controller. The RAID 10 case overwrites a_'s level but
    // keeps these totals.
    const Mutation mirroredA = all({both(ATTR_NAME_RAID, ATTR_VALUE_RAID_1, ATTR_VALUE_RAID_0),
                                    both(ATTR_NAME_TOTAL_BLOCKS, "2000", "1000")});
    const Case cases[] = {
        {"two striped copies", [](Tree&) {}, true},
        {"the same drive number", [](Tree& t) { Tree::set(t.b_, ATTR_NAME_DRIVE_NUMBER, "1"); }, false},
        {"one-sided signature", [](Tree& t) { t.b_->removeAttribute(ATTR_NAME_SIGNATURE_OTHER); },
         false},
        {"signatures that do not cross", both(ATTR_NAME_SIGNATURE_OTHER, "S2", "S9"), false},
        {"mirror and stripe without n-way mirroring", mirroredA, false},
        {"mirror and stripe with n-way mirroring", all({mirroredA, nway}), true},
        {"RAID 10 and stripe with n-way mirroring", all({mirroredA, both(ATTR_NAME_RAID, ATTR_VALUE_RAID_10, ATTR_VALUE_RAID_0), nway}), true},
        {"two mirrors", all({both(ATTR_NAME_RAID, ATTR_VALUE_RAID_1, ATTR_VALUE_RAID_1), nway}), false},
        {"two RAID 5", both(ATTR_NAME_RAID, ATTR_VALUE_RAID_5, ATTR_VALUE_RAID_5), false},
        {"different totals", both(ATTR_NAME_TOTAL_BLOCKS, "1000", "1001"), false},
        {"different stripe size", both(ATTR_NAME_STRIPE_SIZE, "128", "256"), false},
        {"data offset on one only", [](Tree& t) { t.b_->removeAttribute(ATTR_NAME_DATA_OFFSET); },
         false},
        {"encryption off on both", all({encryption, both(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, "OFF", "OFF")}), true},
        {"encryption state differs", all({encryption, both(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, "OFF",
                                                            ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON)}),
         false},
        {"encrypted, no volatile keys on either", all({encryption, encrypted}), true},
        {"encrypted, encode state on one only",
         all({encryption, encrypted,
              [](Tree& t) { t.b_->removeAttribute(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING); }}),
         false},
        {"encrypted, rekey waiting on one",
         all({encryption, encrypted, both(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT, "TRUE", "FALSE")}), false},
        {"encrypted, volatile keys on one",
         all({encryption, encrypted,
              [](Tree& t) { Tree::set(t.a_, ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, "T"); }}),
         false},
        {"encrypted, volatile keys alike",
         all({encryption, encrypted, both(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, "T", "T")}), true},
        {"encrypted, volatile keys differ",
         all({encryption, encrypted, both(ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE, "T", "F")}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        // In the baseline, levels, totals and geometry are equal and the signatures cross. a_'s
        // other signature S2 is b_'s signature, and b_'s other S1 is a_'s. The first case expects
        // this pair to match.
        both(ATTR_NAME_RAID, ATTR_VALUE_RAID_0, ATTR_VALUE_RAID_0)(t);
        both(ATTR_NAME_SIGNATURE, "S1", "S2")(t);
        both(ATTR_NAME_SIGNATURE_OTHER, "S2", "S1")(t);
        both(ATTR_NAME_TOTAL_BLOCKS, "1000", "1000")(t);
        for (const char* name : {ATTR_NAME_STRIPE_SIZE, ATTR_NAME_SECTORS, ATTR_NAME_ARRAY_ACCELERATOR,
                                 ATTR_NAME_DATA_OFFSET}) {
            both(name, "32", "32")(t);
        }
        c.change(t);
        EXPECT_EQ(Schema::LogicalDrivesDescribeSameVolume(*t.a_, t.controller_, *t.b_), c.same);
    }
    // A fresh tree without the baseline attributes, checked with a null controller pointer, is
    // expected not to match.
    Tree t;
    EXPECT_FALSE(Schema::LogicalDrivesDescribeSameVolume(*t.a_, DevicePtr(), *t.b_));
}

} // namespace
