// Drive erase, sanitize and rebuild capabilities from the identify reply or
// the two capability feature pages.
#include "controllerReplies.h"

#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"
#include "storage_library/operations/writeSetCapabilityMask.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;

// The order here sets each letter's position in the summary strings the tests compare; reordering
// it changes every expected string.
const std::initializer_list<const char*> kFacts = {
    ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED, ATTR_NAME_LOGICAL_DRIVE_ERASE_SUPPORTED,
    ATTR_NAME_MODIFY_REBUILD_MODE_SUPPORTED,  ATTR_NAME_IS_ROLLBACK_SUPPORTED,
    ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED, ATTR_NAME_ENHANCED_RPI_SUPPORTED,
    ATTR_NAME_RAPID_REBUILD_SUPPORTED,        ATTR_NAME_ALL_RAID_RPI_SUPPORTED,
    ATTR_NAME_DRIVE_ERASE_ENABLED,            ATTR_NAME_DRIVE_ERASE_SUPPORTED,
    ATTR_NAME_BMIC_SENSOR_SUPPORTED,
};

// The first six entries say where erase and sanitize are offered; the last two are the
// sanitize-lock supports.
const std::initializer_list<const char*> kPlaces = {
    ATTR_NAME_DRIVE_ERASE_ON_RAID, ATTR_NAME_DRIVE_ERASE_ON_HBA, ATTR_NAME_DRIVE_ERASE_ON_MIXED,
    ATTR_NAME_SANITIZE_ON_RAID,    ATTR_NAME_SANITIZE_ON_HBA,    ATTR_NAME_SANITIZE_ON_MIXED,
    ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED,
};

// Which of the facts and places read TRUE, FALSE or are absent, as one text
// per attribute: "T", "F" or "-".
std::string summary(const Core::DevicePtr& controller, std::initializer_list<const char*> names)
{
    // Builds one letter per name in the given order. '?' marks a value that reads as neither true
    // nor false, and no expectation allows it.
    std::string text;
    for (const char* name : names) {
        if (!controller->hasAttribute(name)) {
            text += '-';
        } else {
            text += controller->isAttributeTrue(name) ? 'T' : (controller->isAttributeFalse(name) ? 'F' : '?');
        }
    }
    return text;
}

// TearDown turns the global sanitize switch back on. A test that stops partway after turning it
// off then cannot change the results of later tests.
class DriveEraseCapabilities : public ::testing::Test {
protected:
    void TearDown() override { Operations::SetSanitizeSupportEnabled(true); }

    // Sets the OEM id before publishing because all-RAID RPI depends on it. The PMC case turns
    // that fact false with the same bits as the Cisco case.
    static Core::DevicePtr publish(const Bytes& identifyReply, const Bytes& pages, bool hasFeaturePages,
                                   const char* oemId = ATTR_VALUE_CONTROLLER_OEM_ID_CISCO)
    {
        Core::DevicePtr controller = newController();
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_OEM_ID, oemId));
        ReadArrayControllerInfo::publishDriveEraseCapabilities(controller, identifyReply, pages, hasFeaturePages);
        return controller;
    }
};

