// Controller identification over the maker's rows: the counts the lookups
// rely on, the primary table before the subsystem maps, the wildcard row,
// repeated keys, the generic-controller switch, families and OEM ids.
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/sysmod/makerProductRows.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using Core::SysMod::kControllerIdentityRows;
using Core::SysMod::kControllerSubsystemRows;

// Decimal text of an id, the form in which the lookups below take the PCI ids.
std::string dec(uint32_t value)
{
    return Common::toString(static_cast<unsigned int>(value));
}

// Packs the subsystem vendor id above the subsystem id: vendor 0x1234 with subsystem 0x0056 gives
// 0x12340056.
uint32_t ssid(const Core::SysMod::ControllerIdentityRow& row)
{
    return (uint32_t{row.pciSubsystemVendorId} << 16) | row.pciSubsystemId;
}

// Packs vendor and device id the same way, giving the second key of a primary-table lookup.
uint32_t did(const Core::SysMod::ControllerIdentityRow& row)
{
    return (uint32_t{row.pciVendorId} << 16) | row.pciDeviceId;
}

TEST(ControllerIdentification, RowsHaveTheCountsTheLookupsRelyOn)
{
    // The table has 127 rows and the last is a terminator with vendor 0 and an empty name, so
    // every loop here walks only the first 126.
    ASSERT_EQ(std::size(kControllerIdentityRows), 127u);
    const auto& terminator = kControllerIdentityRows[126];
    EXPECT_EQ(terminator.pciVendorId, 0);
    EXPECT_STREQ(terminator.controllerName, "");
    std::set<std::string> names;
    std::map<std::string, int> families;
    std::set<std::string> oems;
    std::set<uint64_t> identities;
    std::map<uint16_t, int> vendors;
    int wildcards = 0;
    for (size_t i = 0; i < 126; ++i) {
        const auto& row = kControllerIdentityRows[i];
        EXPECT_EQ(row.reserved, 7);
        names.insert(row.controllerName);
        ++families[row.firmwareFamily];
        oems.insert(row.oemId);
        // Both packed ids go into one 64-bit value, and 126 distinct values mean no two rows share
        // a full identity, even though only 120 names are distinct.
        identities.insert((uint64_t{did(row)} << 32) | ssid(row));
        ++vendors[row.pciVendorId];
        wildcards += row.wildcard == 1;
    }
    EXPECT_EQ(names.size(), 120u);
    EXPECT_EQ(oems.size(), 10u);
    EXPECT_EQ(identities.size(), 126u);
    EXPECT_EQ(wildcards, 1);
    EXPECT_EQ(families, (std::map<std::string, int>{{"ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA", 90},
                                                    {"ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL", 15},
                                                    {"ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO", 13},
                                                    {"ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA", 7},
                                                    {"ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT", 1}}));
    // The vendor counts sum to the 126 rows: 117 + 5 + 4.
    EXPECT_EQ(vendors, (std::map<uint16_t, int>{{0x9005, 117}, {0x8086, 5}, {Core::SysMod::kMakerFormerPciVendorId, 4}}));

    ASSERT_EQ(std::size(kControllerSubsystemRows), 132u);
    (void)LookupControllerName({}, {});
    // The maps are read only after one lookup has run, so they are filled by then; 132 subsystem
    // rows collapse to 124 keys because a repeated key keeps one entry.
    EXPECT_EQ(SsidControllerNameMap().size(), 124u);
    EXPECT_EQ(ControllerFamilyMap().size(), 111u);
    EXPECT_EQ(ControllerOemIdMap().size(), 110u);
    std::set<std::string> subsystemFamilies;
    std::set<std::string> subsystemOems;
    for (const auto& row : kControllerSubsystemRows) {
        subsystemFamilies.insert(row.firmwareFamily);
        subsystemOems.insert(row.oemId);
    }
    EXPECT_EQ(subsystemFamilies.size(), 12u);
    EXPECT_EQ(subsystemOems.size(), 3u);
}

