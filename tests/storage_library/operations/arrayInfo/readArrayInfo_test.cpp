// The array read over crafted identify, status and configuration records:
// labels, the array type of split-mirror sets, the data drives' geometry,
// the space and alignment rules, the status and its precedence, spares,
// predictive spare rebuild and the boot connector.
#include "recordController.h"

#include "storage_library/core/reenumerateContext.h"
#include "storage_library/operations/arrayInfo/readArrayInfo.h"

#include <gtest/gtest.h>

namespace array_info_test {
namespace {

using Operations::ReadArrayInfo;

// Tests ReadArrayInfo against a hand-built ArrayTree. In that tree, a fake controller answers
// identify, status and configuration requests from byte records built with Identify, Status and
// Config. Most tests call one step of the operation at a time (label, array type, drive geometry,
// status, spares, predictive spare rebuild, boot connector), with attributes set directly on the
// tree. The space tests instead run a whole visit through TopDown and read the published
// attributes back. Attr maps an absent attribute to "(absent)", so absence can be an expected
// value in the case tables. The fake controller records each request sent, so a test can check
// that a pass sent nothing or stopped early.
std::string Attr(const Core::DevicePtr& device, const char* name)
{
    return device->hasAttribute(name) ? device->getAttributeString(name) : "(absent)";
}

// No reenumerate context is set here. The space tests show that such a visit publishes labels,
// sizes and status, which the bottom-up test further down shows are skipped in that phase.
Core::OperationReturn TopDown(const Core::DevicePtr& array)
{
    ReadArrayInfo operation;
    return operation.visit(*array);
}

TEST(ArrayLabel, NumbersCountInBijectiveBase26)
{
    // A label is number + 1 written in bijective base 26 with A = 1 … Z = 26. For example, 701
    // gives 702 = 26·26 + 26, which is "ZZ". 65535 gives 65536 = 3·17576 + 18·676 + 24·26 + 16,
    // which is "CRXP", so the largest 16-bit number needs four letters.
    const std::pair<uint16_t, const char*> cases[] = {
        {0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"},
        {65535, "CRXP"}};
    for (const auto& [number, label] : cases) {
        EXPECT_EQ(ReadArrayInfo::arrayLabel(number), label) << number;
    }
}

// --- array type (bottom-up pass) ---

struct TypeCase {
    const char* name;
    // One entry per logical drive of the array under test, in order.
    std::vector<const char*> types; // per logical drive, nullptr: no type
    // A value above 0 builds a second array whose first logical drive carries the signature that
    // the first drive points to. 0 or −1 adds no partner.
    int partnerDrives;              // logical drives of the partner array; -1: no partner
    const char* arrayType;
    // The expected type of each logical drive after the call. This shows which cases rewrite the
    // drives and which leave them alone.
    std::vector<const char*> after; // the logical drives' types afterwards
};

TEST(ArrayType, LogicalDriveTypesAndPairingDecideTheArrayType)
{
    const char* D = ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
    const char* P = ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY;
    const char* B = ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP;
    const char* O = ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
    const char* C = ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE;
    // The cases pin down the following rules. A primary stays primary only when the partner has as
    // many logical drives (2 against 2); otherwise the array turns data and its drives are
    // rewritten to data. A backup with no partner turns orphan and rewrites its drives, including
    // a data drive listed before it. An untyped first drive leaves the array data and all drives
    // untouched.
    const TypeCase cases[] = {
        {"untyped drives", {nullptr, nullptr}, -1, ATTR_VALUE_ARRAY_TYPE_DATA, {nullptr, nullptr}},
        {"data", {D, D}, -1, ATTR_VALUE_ARRAY_TYPE_DATA, {D, D}},
        {"cache", {C}, -1, ATTR_VALUE_ARRAY_TYPE_CACHE, {C}},
        {"primary paired", {P, P}, 2, ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY, {P, P}},
        {"primary, partner differs", {P, P}, 1, ATTR_VALUE_ARRAY_TYPE_DATA, {D, D}},
        {"backup paired", {B}, 1, ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP, {B}},
        {"backup without partner", {B}, -1, ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN, {O}},
        {"orphan", {O, B}, -1, ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN, {O, B}},
        {"data then primary", {D, P}, 2, ATTR_VALUE_ARRAY_TYPE_DATA, {D, D}},
        {"data then backup", {D, B}, -1, ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN, {O, O}},
        {"untyped drive ends the walk", {nullptr, B}, -1, ATTR_VALUE_ARRAY_TYPE_DATA, {nullptr, B}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayTree tree;
        std::vector<uint16_t> numbers;
        // Logical drives are numbered 0, 1, … in case order, one per entry in types.
        for (uint16_t i = 0; i < c.types.size(); ++i) numbers.push_back(i);
        const Core::DevicePtr array = tree.AddArray(0, {0, 1}, numbers);
        std::vector<Core::DevicePtr> drives(array->ChildrenBegin(), array->ChildrenEnd());
        for (std::size_t i = 0; i < drives.size(); ++i) {
            if (c.types[i] != nullptr) Set(drives[i], ATTR_NAME_LOGICAL_DRIVE_TYPE, c.types[i]);
        }
        // Only the first drive carries signatures, pointing at "T0", which the partner's first
        // drive is given below.
        Set(drives[0], ATTR_NAME_SIGNATURE, "S0");
        Set(drives[0], ATTR_NAME_SIGNATURE_OTHER, "T0");
        if (c.partnerDrives > 0) {
            std::vector<uint16_t> partnerNumbers;
            for (int i = 0; i < c.partnerDrives; ++i) partnerNumbers.push_back(static_cast<uint16_t>(10 + i));
            // The partner array sits on other data drives. Its logical drives are numbered from 10
            // so they cannot clash with those of the first array.
            const Core::DevicePtr partner = tree.AddArray(1, {2, 3}, partnerNumbers);
            Set(*partner->ChildrenBegin(), ATTR_NAME_SIGNATURE, "T0");
        }
        ReadArrayInfo::publishArrayType(AsArray(array));
        EXPECT_EQ(Attr(array, ATTR_NAME_ARRAY_TYPE), c.arrayType);
        for (std::size_t i = 0; i < drives.size(); ++i) {
            EXPECT_EQ(Attr(drives[i], ATTR_NAME_LOGICAL_DRIVE_TYPE), c.after[i] ? c.after[i] : "(absent)") << i;
        }
    }
}

TEST(ArrayType, ACacheArrayStaysCacheAndTheBottomUpPassSendsNothing)
{
    ArrayTree tree;
    const Core::DevicePtr array = tree.AddArray(0, {0, 1}, {0});
    // The array is preset to cache and its drive to backup. A bottom-up visit must keep both, send
    // no request and publish no label.
    Set(array, ATTR_NAME_ARRAY_TYPE, ATTR_VALUE_ARRAY_TYPE_CACHE);
    Set(*array->ChildrenBegin(), ATTR_NAME_LOGICAL_DRIVE_TYPE, ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP);
    ReadArrayInfo operation;
    operation.setContext(Common::shared_ptr<Core::ReenumerateContext>(
        new Core::ReenumerateContext(Core::ReenumerateContext::PHASE_BOTTOM_UP)));
    EXPECT_TRUE(operation.visit(*array).isSuccess());
    EXPECT_EQ(Attr(array, ATTR_NAME_ARRAY_TYPE), ATTR_VALUE_ARRAY_TYPE_CACHE);
    EXPECT_EQ(Attr(*array->ChildrenBegin(), ATTR_NAME_LOGICAL_DRIVE_TYPE),
              ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP);
    EXPECT_TRUE(tree.controller().sent.empty());
    EXPECT_FALSE(array->hasAttribute(ATTR_NAME_ARRAY_LABEL));
}

// --- geometry of the data drives ---

struct GeometryCase {
    const char* name;
    // Each entry is a physical drive index with its identify record. An index listed in dataDrives
    // but missing here gets no answer from the controller.
    std::vector<std::pair<uint16_t, Record>> drives; // index, identify record (missing: no record)
    std::vector<uint16_t> dataDrives;
    // Sets the controller's over-2 TiB support attribute. Without it, block counts are capped at
    // 4294967295.
    bool largeDrives;
    // The value publishPhysicalDriveGeometry should return. It is false in the cases with an
    // offline or unanswered data drive.
    bool good;
    const char* totalBlocks;
    const char* risBlocks;
    const char* blockSize;
    const char* alignment;
    const char* totalKb;
};

TEST(ArrayGeometry, TheSmallestGoodDataDriveSetsTheSizes)
{
    // With exponent 3 the alignment is 512·2³ = 4096. With 8 it would be 512·2⁸ = 131072, which
    // does not fit 16 bits, so the alignment stays 512.
    const auto withExponent = [](Record r, uint8_t e) { return r.u8(1795, e); };
    // Marks a drive offline with a given reason byte. The 'hot-plug type mix' case uses 0x25, and
    // only that case expects the hot-plug error attribute.
    const auto offline = [](Record r, uint8_t reason) { return r.u8(103, 0).u8(102, reason); };
    // Worked values: the two-drive case takes the smaller drive's 800 blocks, giving 800·512/1024
    // = 400 KB. Without large-drive support, 5000000000 blocks are capped at 4294967295, which
    // gives 2147483647 KB after truncation. With no data drive, the block total is the 64-bit
    // maximum and the other sizes are 0.
    const GeometryCase cases[] = {
        {"two drives", {{0, Identify(1000, 512, 10)}, {1, Identify(800, 512, 20)}}, {0, 1}, false, true,
         "800", "20", "512", "512", "400"},
        {"4K physical blocks", {{0, withExponent(Identify(1000), 3)}}, {0}, false, true, "1000", "0", "512", "4096",
         "500"},
        {"physical block beyond 16 bits", {{0, withExponent(Identify(1000), 8)}}, {0}, false, true, "1000", "0", "512",
         "512", "500"},
        {"block size 0", {{0, Identify(1000, 0)}}, {0}, false, true, "1000", "0", "0", "0", "0"},
        {"offline drive", {{0, Identify(1000)}, {1, offline(Identify(900, 4096), 0)}}, {0, 1}, false, false, "0", "0",
         "512", "4096", "0"},
        {"hot-plug type mix", {{0, Identify(1000)}, {1, offline(Identify(900, 4096), 0x25)}}, {0, 1}, false, false,
         "0", "0", "512", "4096", "0"},
        {"no answer", {{0, Identify(1000)}}, {0, 1}, false, false, "0", "0", "512", "0", "0"},
        {"large drive, supported", {{0, Identify(5000000000ull)}}, {0}, true, true, "5000000000", "0", "512", "512",
         "2500000000"},
        {"large drive, not supported", {{0, Identify(5000000000ull)}}, {0}, false, true, "4294967295", "0", "512",
         "512", "2147483647"},
        {"no data drive", {}, {}, false, true, "18446744073709551615", "0", "0", "0", "0"},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayTree tree;
        // Only the listed indexes get an identify record; any other index goes unanswered.
        for (const auto& [index, record] : c.drives) tree.controller().identify[index] = record.bytes;
        if (c.largeDrives) {
            Set(tree.controllerPtr, ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
                "ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE");
        }
        const Core::DevicePtr array = tree.AddArray(0, c.dataDrives, {});
        // erasing is an out-parameter. None of these records marks a drive erasing.
        bool erasing = false;
        EXPECT_EQ(ReadArrayInfo::publishPhysicalDriveGeometry(AsArray(array), erasing), c.good);
        EXPECT_FALSE(erasing);
        EXPECT_EQ(Attr(array, ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE), c.totalBlocks);
        EXPECT_EQ(Attr(array, ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE), c.risBlocks);
        EXPECT_EQ(Attr(array, ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE), c.blockSize);
        EXPECT_EQ(Attr(array, ATTR_NAME_ALIGNMENT_SIZE), c.alignment);
        EXPECT_EQ(Attr(array, ATTR_NAME_TOTAL_KB_PER_PHYSICAL_DRIVE), c.totalKb);
        // The hot-plug error attribute is checked for presence only, and only the hot-plug case
        // expects it.
        EXPECT_EQ(array->hasAttribute(ATTR_NAME_ARRAY_HAS_HOTPLUG_ERROR_DRIVE), std::string(c.name) == "hot-plug type mix");
    }
}

TEST(ArrayGeometry, TextsComeFromTheFirstOnlineDriveWhenOneIsBad)
{
    ArrayTree tree;
    Record first = Identify(1000);
    first.u8(120, 1).le(1932, 1u << 12, 4); // SATA, host-managed shingled recording
    tree.controller().identify[0] = first.bytes;
    tree.controller().identify[1] = Identify(1000).u8(103, 0).u8(1222, 0x10).bytes; // offline and erasing
    const Core::DevicePtr array = tree.AddArray(0, {0, 1}, {});
    bool erasing = false;
    // The offline drive makes the geometry bad, yet the erasing flag read from it is still
    // reported.
    EXPECT_FALSE(ReadArrayInfo::publishPhysicalDriveGeometry(AsArray(array), erasing));
    EXPECT_TRUE(erasing);
    // The expected interface text is computed from the first drive's bytes through the schema
    // helper, using a 3072-byte reply. The text therefore comes from the same decoder the
    // operation would use.
    Schema::IdentifyPhysicalDriveReply reply(Schema::IdentifyPhysicalDriveReply::raw(3072));
    std::copy(first.bytes.begin(), first.bytes.end(), reply.bytes());
    EXPECT_EQ(Attr(array, ATTR_NAME_INTERFACE), Schema::GetPhysicalDriveInterfaceText(reply));
    EXPECT_EQ(Attr(array, ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT),
              ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HM);
}

// --- space and alignment ---

constexpr uint64_t kDriveBlocks = 1000000;

// The status and configuration records the fake controller returns for one logical drive number.
struct LogicalDriveRecords {
    uint16_t number;
    Record status;
    Record config;
};

struct SpaceCase {
    const char* name;
    std::vector<LogicalDriveRecords> logicalDrives;
    std::vector<std::pair<const char*, const char*>> expected; // "(absent)" for an absent attribute
    // Controller attributes set before the visit, such as I/O bypass or multipath support.
    std::vector<std::pair<const char*, const char*>> controller = {};
    // Written into both drives' identify records. 3 gives 4096-byte alignment.
    uint8_t physicalExponent = 0;
};

// The status code defaults to 0, the value the well-behaved cases use.
LogicalDriveRecords Ld(uint16_t number, Record config, uint8_t status = 0)
{
    return LogicalDriveRecords{number, Status(status), std::move(config)};
}

// Two data drives of kDriveBlocks 512-byte blocks, the logical drives of
// the case, one top-down visit.
Core::DevicePtr RunSpaceCase(const SpaceCase& c, Core::OperationReturn& result, ArrayTree& tree)
{
    // Controller attributes are set before the visit so that the visit sees them when it reads the
    // controller.
    for (const auto& [name, value] : c.controller) Set(tree.controllerPtr, name, value);
    for (uint16_t i : {0, 1}) tree.controller().identify[i] = Identify(kDriveBlocks).u8(1795, c.physicalExponent).bytes;
    std::vector<uint16_t> numbers;
    for (const LogicalDriveRecords& ld : c.logicalDrives) {
        numbers.push_back(ld.number);
        tree.controller().status[ld.number] = ld.status.bytes;
        tree.controller().config[ld.number] = ld.config.bytes;
    }
    // The array uses data drives 0 and 1 and carries the case's logical drives, in order.
    const Core::DevicePtr array = tree.AddArray(0, {0, 1}, numbers);
    result = TopDown(array);
    return array;
}

// One drive of 100000 blocks traced: the next data offset is 100000. Free space is 2 × (1000000 −
// 100000) = 1800000 blocks, which is 900000 KB at 512 bytes per block. Used space is 100000 KB of
// 1000000 KB, so 10.00% used.
TEST(ArraySpace, ExtentsGiveGapsAlignmentAndFreeSpace)
{
    // Gaps: ending at 1000 and next starting at 2048 leaves a 1048-block gap; the offset is 3048
    // and the free space is 2 × (1000000 − 3048) = 1993904. With the configuration's third value
    // 7, 127 blocks between drives is not reported as a gap, while 128 is. A drive starting at
    // 1000 inside one ending at 2000 gives 1000 − 2000 wrapped to 18446744073709550616.
    const SpaceCase cases[] = {
        {"one logical drive",
         {Ld(0, Config(0, 100000, 7))},
         {{ATTR_NAME_NEXT_DATA_OFFSET, "100000"}, {ATTR_NAME_FREE_BLOCKS, "1800000"}, {ATTR_NAME_FREE_KB, "900000"},
          {ATTR_NAME_USED_KB, "100000"}, {ATTR_NAME_TOTAL_KB, "1000000"}, {ATTR_NAME_PERCENT_USED, "10.00"},
          {ATTR_NAME_PERCENT_FREE, "90.00"}, {ATTR_NAME_ARRAY_HAS_GAPS, "(absent)"},
          {ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, "0"}, {ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, "0"},
          {ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES, ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_FALSE},
          {ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, "0"}, {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK},
          {ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, "(absent)"}, {ATTR_NAME_IS_ARRAY_TRANSFORMING, "(absent)"},
          {ATTR_NAME_SPARE_REBUILD_MODE, ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED},
          {ATTR_NAME_ACCELERATION_MODE, ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT},
          {ATTR_NAME_MULTI_DOMAIN_STATUS, "(absent)"}, {ATTR_NAME_ARRAY_LABEL, "A"}}},
        {"gap beyond the alignment",
         {Ld(0, Config(0, 1000)), Ld(1, Config(2048, 1000))},
         {{ATTR_NAME_ARRAY_HAS_GAPS, ATTR_VALUE_ARRAY_HAS_GAPS_TRUE}, {ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, "1048"},
          {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_LOGICAL_DRIVES_NOT_CONTIGUOUS}, {ATTR_NAME_NEXT_DATA_OFFSET, "3048"},
          {ATTR_NAME_FREE_BLOCKS, "1993904"}, {ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, "1048576"},
          {ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, "1"}}},
        {"gap of the strip less one block",
         {Ld(0, Config(0, 897, 7)), Ld(1, Config(1024, 1000, 7))},
         {{ATTR_NAME_ARRAY_HAS_GAPS, "(absent)"}, {ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, "127"},
          {ATTR_NAME_FREE_BLOCKS, "1995952"}, {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK}}},
        {"gap of the strip",
         {Ld(0, Config(0, 896, 7)), Ld(1, Config(1024, 1000, 7))},
         {{ATTR_NAME_ARRAY_HAS_GAPS, ATTR_VALUE_ARRAY_HAS_GAPS_TRUE}, {ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, "128"}}},
        {"a logical drive starting inside the one before",
         {Ld(0, Config(0, 2000)), Ld(1, Config(1000, 1000))},
         {{ATTR_NAME_ARRAY_HAS_GAPS, ATTR_VALUE_ARRAY_HAS_GAPS_TRUE},
          {ATTR_NAME_ALIGNMENT_LARGEST_GAP_BLOCKS, "18446744073709550616"},
          {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_LOGICAL_DRIVES_NOT_CONTIGUOUS}, {ATTR_NAME_NEXT_DATA_OFFSET, "2000"}}},
        {"aligned starts",
         {Ld(0, Config(2048, 100)), Ld(1, Config(8192, 100))},
         {{ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, "1048576"}, {ATTR_NAME_NEXT_DATA_OFFSET, "8292"}}},
        {"same first block",
         {Ld(0, Config(0, 500)), Ld(1, Config(0, 700))},
         {{ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, "1"}, {ATTR_NAME_NEXT_DATA_OFFSET, "700"},
          {ATTR_NAME_FREE_BLOCKS, "1998600"}}},
        {"full",
         {Ld(0, Config(0, kDriveBlocks))},
         {{ATTR_NAME_FREE_BLOCKS, "0"}, {ATTR_NAME_FREE_KB, "0"}, {ATTR_NAME_USED_KB, "1000000"},
          {ATTR_NAME_TOTAL_KB, "1000000"}, {ATTR_NAME_PERCENT_USED, "100.00"}, {ATTR_NAME_PERCENT_FREE, "0.00"}}},
        {"too little left for another logical drive",
         {Ld(0, Config(0, kDriveBlocks - 32129))},
         {{ATTR_NAME_FREE_BLOCKS, "64258"}, {ATTR_NAME_PERCENT_USED, "100.00"}, {ATTR_NAME_PERCENT_FREE, "0.00"}}},
        {"just enough left",
         {Ld(0, Config(0, kDriveBlocks - 32130))},
         {{ATTR_NAME_PERCENT_USED, "96.79"}, {ATTR_NAME_PERCENT_FREE, "3.21"}}},
        {"fault tolerant and rebuilding",
         {Ld(0, Config(0, 1000, 0, 2), 5)},
         {{ATTR_NAME_HAS_FAULT_TOLERANT_DRIVE, ATTR_VALUE_HAS_FAULT_TOLERANT_DRIVE_TRUE},
          {ATTR_NAME_IS_ARRAY_TRANSFORMING, ATTR_VALUE_IS_ARRAY_TRANSFORMING_TRUE},
          {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK}}},
        {"erasing", {Ld(0, Config(0, 1000), 15)}, {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_HAS_ERASING_DRIVE}}},
        {"initialising", {Ld(0, Config(0, 1000), 18)},
         {{ATTR_NAME_STATUS, ATTR_VALUE_STATUS_HAS_INITIALIZING_LOGICAL_DRIVE}}},
        {"a failed logical drive holds no space",
         {Ld(0, Config(0, 1000)), Ld(1, Config(5000, 1000), 1)},
         {{ATTR_NAME_NEXT_DATA_OFFSET, "1000"}, {ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE, "0"},
          {ATTR_NAME_ARRAY_HAS_GAPS, "(absent)"}}},
        {"roaming spares and I/O bypass",
         {Ld(0, Config(0, 1000, 0, 0, 0x09))},
         {{ATTR_NAME_SPARE_REBUILD_MODE, ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING},
          {ATTR_NAME_ACCELERATION_MODE, ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH}},
         {{ATTR_NAME_IO_BYPASS_SUPPORTED, "ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE"}}},
        {"I/O bypass not supported",
         {Ld(0, Config(0, 1000, 0, 0, 0x08))},
         {{ATTR_NAME_ACCELERATION_MODE, ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT}}},
        {"multipath with a path failure",
         {LogicalDriveRecords{0, Status(0).u8(1027, 0x02), Config(0, 1000)}},
         {{ATTR_NAME_MULTI_DOMAIN_STATUS, ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE}},
         {{ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE}}},
        {"multipath", {Ld(0, Config(0, 1000))}, {{ATTR_NAME_MULTI_DOMAIN_STATUS, ATTR_VALUE_MULTI_DOMAIN_STATUS_OK}},
         {{ATTR_NAME_MULTI_PATH_SUPPORTED, ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE}}},
        {"unaligned on 4K drives",
         {Ld(0, Config(100, 1000, 7))},
         {{ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES, ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_TRUE},
          {ATTR_NAME_ALIGNMENT_SIZE, "4096"}, {ATTR_NAME_NEXT_DATA_OFFSET, "1104"},
          {ATTR_NAME_MAX_ALIGNED_PHYSICAL_DRIVE_BLOCK_SIZE, "2048"}},
         {},
         3},
        {"aligned on 4K drives",
         {Ld(0, Config(256, 1000, 7))},
         {{ATTR_NAME_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES, ATTR_VALUE_ARRAY_HAS_UNALIGNED_LOGICAL_DRIVES_FALSE}},
         {},
         3},
    };
    // Alignment: the largest power of two dividing the start block, times 512. A start of 2048
    // gives 1048576. A start of 100 is divisible by 4, giving 2048, and is unaligned for 8-block
    // (4096-byte) alignment, so the end of 1100 is rounded up to the next multiple of 8, 1104. A
    // start of 256 is aligned.
    for (const SpaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayTree tree;
        Core::OperationReturn result;
        // 32129 blocks left per drive still counts as 100.00% used, while 32130 gives
        // 32130/1000000 = 3.21% free. A logical drive with status 1 is left out of the extents,
        // offset and deleteable number.
        const Core::DevicePtr array = RunSpaceCase(c, result, tree);
        EXPECT_TRUE(result.isSuccess());
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(Attr(array, name), value) << name;
        }
    }
}

TEST(ArraySpace, AFailedLogicalDriveCommandEndsTheWalkAndKeepsTheStatus)
{
    // Each run removes logical drive 1's status record or its configuration record, so that
    // request gets no answer.
    for (const bool failConfig : {false, true}) {
        SCOPED_TRACE(failConfig ? "configuration" : "status");
        ArrayTree tree;
        // Three logical drives. The walk is expected to stop at drive 1 and never reach drive 2.
        SpaceCase c{"", {Ld(0, Config(0, 1000)), Ld(1, Config(2000, 1000)), Ld(2, Config(4000, 1000))}, {}};
        for (uint16_t i : {0, 1}) tree.controller().identify[i] = Identify(kDriveBlocks).bytes;
        for (const LogicalDriveRecords& ld : c.logicalDrives) {
            tree.controller().status[ld.number] = ld.status.bytes;
            tree.controller().config[ld.number] = ld.config.bytes;
        }
        (failConfig ? tree.controller().config : tree.controller().status).erase(1);
        const Core::DevicePtr array = tree.AddArray(0, {0, 1}, {0, 1, 2});
        // The preset values show that a failed walk leaves the status and free blocks untouched.
        // The spare, acceleration and boot-connector attributes are still published with their
        // defaults.
        Set(array, ATTR_NAME_STATUS, "previous");
        Set(array, ATTR_NAME_FREE_BLOCKS, "previous");
        const Core::OperationReturn result = TopDown(array);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(Attr(array, ATTR_NAME_STATUS), "previous");
        EXPECT_EQ(Attr(array, ATTR_NAME_FREE_BLOCKS), "previous");
        EXPECT_EQ(Attr(array, ATTR_NAME_NEXT_DATA_OFFSET), "(absent)");
        EXPECT_EQ(Attr(array, ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE), "(absent)");
        EXPECT_EQ(Attr(array, ATTR_NAME_SPARE_REBUILD_MODE), ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED);
        EXPECT_EQ(Attr(array, ATTR_NAME_ACCELERATION_MODE), ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT);
        EXPECT_EQ(Attr(array, ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR), ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_FALSE);
        // Logical drive 2 is never asked.
        for (const auto& [opcode, number] : tree.controller().sent) {
            EXPECT_FALSE(opcode != 0x15 && number == 2);
        }
    }
}

TEST(ArraySpace, WithoutLogicalDrivesAllUsableSpaceIsFree)
{
    ArrayTree tree;
    // Each drive reserves 1000 blocks. Free space is 3 × (1000000 − 1000) = 2997000 blocks, or
    // 1498500 KB, and the reserve is 1000·512/1024 = 500 KB per drive. Total KB stays absent with
    // no logical drive.
    for (uint16_t i : {0, 1, 2}) tree.controller().identify[i] = Identify(kDriveBlocks, 512, 1000).bytes;
    const Core::DevicePtr array = tree.AddArray(0, {0, 1, 2}, {});
    EXPECT_TRUE(TopDown(array).isSuccess());
    const std::pair<const char*, const char*> expected[] = {
        {ATTR_NAME_NEXT_DATA_OFFSET, "0"}, {ATTR_NAME_FREE_BLOCKS, "2997000"}, {ATTR_NAME_FREE_KB, "1498500"},
        {ATTR_NAME_USED_KB, "0"}, {ATTR_NAME_PERCENT_USED, "0.00"}, {ATTR_NAME_PERCENT_FREE, "100.00"},
        {ATTR_NAME_TOTAL_KB, "(absent)"}, {ATTR_NAME_RIS_KB_PER_PHYSICAL_DRIVE, "500"},
        {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_OK}};
    for (const auto& [name, value] : expected) EXPECT_EQ(Attr(array, name), value) << name;
}

TEST(ArraySpace, BadDrivesGiveZeroTextsAndAFailedArray)
{
    ArrayTree tree;
    tree.controller().identify[0] = Identify(kDriveBlocks).bytes;
    // Clears the same byte the offline helper clears, so drive 1 is bad.
    tree.controller().identify[1] = Identify(kDriveBlocks).u8(103, 0).bytes;
    tree.controller().status[0] = Status(15).bytes; // erasing: the failed drive wins
    tree.controller().config[0] = Config(0, 1000).bytes;
    const Core::DevicePtr array = tree.AddArray(0, {0, 1}, {0});
    // With bad drives, free blocks and both percentages are written as "0", but free KB keeps its
    // preset. The next data offset still comes from the logical drive's 1000 blocks.
    Set(array, ATTR_NAME_FREE_KB, "previous");
    EXPECT_TRUE(TopDown(array).isSuccess());
    const std::pair<const char*, const char*> expected[] = {
        {ATTR_NAME_FREE_BLOCKS, "0"}, {ATTR_NAME_PERCENT_USED, "0"}, {ATTR_NAME_PERCENT_FREE, "0"},
        {ATTR_NAME_FREE_KB, "previous"}, {ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE, "0"},
        {ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED}, {ATTR_NAME_NEXT_DATA_OFFSET, "1000"}};
    for (const auto& [name, value] : expected) EXPECT_EQ(Attr(array, name), value) << name;
}

// --- status, spares, predictive spare rebuild, boot connector ---

TEST(ArrayStatus, TheFirstConditionThatHoldsWins)
{
    struct Case {
        const char* name;
        bool failedBit;
        bool drivesGood;
        bool erasing;
        bool gaps;
        bool sparesLargeEnough;
        bool initialising;
        const char* status;
    };
    // Each row turns off the condition that won in the row above. The table thus walks the
    // precedence: the failed physical drive bit, then bad drives, erasing, gaps, spares too small,
    // initialising, and finally OK.
    const Case cases[] = {
        {"all well", false, true, false, false, true, false, ATTR_VALUE_STATUS_OK},
        {"failed bit wins", true, false, true, true, false, true, ATTR_VALUE_STATUS_HAS_FAILED_PHYSICAL_DRIVE},
        {"bad drive over erasing", false, false, true, true, false, true, ATTR_VALUE_STATUS_FAILED},
        {"erasing over gaps", false, true, true, true, false, true, ATTR_VALUE_STATUS_HAS_ERASING_DRIVE},
        {"gaps over spares", false, true, false, true, false, true, ATTR_VALUE_STATUS_LOGICAL_DRIVES_NOT_CONTIGUOUS},
        {"spares over initialising", false, true, false, false, false, true,
         ATTR_VALUE_STATUS_SPARE_DRIVE_SIZE_TOO_SMALL},
        {"initialising", false, true, false, false, true, true, ATTR_VALUE_STATUS_HAS_INITIALIZING_LOGICAL_DRIVE},
    };
    for (const Case& c : cases) {
        ArrayTree tree;
        // The failed bit is given through the fifth AddArray argument as entry {0}. Gaps are read
        // from the array attribute rather than passed in.
        const Core::DevicePtr array = tree.AddArray(0, {0}, {}, {}, c.failedBit ? std::vector<uint16_t>{0} : std::vector<uint16_t>{});
        if (c.gaps) Set(array, ATTR_NAME_ARRAY_HAS_GAPS, ATTR_VALUE_ARRAY_HAS_GAPS_TRUE);
        EXPECT_EQ(ReadArrayInfo::arrayStatus(AsArray(array), c.drivesGood, c.erasing, c.sparesLargeEnough,
                                             c.initialising),
                  c.status)
            << c.name;
    }
}

TEST(ArraySpares, OnlyTheArraysOwnSparesMustHoldItsDrives)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, const char*>> spares; // index, total blocks (nullptr: none)
        std::vector<uint16_t> spareMap;
        bool largeEnough;
    };
    // A spare counts only if its index is in the array's spare map, and it must hold the array's
    // 1000 blocks per drive: 1000 passes and 999 fails. Spare 4 of 10 blocks is ignored when the
    // map names only 5. A spare with no size is not held against the array.
    const Case cases[] = {
        {"no spares", {}, {}, true},
        {"exactly the size", {{4, "1000"}}, {4}, true},
        {"one block short", {{4, "999"}}, {4}, false},
        {"small spare of another array", {{4, "10"}, {5, "2000"}}, {5}, true},
        {"spare without a size", {{4, nullptr}}, {4}, true},
    };
    for (const Case& c : cases) {
        ArrayTree tree;
        const Core::DevicePtr array = tree.AddArray(0, {0}, {}, c.spareMap);
        Set(array, ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE, "1000");
        for (const auto& [index, blocks] : c.spares) {
            const Core::DevicePtr spare = tree.AddDrive(index, 1);
            if (blocks != nullptr) Set(spare, ATTR_NAME_TOTAL_BLOCKS, blocks);
        }
        EXPECT_EQ(ReadArrayInfo::areSpareDrivesLargeEnough(AsArray(array)), c.largeEnough) << c.name;
    }
}