// Facts come from bits of the identify words at 268 and 286 and from byte 118. Every case passes
// no feature pages, so only the identify path is exercised.
TEST_F(DriveEraseCapabilities, FromTheIdentifyReply)
{
    // Facts in the order of kFacts: sanitize, LD erase, rebuild mode, rollback,
    // RPI, enhanced RPI, rapid rebuild, all-RAID RPI, erase enabled, erase
    // supported, BMIC sensor.
    Bytes full = identify(300);
    orWord32(full, 286, (1u << 17) | (1u << 11) | (1u << 10) | (1u << 18));
    orWord32(full, 268, (1u << 23) | (1u << 29) | (1u << 22));
    full[270] |= 0x01;
    full[118] = 0x03;
    // Setting bit 6 of the word at 286 turns logical-drive erase off, so that one bit clears the
    // fact rather than granting it.
    Bytes ldEraseOff = full;
    orWord32(ldEraseOff, 286, 1u << 6);
    Bytes shortExtended = full;
    // A length of 280 covers the word at 268 but not the one at 286. The facts read from 286 turn
    // false: sanitize, LD erase, rebuild mode, all-RAID RPI and the BMIC sensor, giving
    // "FFFTTTTFTTF".
    put32(shortExtended, 240, 280); // past 268, not past 286
    struct Case {
        const char* name;
        Bytes reply;
        const char* oemId;
        std::string facts;
    };
    const Case cases[] = {
        {"every bit", full, ATTR_VALUE_CONTROLLER_OEM_ID_CISCO, "TTTTTTTTTTT"},
        {"bit 6 turns logical-drive erase off", ldEraseOff, ATTR_VALUE_CONTROLLER_OEM_ID_CISCO, "TFTTTTTTTTT"},
        {"second word not extended", shortExtended, ATTR_VALUE_CONTROLLER_OEM_ID_CISCO, "FFFTTTTFTTF"},
        {"all-RAID RPI needs the partner", full, ATTR_VALUE_CONTROLLER_OEM_ID_PMC, "TTTTTTTFTTT"},
        {"not extended at all", identify(), ATTR_VALUE_CONTROLLER_OEM_ID_CISCO, "FFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty pages with hasFeaturePages false force the identify path for every case.
        const Core::DevicePtr controller = publish(c.reply, {}, false, c.oemId);
        EXPECT_EQ(summary(controller, kFacts), c.facts);
        // Without feature pages erase is offered on RAID members only; the
        // sanitize places are not written.
        EXPECT_EQ(summary(controller, kPlaces), "TFF-----");
    }
}

// Page 4 subpage 1 carries the capability facts and subpage 2 the places. Passing a zero identify
// record means every fact seen here comes from the pages.
TEST_F(DriveEraseCapabilities, FromTheFeaturePages)
{
    struct Case {
        const char* name;
        Bytes pages;
        std::string facts;
        std::string places;
    };
    // A capability page of length 2 leaves all-RAID RPI to follow the RPI bit, while length 4
    // reads it from its own bit. With no capability page every fact is false. A places page of
    // length 0 writes only the two lock supports, as false, and leaves the rest absent.
    const Case cases[] = {
        {"capability page of length 2: RPI carries enhanced and all-RAID", featurePages({{4, 1, {0x02, 0x02}}}),
         "FFFFTTFTFFT", "--------"},
        {"length 4 reads all-RAID from its own bit", featurePages({{4, 1, {0xFE, 0x02, 0x01, 0x00}}}),
         "TTTTTTTFTTT", "--------"},
        {"no capability page: all false", featurePages({{4, 2, {0x07, 0x07, 0x01}}}), "FFFFFFFFFFF", "TTTTTTTT"},
        {"places page of length 0", featurePages({{4, 1, {0x84, 0, 0x01}}, {4, 2, {}}}), "TFFFFFFFTTF", "------FF"},
        {"places page of length 2", featurePages({{4, 1, {0}}, {4, 2, {0x05, 0x02}}}), "FFFFFFFFFFF", "TFTFTF" "FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Core::DevicePtr controller = publish(identify(), c.pages, true);
        EXPECT_EQ(summary(controller, kFacts), c.facts);
        EXPECT_EQ(summary(controller, kPlaces), c.places);
    }
}

// Bits 11 and 17 of the word at 286 are set, yet the fact reads false while the global switch is
// off. The switch is turned back on right away, and TearDown turns it on again regardless.
TEST_F(DriveEraseCapabilities, SanitizeSwitchAndExtendedFeatureFlag)
{
    Bytes reply = identify(300);
    orWord32(reply, 286, (1u << 11) | (1u << 17));
    Operations::SetSanitizeSupportEnabled(false);
    EXPECT_EQ(attribute(publish(reply, {}, false), ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED),
              ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_FALSE);
    Operations::SetSanitizeSupportEnabled(true);

    // Extended features off: only the sensor and the places are written.
    Core::DevicePtr controller = newController();
    // An extended length of 0x130 (304) with 0x04 in byte 292 clears the extended feature flag;
    // the assertion below stops the test if it did not.
    Bytes plain = identify(0x130);
    plain[292] = 0x04;
    asController(controller).SetRaidSupportFlags(plain, {}, false);
    ASSERT_FALSE(asController(controller).GetExtendedFeatureFlag());
    // The reply still carries the sanitize bits, but with extended features off only the BMIC
    // sensor and the places are written.
    ReadArrayControllerInfo::publishDriveEraseCapabilities(controller, reply, {}, false);
    EXPECT_EQ(summary(controller, kFacts), "----------T");
    EXPECT_EQ(summary(controller, kPlaces), "TFF-----");
    EXPECT_EQ(attribute(controller, ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED), kAbsent);
}

} // namespace
