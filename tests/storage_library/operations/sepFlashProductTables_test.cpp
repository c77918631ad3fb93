// The SEP flash product tables: their shape (rows per class of parameters,
// minimum revisions, key lengths), the product key with and without the
// switch that lets unlisted SEPs be flashed, and the minimum-revision rule.
#include "storage_library/operations/sepFlashProductTables.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/sep.h"
#include "storage_library/sysmod/transportAddress.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace {

using namespace Operations;

// The revision attribute is set only when one is given, so the nullopt cases check a SEP that has
// no revision at all.
Core::DevicePtr MakeSep(const std::string& product, const std::optional<std::string>& revision)
{
    Core::SysMod::TransportAddress fields{};
    fields[Core::SysMod::TA_DEVICE_INDEX] = "5";
    fields[Core::SysMod::TA_DEVICE_TYPE] = "SEP";
    Core::DevicePtr sep(new Schema::SEP(Core::SysMod::FormatTransportAddress(fields), 0, ""));
    sep->setAttribute(Core::AttributePair(ATTR_NAME_PRODUCT_ID, product));
    if (revision) {
        sep->setAttribute(Core::AttributePair(ATTR_NAME_FIRMWARE_REVISION, *revision));
    }
    return sep;
}

// Saves the global AnySepFlash capability, sets it, and restores the saved value on destruction,
// so no test leaves the switch changed for the tests after it.
class AnySepFlashSwitch {
public:
    explicit AnySepFlashSwitch(bool enabled) : saved_(IsCapabilityEnabled(CapabilityFlag::AnySepFlash))
    {
        SetCapabilityEnabled(CapabilityFlag::AnySepFlash, enabled);
    }
    ~AnySepFlashSwitch() { SetCapabilityEnabled(CapabilityFlag::AnySepFlash, saved_); }

private:
    bool saved_;
};

TEST(SEPFlashProductTables, RowsFallIntoTheParameterClassesWithTheirMinimums)
{
    // Both table functions run before the maps are read.
    sepFlashProductTable();
    sepMinimumFirmwareRevisionTable();
    const SEPFlashProductMap& products = sepFlashProducts();
    const SEPMinimumRevisionMap& minimums = sepMinimumFirmwareRevisions();
    EXPECT_EQ(products.size(), 34u);
    // The two counts differ by one because the generic key has a product row but no minimum, as
    // the loop checks.
    EXPECT_EQ(minimums.size(), 33u);

    // Rows are counted per tuple of mode, transfer size, rescan delay, reset-on-error flag and
    // parallel limit.
    typedef std::tuple<unsigned, unsigned, unsigned, unsigned, unsigned> Class;
    std::map<Class, unsigned> rows;
    std::map<float, unsigned> minimumCounts;
    unsigned shortKeys = 0;
    for (auto it = products.begin(); it != products.end(); ++it) {
        const FlashProductInfo& info = *it->second;
        ++rows[Class(info.mode, info.transferSize, info.rescanDelay, info.resetOnFlashError, info.parallelLimit)];
        if (it->first == GENERIC_SEP_PRODUCT_KEY) {
            EXPECT_FALSE(minimums.contains(it->first));
            continue;
        }
        ASSERT_TRUE(minimums.contains(it->first)) << it->first;
        ++minimumCounts[minimums.find(it->first)->second];
        // Every key is 16 characters except exactly one, which has 10.
        if (it->first.size() != 16) {
            EXPECT_EQ(it->first.size(), 10u) << it->first;
            ++shortKeys;
        }
    }
    EXPECT_EQ(shortKeys, 1u);
    // The counts add up to 34 (1+1+2+1+15+8+4+1+1), which is every row including the generic one.
    const std::map<Class, unsigned> expected = {
        {Class(0x07, 0, 0, 0, 1), 1},           {Class(0x0E, 4096, 0, 0, 1), 1},
        {Class(0x0E, 4096, 0, 0, 255), 2},      {Class(0x0E, 256, 0, 0, 255), 1},
        {Class(0xEF, 0, 135000, 0, 255), 15},   {Class(0xEF, 0, 135000, 1, 255), 8},
        {Class(0xEF, 0, 135000, 1, 1), 4},      {Class(0xEF, 0, 255000, 1, 1), 1},
        {Class(0xEF, 0, 375000, 0, 255), 1},
    };
    EXPECT_EQ(rows, expected);
    // These add up to 33, one for each non-generic key. The float keys are compared exactly, so
    // each literal must equal the table's single-precision value.
    const std::map<float, unsigned> expectedMinimums = {{0.02f, 23}, {0.01f, 5}, {1.2f, 3}, {1.0f, 1}, {0.0f, 1}};
    EXPECT_EQ(minimumCounts, expectedMinimums);
}

