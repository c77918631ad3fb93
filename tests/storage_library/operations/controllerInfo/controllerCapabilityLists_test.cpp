// The RAID levels and stripe sizes a controller offers, by family, name and
// the stripe-size attributes of its information.
#include "controllerReplies.h"

#include "storage_library/core/capability.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_replies;
using Operations::ReadArrayControllerInfo;

// One level as offered: its stripe sizes in blocks and in KiB, the default
// marked with '*'.
struct Level {
    // Text of the level's first child class, read with ATTR_NAME_STRIPE_SIZE and compared against
    // strings such as "16 32 64 128 256 512*".
    std::string sizes;
    // Text of the level's second child class, read with ATTR_NAME_STRIPE_SIZE_KB.
    std::string kilobytes;
};

// Joins the named attribute of each instance in the class with single spaces, in iteration order,
// and appends '*' to an instance that carries ATTR_NAME_DEFAULT_VALUE; instances 16, 32 (default)
// and 64 give "16 32* 64", and a class without instances gives "".
std::string sizeList(Core::Capability& sizeClass, const char* name)
{
    std::string text;
    for (auto it = sizeClass.instancesBegin(); it != sizeClass.instancesEnd(); ++it) {
        // The separator is added only once text is non-empty, so the result never starts with a
        // space.
        text += (text.empty() ? "" : " ") + (*it)->getAttributeString(name);
        if ((*it)->hasAttribute(ATTR_NAME_DEFAULT_VALUE)) {
            text += "*";
        }
    }
    return text;
}

// Level value -> its sizes, in the order offered (as "level:sizes" lines).
std::vector<std::pair<std::string, Level>> levels(const Common::shared_ptr<Core::Capability>& root)
{
    std::vector<std::pair<std::string, Level>> found;
    // Each top-level child is expected to be the RAID class; EXPECT_EQ records a mismatch without
    // stopping the walk.
    for (auto c = root->instancesBegin(); c != root->instancesEnd(); ++c) {
        EXPECT_EQ((*c)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME), ATTR_NAME_RAID);
        for (auto i = (*c)->instancesBegin(); i != (*c)->instancesEnd(); ++i) {
            Level level;
            // The two size classes are taken by position, blocks first and KiB second, so each
            // level must carry both in that order.
            auto classes = (*i)->instancesBegin();
            level.sizes = sizeList(**classes, ATTR_NAME_STRIPE_SIZE);
            ++classes;
            level.kilobytes = sizeList(**classes, ATTR_NAME_STRIPE_SIZE_KB);
            // A level is keyed by its ATTR_NAME_RAID string, and the order follows the capability
            // tree, which the tests compare as a sequence.
            found.emplace_back((*i)->getAttributeString(ATTR_NAME_RAID), level);
        }
    }
    return found;
}

// A null family or name leaves that attribute unset, which is how the tests model a controller of
// unknown family.
Core::DevicePtr controllerWith(const char* family, const char* name = nullptr)
{
    Core::DevicePtr controller = newController();
    if (family != nullptr) {
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family));
    }
    if (name != nullptr) {
        controller->setAttribute(Core::AttributePair(ATTR_NAME_CONTROLLER_NAME, name));
    }
    return controller;
}

// Stores the number as an unsigned short AttributeValue, not as a string.
void setShort(const Core::DevicePtr& device, const char* name, unsigned short value)
{
    device->setAttribute(Core::AttributePair(name, Core::AttributeValue(value)));
}

// Parity RAID and RAID 5 on, QTX off.
void allowRaid5(const Core::DevicePtr& controller)
{
    Bytes reply = identify();
    asController(controller).SetRaidSupportFlags(reply, {}, false);
    // The RAID 5 rows in LevelsOfferedAndTheirBounds are expected only once this check passes.
    ASSERT_TRUE(asController(controller).IsRaid5Supported());
}

