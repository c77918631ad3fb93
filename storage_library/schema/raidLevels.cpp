/*
 * Derives a RAID level text from configuration codes and counts the data drives of a logical
 * drive. GetRaidLevelText maps fault-tolerance codes to levels. DataDriveCountForRaid applies one
 * formula per level in signed arithmetic. IsDriveCountValidForRaid checks the counts, through
 * validGroups for RAID 50 and 60 and through the kAlwaysWritten table for the rest.
 * GetDataDriveCount and GetDataDriveCountChecked run FillRaidGeometryDefaults first, so that
 * inputs left open are filled before either rule is applied.
 */
#include "storage_library/schema/raidLevels.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/array.h"

namespace Schema {

namespace {

// Selector for a single parity group. Any other selector picks the grouped level for codes 3 and 5
// and the empty text for code 6.
constexpr uint8_t kSelectorSingleGroup = 2;
// Group count marking "left open"; FillRaidGeometryDefaults replaces it with the attribute's value
// or 0.
constexpr uint16_t kGroupCountOpen = 0xFFFF;

// Data drives written by the validity rule of a level whose count is always
// written; n drives, in 16-bit arithmetic.
struct AlwaysWritten {
    const char* level;
    bool (*valid)(uint16_t n);
    uint16_t (*dataDrives)(uint16_t n);
};

// Below a level's minimum the count still wraps in 16 bits. RAID 6 with n = 1 gives 1 - 2 cast to
// 65535, and RAID 61 with n = 2 gives 2/2 - 2, also 65535; valid is false in both cases.
const AlwaysWritten kAlwaysWritten[] = {
    {ATTR_VALUE_RAID_61, [](uint16_t n) { return n >= 8 && n % 2 == 0; },
     [](uint16_t n) { return static_cast<uint16_t>(n / 2 - 2); }},
    {ATTR_VALUE_RAID_6, [](uint16_t n) { return n >= 4; }, [](uint16_t n) { return static_cast<uint16_t>(n - 2); }},
    {ATTR_VALUE_RAID_51, [](uint16_t n) { return n >= 6 && n % 2 == 0; },
     [](uint16_t n) { return static_cast<uint16_t>(n / 2 - 1); }},
    {ATTR_VALUE_RAID_5, [](uint16_t n) { return n >= 3; }, [](uint16_t n) { return static_cast<uint16_t>(n - 1); }},
    {ATTR_VALUE_RAID_4, [](uint16_t n) { return n >= 3; }, [](uint16_t n) { return static_cast<uint16_t>(n - 1); }},
    {ATTR_VALUE_RAID_10, [](uint16_t n) { return n >= 4 && n % 2 == 0; },
     [](uint16_t n) { return static_cast<uint16_t>(n / 2); }},
    {ATTR_VALUE_RAID_10QTX, [](uint16_t n) { return n >= 6 && n % 3 == 0; },
     [](uint16_t n) { return static_cast<uint16_t>(n / 3); }},
    {ATTR_VALUE_RAID_1, [](uint16_t n) { return n == 2; }, [](uint16_t n) { return static_cast<uint16_t>(n / 2); }},
    {ATTR_VALUE_RAID_1QTX, [](uint16_t n) { return n == 3; },
     [](uint16_t n) { return static_cast<uint16_t>(n / 3); }},
    {ATTR_VALUE_RAID_0, [](uint16_t n) { return n >= 1; }, [](uint16_t n) { return n; }},
};

// RAID 50 and 60: n >= 8 (60) or 6 (50), at least two groups, whole groups
// of at least 4 (60) or 3 (50) drives.
bool validGroups(uint16_t n, uint16_t g, uint16_t minimumDrives, uint16_t minimumPerGroup)
{
    // RAID 60 with n = 8, g = 2 passes (4 drives per group). n = 12, g = 4 fails with 3 per group.
    // Testing g >= 2 first keeps n % g from dividing by zero.
    return n >= minimumDrives && g >= 2 && n % g == 0 && n / g >= minimumPerGroup;
}

} // namespace

std::string GetRaidLevelText(const uint8_t& faultTolerance, const uint8_t& selector, const uint16_t& driveCount)
{
    const bool single = selector == kSelectorSingleGroup;
    switch (faultTolerance) {
    case 0: return ATTR_VALUE_RAID_0;
    case 1: return ATTR_VALUE_RAID_4;
    // Code 2 depends on the drive-count value: exactly 1 gives RAID 1, anything else RAID 10.
    case 2: return driveCount == 1 ? ATTR_VALUE_RAID_1 : ATTR_VALUE_RAID_10;
    case 3: return single ? ATTR_VALUE_RAID_5 : ATTR_VALUE_RAID_50;
    case 4: return ATTR_VALUE_RAID_51;
    case 5: return single ? ATTR_VALUE_RAID_6 : ATTR_VALUE_RAID_60;
    case 6:
        if (!single) return std::string();
        // With selector 2, a drive-count value of 2 gives RAID 1QTX and 3 gives RAID 10QTX.
        return driveCount <= 2 ? ATTR_VALUE_RAID_1QTX : ATTR_VALUE_RAID_10QTX;
    default: return std::string();
    }
}

int64_t DataDriveCountForRaid(uint16_t driveCount, std::string raidLevel, uint16_t groupCount)
{
    // Widened to 32 bits so that subtractions go negative instead of wrapping: RAID 6 with n = 1
    // returns -1.
    const int32_t n = driveCount;
    const int32_t g = groupCount;
    if (raidLevel == ATTR_VALUE_RAID_0) return n;
    if (raidLevel == ATTR_VALUE_RAID_1 || raidLevel == ATTR_VALUE_RAID_10) return n / 2;
    if (raidLevel == ATTR_VALUE_RAID_5) return n - 1;
    // RAID 50 and 60 give data drives per group. n = 6, g = 2 gives (6 - 2) / 2 = 2 for RAID 50; n
    // = 8, g = 2 gives (8 - 4) / 2 = 2 for RAID 60. g = 0 returns 0.
    if (raidLevel == ATTR_VALUE_RAID_50) return g != 0 ? (n - g) / g : 0;
    if (raidLevel == ATTR_VALUE_RAID_6) return n - 2;
    if (raidLevel == ATTR_VALUE_RAID_60) return g != 0 ? (n - 2 * g) / g : 0;
    if (raidLevel == ATTR_VALUE_RAID_1QTX || raidLevel == ATTR_VALUE_RAID_10QTX) return n / 3;
    return 0;
}

bool IsDriveCountValidForRaid(const std::string& raidLevel, uint16_t driveCount, uint16_t groupCount,
                              uint16_t& dataDriveCount)
{
    const uint16_t n = driveCount;
    const uint16_t g = groupCount;
    // RAID 50 and 60 are tested before the table, which has no rows for them. A failed check
    // leaves dataDriveCount at the caller's value, and n = 8, g = 2 writes 8 - 4 = 4.
    if (raidLevel == ATTR_VALUE_RAID_60) {
        if (!validGroups(n, g, 8, 4)) return false;
        dataDriveCount = static_cast<uint16_t>(n - 2 * g);
        return true;
    }
    if (raidLevel == ATTR_VALUE_RAID_50) {
        if (!validGroups(n, g, 6, 3)) return false;
        dataDriveCount = static_cast<uint16_t>(n - g);
        return true;
    }
    for (const AlwaysWritten& rule : kAlwaysWritten) {
        if (raidLevel == rule.level) {
            // The count is written before validity is returned, and the first row whose level text
            // matches decides.
            dataDriveCount = rule.dataDrives(n);
            return rule.valid(n);
        }
    }
    // Unknown level: false, with dataDriveCount untouched.
    return false;
}

void FillRaidGeometryDefaults(const Core::Device& logicalDrive, uint16_t& driveCount, std::string& raidLevel,
                              uint16_t& groupCount)
{
    // Only a count of 0 is filled; the number of set entries in the array's data-drive map becomes
    // the count.
    if (driveCount == 0 && logicalDrive.HasParent()) {
        // A parent that is not an array has no data-drive map: the count stays 0.
        if (Array* array = dynamic_cast<Array*>(logicalDrive.GetParent().get())) {
            driveCount = static_cast<uint16_t>(array->GetDataDriveMap().countSet());
        }
    }
    if (raidLevel.empty()) {
        raidLevel = logicalDrive.getAttributeString(ATTR_NAME_RAID);
    }
    if (groupCount == kGroupCountOpen) {
        groupCount = 0;
        if (logicalDrive.hasAttribute(ATTR_NAME_PARITY_GROUP_COUNT)) {
            // The attribute text goes through toUnsignedShort. Without the attribute the count
            // stays 0, which DataDriveCountForRaid turns into 0 data drives for RAID 50 and 60.
            groupCount = static_cast<uint16_t>(
                Common::toUnsignedShort(logicalDrive.getAttributeString(ATTR_NAME_PARITY_GROUP_COUNT)));
        }
    }
}

int64_t GetDataDriveCount(const Core::Device& logicalDrive, uint16_t driveCount, std::string raidLevel,
                          uint16_t groupCount)
{
    FillRaidGeometryDefaults(logicalDrive, driveCount, raidLevel, groupCount);
    return DataDriveCountForRaid(driveCount, raidLevel, groupCount);
}

uint16_t GetDataDriveCountChecked(const Core::Device& logicalDrive, uint16_t driveCount, std::string raidLevel,
                                  uint16_t groupCount)
{
    FillRaidGeometryDefaults(logicalDrive, driveCount, raidLevel, groupCount);
    // Starts at 0 so that an unknown level, or a failed RAID 50 or 60 check, returns 0. Other
    // levels return their written count even when invalid.
    uint16_t dataDrives = 0;
    (void)IsDriveCountValidForRaid(raidLevel, driveCount, groupCount, dataDrives);
    return dataDrives;
}

} // namespace Schema