TEST(SEPFlashProductTables, KeySetsHoldListedProductsOfTheRightModes)
{
    sepFlashProductTable();
    unsigned batched = 0, ordered = 0, binary = 0, idMatch = 0, shift = 0;
    for (auto it = sepFlashProducts().begin(); it != sepFlashProducts().end(); ++it) {
        // Each predicate's bool adds 0 or 1 to its count.
        batched += isBatchedFlashProduct(it->first);
        ordered += isDeviceNumberOrderedProduct(it->first);
        binary += isBinaryImageProduct(it->first);
        idMatch += isProductIdMatchProduct(it->first);
        shift += isAddressShiftProduct(it->first);
    }
    EXPECT_EQ(batched, 4u);
    EXPECT_EQ(ordered, 3u);
    EXPECT_EQ(binary, 24u);
    EXPECT_EQ(idMatch, 2u);
    EXPECT_EQ(shift, 1u);
    // The generic key counts as a binary-image product, and an unlisted 16-character key does not.
    EXPECT_TRUE(isBinaryImageProduct(GENERIC_SEP_PRODUCT_KEY));
    EXPECT_FALSE(isBinaryImageProduct("NOT LISTED      "));
}

TEST(SEPFlashProductTables, UnlistedProductAnswersThroughTheGenericKeyOnlyWhileAllowed)
{
    const Core::DevicePtr sep = MakeSep("OTHER MAKER SEP ", std::nullopt);
    {
        AnySepFlashSwitch on(true);
        // With the switch on, the unlisted product maps to the generic key and takes the generic
        // row's values: mode 0xEF, transfer size 0, rescan delay 135000, no reset, parallel limit
        // 255.
        EXPECT_EQ(sepFlashProductKey(sep), GENERIC_SEP_PRODUCT_KEY);
        EXPECT_TRUE(isKnownSEPProduct(sep));
        EXPECT_TRUE(sepMeetsMinimumFirmwareRevision(sep));
        EXPECT_TRUE(isModeEFSEP(sep));
        // The info is prefilled with 7, 1, 2, 3, 4 so the checks can tell which fields get
        // overwritten; with the switch off, mode 7 and limit 4 remain.
        FlashProductInfo info{7, 1, 2, 3, 4};
        getSEPFlashProductInfo(sep, info);
        EXPECT_EQ(info.mode, 0xEF);
        EXPECT_EQ(info.transferSize, 0u);
        EXPECT_EQ(info.rescanDelay, 135000u);
        EXPECT_EQ(info.resetOnFlashError, 0);
        EXPECT_EQ(info.parallelLimit, 255);
    }
    AnySepFlashSwitch off(false);
    EXPECT_EQ(sepFlashProductKey(sep), "OTHER MAKER SEP ");
    EXPECT_FALSE(isKnownSEPProduct(sep));
    // An unlisted product has no minimum to fail, so it passes even with no revision.
    EXPECT_TRUE(sepMeetsMinimumFirmwareRevision(sep));
    EXPECT_FALSE(isModeEFSEP(sep));
    FlashProductInfo info{7, 1, 2, 3, 4};
    getSEPFlashProductInfo(sep, info);
    EXPECT_EQ(info.mode, 7);
    EXPECT_EQ(info.parallelLimit, 4);
}

TEST(SEPFlashProductTables, MinimumRevisionIsComparedInSinglePrecision)
{
    struct Case {
        const char* product;
        std::optional<std::string> revision;
        bool meets;
    };
    // A revision passes when it starts with a number at or above the minimum: the leading space
    // and plus sign of " +1.3" and the trailing "a" of "1.20a" are accepted. "rev 2" and a missing
    // revision fail, while MELK26 passes with no revision or with "x".
    const Case cases[] = {
        {"VEN12 LFF       ", "1.2", true},
        {"VEN12 LFF       ", "1.20", true},
        {"VEN12 LFF       ", "1.20a", true},
        {"VEN12 LFF       ", " +1.3", true},
        {"VEN12 LFF       ", "1.19", false},
        {"VEN12 LFF       ", std::nullopt, false},
        {"VEN12 LFF       ", "rev 2", false},
        {"MELK26 SEP", std::nullopt, true},
        {"MELK26 SEP", "x", true},
        {"VSEP12 SEP      ", "0.02", true},
        {"VSEP12 SEP      ", "0.01", false},
        {"VTS7 SWITCH     ", "1.0", true},
        {"VTS7 SWITCH     ", "0.99", false},
    };
    // Parsing "1.2" into a float gives exactly 1.2f, while the double 1.2 lies just below 1.2f, so
    // an equal revision passes only when both sides are compared in single precision.
    AnySepFlashSwitch off(false);
    for (const Case& c : cases) {
        const Core::DevicePtr sep = MakeSep(c.product, c.revision);
        EXPECT_EQ(sepMeetsMinimumFirmwareRevision(sep), c.meets) << c.product << " " << c.revision.value_or("<none>");
    }
}

TEST(SEPFlashProductTables, KeysAreComparedWithTheirTrailingBlanks)
{
    AnySepFlashSwitch off(false);
    // Only the exact 16-character key with its trailing blanks is known; the 10-character and
    // 17-character spellings are not.
    EXPECT_TRUE(isKnownSEPProduct(MakeSep("VSEP12 SEP      ", "2.10")));
    EXPECT_FALSE(isKnownSEPProduct(MakeSep("VSEP12 SEP", "2.10")));
    EXPECT_FALSE(isKnownSEPProduct(MakeSep("VSEP12 SEP       ", "2.10")));
    EXPECT_TRUE(isModeEFSEP(MakeSep("VSEP12 SEP      ", "2.10")));
    EXPECT_FALSE(isModeEFSEP(MakeSep("VEX24 EXPCARD   ", "2.10")));
    EXPECT_FALSE(isModeEFSEP(MakeSep("VEN12 LFF       ", "1.0")));
}

} // namespace