TEST(ArrayDrives, PredictiveSpareRebuildAndBootConnectorLookAtTheArraysDataDrives)
{
    ArrayTree tree;
    const Core::DevicePtr array = tree.AddArray(0, {1}, {});
    // Drive 0 is not among the array's data drives {1}.
    const Core::DevicePtr other = tree.AddDrive(0); // data drive of another array
    const Core::DevicePtr own = tree.AddDrive(1);
    Set(other, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA);
    Set(other, ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, "ATTR_VALUE_DRIVE_ON_BOOT_CONNECTOR_TRUE");

    // Without the controller's setting nothing is said about predictive spare rebuild.
    ReadArrayInfo::publishPredictiveSpareRebuild(AsArray(array));
    EXPECT_FALSE(array->hasAttribute(ATTR_NAME_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD));
    Set(tree.controllerPtr, ATTR_NAME_PREDICTIVE_SPARE_REBUILD, ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED);

    ReadArrayInfo::publishPredictiveSpareRebuild(AsArray(array));
    ReadArrayInfo::publishBootConnector(AsArray(array));
    // Drive 0's PSA failure and boot-connector flag do not count, since it is not one of the
    // array's data drives.
    EXPECT_EQ(Attr(array, ATTR_NAME_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD),
              ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_FALSE);
    EXPECT_EQ(Attr(array, ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR), ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_FALSE);

    // Once the array's own data drive carries the same values, both results turn true.
    Set(own, ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA);
    Set(own, ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, "ATTR_VALUE_DRIVE_ON_BOOT_CONNECTOR_TRUE");
    ReadArrayInfo::publishPredictiveSpareRebuild(AsArray(array));
    ReadArrayInfo::publishBootConnector(AsArray(array));
    EXPECT_EQ(Attr(array, ATTR_NAME_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD),
              ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_TRUE);
    EXPECT_EQ(Attr(array, ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR), ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_TRUE);
}

} // namespace
} // namespace array_info_test
