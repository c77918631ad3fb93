// The lookups the array and logical-drive reads share, on the tree that
// discovery builds for the built-in machine (two arrays, one logical drive
// each).
#include "../attachedDiscoveryMachine.h"

#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/core/attributeSource.h"

namespace attached_test {
namespace {

using LogicalDriveLookups = AttachedDiscoveryMachine;

// Checks the shared lookups on the tree discovered for the default machine and on bare attribute
// sources. findLogicalDrives collects the logical drives at and below a start device.
// findOtherLogicalDrive pairs a drive with its partner through signature attributes. The
// attributeAs helpers turn attribute text into numbers of a given width. AsVector copies a
// DeviceList into a vector so results can be indexed and compared with EXPECT_EQ. The signature
// test rewrites attributes on the discovered drives. Each case therefore sets or removes all three
// attributes before its lookup, so no case inherits values from the one before.
std::vector<DevicePtr> AsVector(const Core::DeviceList& list)
{
    return std::vector<DevicePtr>(list.begin(), list.end());
}

TEST_F(LogicalDriveLookups, LogicalDrivesAreFoundAtAndBelowTheStartInTreeOrder)
{
    sim::Machine::UseDefault();
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto arrays = Children(controller, ATTR_VALUE_TYPE_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    // The result follows tree order: array 0's logical drive comes before array 1's.
    const auto all = AsVector(Operations::findLogicalDrives(controller));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->getAttributeString(ATTR_NAME_DRIVE_NUMBER), "0");
    EXPECT_EQ(all[1]->getAttributeString(ATTR_NAME_DRIVE_NUMBER), "1");
    // Starting at an array finds only the logical drive below that array.
    EXPECT_EQ(AsVector(Operations::findLogicalDrives(arrays[1])), std::vector<DevicePtr>{all[1]});
    // A logical drive finds itself; a drive below nothing finds nothing.
    EXPECT_EQ(AsVector(Operations::findLogicalDrives(all[0])), std::vector<DevicePtr>{all[0]});
    EXPECT_TRUE(Operations::findLogicalDrives(DevicePtr()).empty());
}

TEST_F(LogicalDriveLookups, TheOtherHalfIsFoundByItsSignature)
{
    sim::Machine::UseDefault();
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto drives = AsVector(Operations::findLogicalDrives(controller));
    ASSERT_EQ(drives.size(), 2u);
    const DevicePtr& primary = drives[0];
    const DevicePtr& backup = drives[1];
    // A nullptr value removes the attribute, so a case can make it absent after an earlier case
    // set it.
    const auto set = [](const DevicePtr& d, const char* name, const char* value) {
        if (value == nullptr) {
            d->removeAttribute(name);
        } else {
            d->setAttribute(Core::AttributePair(name, value));
        }
    };
    struct Case {
        const char* signature;
        const char* other;
        const char* partnerSignature;
        bool found;
    };
    // The pairing holds only when the primary's other signature equals the backup's own signature.
    // Only the first case meets this, since there BBBB matches BBBB.
    const Case cases[] = {
        {"AAAA", "BBBB", "BBBB", true},
        {nullptr, "BBBB", "BBBB", false}, // no own signature
        {"AAAA", nullptr, "BBBB", false}, // no other signature
        {"AAAA", "CCCC", "BBBB", false},  // no drive carries the other signature
        {"AAAA", "BBBB", nullptr, false},
    };
    for (const Case& c : cases) {
        set(primary, ATTR_NAME_SIGNATURE, c.signature);
        set(primary, ATTR_NAME_SIGNATURE_OTHER, c.other);
        set(backup, ATTR_NAME_SIGNATURE, c.partnerSignature);
        // The lookup searches from the primary. The expected partner is the backup's pointer, or
        // null when nothing matches.
        const DevicePtr partner = Operations::findOtherLogicalDrive(primary);
        EXPECT_EQ(partner.get(), c.found ? backup.get() : nullptr)
            << (c.signature ? c.signature : "-") << "/" << (c.other ? c.other : "-");
    }
    // A null start device yields an empty pointer.
    EXPECT_FALSE(Operations::findOtherLogicalDrive(DevicePtr()));
}

TEST(AttributeNumbers, TextsReadAsNumbersOfTheirWidth)
{
    struct Case {
        const char* text; // nullptr: absent
        int asInt;
        long long asLongLong;
        unsigned short asUnsignedShort;
    };
    // Parsing skips leading whitespace, reads digits and stops at the first non-digit, so "  42
    // blocks" gives 42 and "x1" gives 0. Absent or empty text gives 0. The largest 64-bit value
    // comes out as −1 in the signed widths and as 65535 in 16 bits. 65536 becomes 0 in 16 bits.
    const Case cases[] = {
        {nullptr, 0, 0, 0},
        {"", 0, 0, 0},
        {"1234", 1234, 1234, 1234},
        {"  42 blocks", 42, 42, 42},
        {"18446744073709551615", -1, -1, 65535},
        {"65536", 65536, 65536, 0},
        {"x1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh source for each case keeps the absent case free of the previous case's value.
        Core::AttributeSource source;
        if (c.text != nullptr) source.setAttribute(Core::AttributePair(ATTR_NAME_TOTAL_BLOCKS, c.text));
        EXPECT_EQ(Operations::attributeAsInt(source, ATTR_NAME_TOTAL_BLOCKS), c.asInt) << (c.text ? c.text : "-");
        EXPECT_EQ(Operations::attributeAsLongLong(source, ATTR_NAME_TOTAL_BLOCKS), c.asLongLong);
        EXPECT_EQ(Operations::attributeAsUnsignedShort(source, ATTR_NAME_TOTAL_BLOCKS), c.asUnsignedShort);
    }
}

} // namespace
} // namespace attached_test