TEST(ControllerCapabilityLists, StripeSizesByFamily)
{
    struct Case {
        const char* name;
        const char* family;
        unsigned short raid01Maximum; // 0: attribute absent
        const char* raid0Sizes;
    };
    // Worked RAID 0 cases: the wide family with maximum 4096 lists up to 2048 with default 512,
    // the narrow family stops at 512, maximum 300 stops at 256 and the expected text has no '*'
    // because 512 is no longer listed, and no family with no maximum lists up to 512 with default
    // 256.
    const Case cases[] = {
        {"wide family", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, 4096,
         "16 32 64 128 256 512* 1024 2048"},
        {"narrow family", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FULVIRA, 4096, "16 32 64 128 256 512*"},
        {"wide family, 300 blocks", ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, 300, "16 32 64 128 256"},
        {"unknown family without maximum", nullptr, 0, "16 32 64 128 256* 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::DevicePtr controller = controllerWith(c.family);
        // A zero skips setShort, so the attribute is absent rather than present with value 0.
        if (c.raid01Maximum != 0) {
            setShort(controller, ATTR_NAME_RAID_01_STRIPE_SIZE, c.raid01Maximum);
        }
        const auto offered = levels(ReadArrayControllerInfo::buildRaidCapability(controller));
        ASSERT_FALSE(offered.empty());
        // Only the first level is checked here, and it must be RAID 0.
        EXPECT_EQ(offered[0].first, ATTR_VALUE_RAID_0);
        EXPECT_EQ(offered[0].second.sizes, c.raid0Sizes);
    }

    // The KiB class halves the same sizes and marks the same default.
    Core::DevicePtr controller = controllerWith(ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL);
    // Same input as the first case, whose block list 16 … 512* … 2048 becomes 8 … 256* … 1024 in
    // KiB.
    setShort(controller, ATTR_NAME_RAID_01_STRIPE_SIZE, 4096);
    EXPECT_EQ(levels(ReadArrayControllerInfo::buildRaidCapability(controller))[0].second.kilobytes,
              "8 16 32 64 128 256* 512 1024");
}

TEST(ControllerCapabilityLists, LevelsOfferedAndTheirBounds)
{
    Core::DevicePtr unknown = controllerWith(nullptr);
    allowRaid5(unknown);
    std::vector<std::pair<std::string, std::string>> offered;
    // Only the block lists are compared; the KiB text is dropped.
    for (const auto& [level, sizes] : levels(ReadArrayControllerInfo::buildRaidCapability(unknown))) {
        offered.emplace_back(level, sizes.sizes);
    }
    // With unknown family and no maximum, RAID 0, 1 and 10 share one list, and RAID 5 comes last
    // with the shorter range 16 to 128 and default 32.
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, std::string>>{
                           {ATTR_VALUE_RAID_0, "16 32 64 128 256* 512"},
                           {ATTR_VALUE_RAID_1, "16 32 64 128 256* 512"},
                           {ATTR_VALUE_RAID_10, "16 32 64 128 256* 512"},
                           {ATTR_VALUE_RAID_5, "16 32* 64 128"}}));

    // Parity levels: the parity minimum throughout, RAID 50 up to the parity
    // maximum, RAID 6 and 60 up to the RAID 6 maximum.
    Core::DevicePtr wide = controllerWith(ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT);
    allowRaid5(wide);
    setShort(wide, ATTR_NAME_RAID_01_STRIPE_SIZE, 1024);
    setShort(wide, ATTR_NAME_RAID_45_STRIPE_SIZE, 256);
    setShort(wide, ATTR_NAME_RAID_6_STRIPE_SIZE, 128);
    wide->setAttribute(Core::AttributePair(ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, "ATTR_VALUE_MIN_STRIP_SIZE_SUPPORTED_TRUE"));
    setShort(wide, ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, 32);
    setShort(wide, ATTR_NAME_MIN_PARITY_STRIP_SIZE, 64);
    // QRV support and RAID 50 and 60 enablement are set so that RAID 6, 50 and 60 appear in the
    // expected list.
    for (const char* name : {ATTR_NAME_IS_QRV_SUPPORTED, ATTR_NAME_RAID_50_ENABLED, ATTR_NAME_RAID_60_ENABLED}) {
        // Builds each value by replacing the four characters at offset 5 of the attribute name
        // with VALUE and appending _TRUE, so it depends on how those names are spelled.
        wide->setAttribute(Core::AttributePair(name, std::string(name).replace(5, 4, "VALUE") + "_TRUE"));
    }
    offered.clear();
    for (const auto& [level, sizes] : levels(ReadArrayControllerInfo::buildRaidCapability(wide))) {
        offered.emplace_back(level, sizes.sizes);
    }
    // Minimum 32 starts the RAID 0/1/10 lists at 32 instead of 16 and maximum 1024 ends them; the
    // parity lists start at the parity minimum 64 and end at 256 or 128, and none of them carries
    // a '*'.
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, std::string>>{
                           {ATTR_VALUE_RAID_0, "32 64 128 256 512* 1024"},
                           {ATTR_VALUE_RAID_1, "32 64 128 256 512* 1024"},
                           {ATTR_VALUE_RAID_10, "32 64 128 256 512* 1024"},
                           {ATTR_VALUE_RAID_5, "64 128 256"},
                           {ATTR_VALUE_RAID_6, "64 128"},
                           {ATTR_VALUE_RAID_50, "64 128 256"},
                           {ATTR_VALUE_RAID_60, "64 128"}}));
}