TEST(ControllerIdentification, PrimaryTableAnswersBeforeTheSubsystemMapWithoutATrace)
{
    // A primary row whose SSdeviceID is also a key of the map with another name.
    for (size_t i = 0; i < 126; ++i) {
        const auto& row = kControllerIdentityRows[i];
        (void)LookupControllerName({}, {});
        // A primary row is useful here only when the map also holds its subsystem key under a
        // different name, so the answer shows which source gave it.
        const auto keyed = SsidControllerNameMap().find(dec(ssid(row)));
        if (keyed == SsidControllerNameMap().end() || keyed->second == row.controllerName) continue;
        // The full identity matches the primary row, and the primary row's name wins over the
        // map's.
        EXPECT_EQ(LookupControllerName(dec(ssid(row)), dec(did(row))), row.controllerName);
        // A different PCI device id: the map answers.
        EXPECT_EQ(LookupControllerName(dec(ssid(row)), dec(did(row) ^ 0x1)), keyed->second);
        return;
    }
    FAIL() << "no primary row shares its SSdeviceID with another name";
}

TEST(ControllerIdentification, WildcardRowMatchesAnySubsystemId)
{
    for (size_t i = 0; i < 126; ++i) {
        const auto& row = kControllerIdentityRows[i];
        if (row.wildcard != 1) continue;
        // The subsystem vendor half is kept while the low half varies over 0, 0x1234 and 0xFFFF,
        // and each must still find the wildcard row's name.
        for (uint16_t subsystem : {uint16_t{0}, uint16_t{0x1234}, uint16_t{0xFFFF}}) {
            const uint32_t s = (uint32_t{row.pciSubsystemVendorId} << 16) | subsystem;
            std::string name;
            EXPECT_TRUE(FindControllerByPciIds(dec(s), dec(did(row)), name));
            EXPECT_EQ(name, row.controllerName);
        }
    }
}

TEST(ControllerIdentification, TextFormsOfTheIds)
{
    const auto& tarvik72 = kControllerIdentityRows[0];
    ASSERT_STREQ(tarvik72.controllerName, "ATTR_VALUE_CONTROLLER_NAME_TARVIK_72");
    const std::string s = dec(ssid(tarvik72));
    std::string name;
    // The primary table reads the number; a leading zero or a sign changes nothing there.
    EXPECT_TRUE(FindControllerByPciIds("0" + s, dec(did(tarvik72)), name));
    EXPECT_TRUE(FindControllerByPciIds("+" + s, dec(did(tarvik72)), name));
    // Empty subsystem text gives no match.
    EXPECT_FALSE(FindControllerByPciIds("", dec(did(tarvik72)), name));
    // The map matches keys as exact text.
    const uint32_t mapOnly = kControllerSubsystemRows[std::size(kControllerSubsystemRows) - 1].ssDeviceId;
    EXPECT_FALSE(LookupControllerName(dec(mapOnly), "0").empty());
    EXPECT_TRUE(LookupControllerName("0" + dec(mapOnly), "0").empty());
}

TEST(ControllerIdentification, LaterRowOfARepeatedSsdeviceIdWins)
{
    std::map<uint32_t, std::string> last;
    std::map<uint32_t, std::set<std::string>> names;
    for (const auto& row : kControllerSubsystemRows) {
        // Assigning in row order keeps the last name for each key, which is the answer the lookup
        // is expected to give.
        last[row.ssDeviceId] = row.controllerName;
        names[row.ssDeviceId].insert(row.controllerName);
    }
    int repeatedWithTwoNames = 0;
    for (const auto& [key, set] : names) {
        // A key repeated with the same name cannot show which row won, so only keys with two or
        // more names are checked.
        if (set.size() < 2) continue;
        ++repeatedWithTwoNames;
        EXPECT_EQ(LookupControllerName(dec(key), "0"), last[key]);
    }
    EXPECT_EQ(repeatedWithTwoNames, 7);
}