TEST(ControllerCapabilityLists, ZeroMinimumStillEndsAndEmptyAnswers)
{
    Core::DevicePtr controller = controllerWith(ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FULVIRA);
    controller->setAttribute(
        Core::AttributePair(ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, "ATTR_VALUE_MIN_STRIP_SIZE_SUPPORTED_TRUE"));
    // A RAID 0/1 minimum of 0, with minimum support flagged, gives the same list as the narrow
    // family with no minimum, so the list is neither empty nor unbounded.
    setShort(controller, ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, 0);
    EXPECT_EQ(levels(ReadArrayControllerInfo::buildRaidCapability(controller))[0].second.sizes,
              "16 32 64 128 256 512*");

    // A level whose minimum is above its maximum has two empty classes.
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> raid(new CapabilityClass(ATTR_NAME_RAID, ATTR_VALUE_INSTANCE_TYPE_STRING,
                                                                  ATTR_VALUE_CARDINALITY_SINGLE, ATTR_VALUE_ACTION_NONE,
                                                                  ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    root->addCapability(raid);
    // The arguments after the level are 1024 and then 512, so the bounds are reversed and no size
    // fits.
    ReadArrayControllerInfo::addRaidLevelCapability(raid, ATTR_VALUE_RAID_0, 1024, 512, "512");
    // With 0 and 512 the expected sizes are empty as well.
    ReadArrayControllerInfo::addRaidLevelCapability(raid, ATTR_VALUE_RAID_1, 0, 512, "512");
    // From 2^62 up to the all-ones value the list is 2^62 and 2^63 and stops there; 2^64 is beyond
    // any 64-bit value.
    ReadArrayControllerInfo::addRaidLevelCapability(raid, ATTR_VALUE_RAID_10, 1ull << 62, ~0ull, "0");
    const auto offered = levels(root);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].second.sizes, "");
    EXPECT_EQ(offered[1].second.sizes, "");
    EXPECT_EQ(offered[2].second.sizes, "4611686018427387904 9223372036854775808");

    // The operation answers an empty capability without extended features.
    ReadArrayControllerInfo operation;
    Core::DevicePtr plain = controllerWith(ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FULVIRA);
    // The narrow-family controller starts out with RAID levels to offer.
    EXPECT_FALSE(levels(operation.capabilityImpl(plain)).empty());
    Bytes noExtended = identify(0x130);
    noExtended[292] = 0x04;
    // Applying this reply's RAID support flags makes capabilityImpl return a root with no child
    // classes, checked by comparing its begin and end iterators.
    asController(plain).SetRaidSupportFlags(noExtended, {}, false);
    const Common::shared_ptr<Core::Capability> empty = operation.capabilityImpl(plain);
    EXPECT_EQ(empty->instancesBegin(), empty->instancesEnd());
}

} // namespace