TEST(ControllerIdentification, UnlistedIdentityAndTheGenericSwitch)
{
    EXPECT_EQ(LookupControllerName("1", "2"), "");
    // The switch is process-wide state. With it on, an unlisted identity such as 1 and 2 returns
    // the generic name, and it is turned off again so later tests see the default.
    Operations::SetGenericControllerEnabled(true);
    EXPECT_EQ(LookupControllerName("1", "2"), ATTR_VALUE_CONTROLLER_NAME_GENERIC);
    EXPECT_EQ(GetControllerFirmwareFamily(ATTR_VALUE_CONTROLLER_NAME_GENERIC),
              ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN);
    Operations::SetGenericControllerEnabled(false);
    EXPECT_EQ(LookupControllerName("1", "2"), "");
}

TEST(ControllerIdentification, FamiliesAndOemIds)
{
    EXPECT_EQ(GetControllerFirmwareFamily(ATTR_VALUE_CONTROLLER_NAME_GENERIC_PEZRA),
              ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA);
    // An empty or unlisted name has the unknown family, while the OEM id falls back to a fixed
    // default instead of empty text.
    EXPECT_EQ(GetControllerFirmwareFamily(""), ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN);
    EXPECT_EQ(GetControllerFirmwareFamily("ATTR_VALUE_CONTROLLER_NAME_NONE"), ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN);
    EXPECT_EQ(GetControllerOemId("ATTR_VALUE_CONTROLLER_NAME_NONE"), ATTR_VALUE_CONTROLLER_OEM_ID_PMC);
    EXPECT_EQ(GetControllerOemId(""), ATTR_VALUE_CONTROLLER_OEM_ID_PMC);

    // Names in both sources: the family agrees, the primary OEM id is reported.
    (void)LookupControllerName({}, {});
    int shared = 0;
    int otherOem = 0;
    std::set<std::string> seen;
    for (size_t i = 0; i < 126; ++i) {
        const auto& row = kControllerIdentityRows[i];
        const auto family = ControllerFamilyMap().find(row.controllerName);
        // Names repeat among the primary rows, so each name is checked once, and only names the
        // subsystem map also knows are checked.
        if (family == ControllerFamilyMap().end() || !seen.insert(row.controllerName).second) continue;
        ++shared;
        EXPECT_EQ(family->second, row.firmwareFamily);
        EXPECT_EQ(GetControllerFirmwareFamily(row.controllerName), row.firmwareFamily);
        EXPECT_EQ(GetControllerOemId(row.controllerName), row.oemId);
        // Counts names whose map OEM id differs from the primary row's. GetControllerOemId still
        // returns the primary one, so these 14 of the 26 shared names show that the primary table
        // is read first.
        otherOem += ControllerOemIdMap().find(row.controllerName)->second != row.oemId;
    }
    EXPECT_EQ(shared, 26);
    EXPECT_EQ(otherOem, 14);
    // A name of the subsystem rows only.
    const auto& last = kControllerSubsystemRows[std::size(kControllerSubsystemRows) - 1];
    EXPECT_EQ(GetControllerOemId(last.controllerName), last.oemId);
    EXPECT_EQ(GetControllerFirmwareFamily(last.controllerName), last.firmwareFamily);
}

TEST(ControllerIdentification, PezraControllerOnTheSisDriver)
{
    const std::string pezra = kControllerIdentityRows[0].controllerName;
    // Type 2 with a PEZRA name is the only combination shown to return true, and the other listed
    // types return false.
    EXPECT_TRUE(IsPezraControllerOnSisDriver(pezra, 2));
    for (int type : {0, 3, 4, 5, 9}) EXPECT_FALSE(IsPezraControllerOnSisDriver(pezra, type)) << type;
    for (size_t i = 0; i < 126; ++i) {
        const auto& row = kControllerIdentityRows[i];
        // Only the first non-PEZRA row is tried, with the same type 2, and then the loop stops.
        if (std::string(row.firmwareFamily) != ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA) {
            EXPECT_FALSE(IsPezraControllerOnSisDriver(row.controllerName, 2)) << row.controllerName;
            break;
        }
    }
}

} // namespace
