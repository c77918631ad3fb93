/*
 * Builds the RAID capability tree for an array controller. Each RAID level the controller supports
 * gets a list of stripe sizes in blocks and a matching list in kilobytes, with one size marked as
 * the default. capabilityImpl checks that the parent controller and the device qualify, then hands
 * off to buildRaidCapability. That method finds the array controller below the parent, picks a
 * defaults table from the controller's name and firmware family, and settles a minimum and maximum
 * size for each group of levels. addRaidLevelCapability then fills each level's lists by doubling
 * from the minimum up to the maximum.
 */
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/parentController.h"

#include <algorithm>

namespace Operations {

namespace {

// The minimum stripe size in blocks unless the controller reports its own.
constexpr uint16_t kDefaultMinimumStrip = 16;

// Per-level default stripe sizes as decimal block counts, compared as text against each offered
// size. known is false only for the fallback table and lowers the parity maximum when the
// controller reports none. wide raises the cap on a reported RAID 0/1 maximum from 512 to 2048.
struct StripeDefaults {
    const char* raid0;
    const char* raid1;
    const char* raid10;
    const char* raid5;
    const char* raid50;
    const char* raid6;
    const char* raid60;
    bool known;
    bool wide;
};

// The default texts must equal the text Common::toString gives for one of the doubled sizes, or no
// entry of that level is marked default.
constexpr StripeDefaults kClassicDefaults{"256", "256", "256", "128", "32", "32", "32", true, false};
constexpr StripeDefaults kMokrivDefaults{"512", "512", "512", "128", "32", "128", "32", true, false};
constexpr StripeDefaults kFulviraDefaults{"512", "512", "512", "512", "512", "512", "512", true, false};
constexpr StripeDefaults kWideDefaults{"512", "512", "512", "512", "512", "512", "512", true, true};
constexpr StripeDefaults kUnknownDefaults{"256", "256", "256", "32", "32", "32", "32", false, false};

// Compares by string content, not by pointer; an empty candidate list matches nothing.
bool isOneOf(const std::string& value, std::initializer_list<const char*> candidates)
{
    return std::any_of(candidates.begin(), candidates.end(), [&](const char* c) { return value == c; });
}

// The order of tests decides the table. The WIBROSKAL name is checked first, so it wins over any
// family. The VINSKALO name is checked only after the family tests, so a family match wins over
// it. Anything unmatched gets the fallback table.
const StripeDefaults& stripeDefaults(const std::string& name, const std::string& family)
{
    if (name == ATTR_VALUE_CONTROLLER_NAME_WIBROSKAL) {
        return kClassicDefaults;
    }
    if (isOneOf(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MOKRIV, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORVA})) {
        return kMokrivDefaults;
    }
    if (family == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FULVIRA) {
        return kFulviraDefaults;
    }
    if (isOneOf(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE,
                         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA,
                         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO})) {
        return kWideDefaults;
    }
    if (isOneOf(family, {ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_BALDROVASKE, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK,
                         ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KUZAVI})
        || name == ATTR_VALUE_CONTROLLER_NAME_VINSKALO) {
        return kClassicDefaults;
    }
    return kUnknownDefaults;
}

// A 16-bit attribute; 0 when absent or of another type.
uint16_t shortAttribute(const Core::Device& device, const char* name)
{
    return device.getAttribute(name).get<unsigned short>();
}

// A reported minimum of 0 would never leave the doubling: the default
// minimum serves then.
uint16_t minimumStrip(const Core::Device& device, bool switchOn, const char* name)
{
    // The reported minimum is read only when the switch attribute is true and the attribute
    // exists. For example, with the switch off the result is 16 even if a minimum is reported.
    const uint16_t reported = switchOn && device.hasAttribute(name) ? shortAttribute(device, name) : 0;
    return reported != 0 ? reported : kDefaultMinimumStrip;
}

// One factory for the RAID class and both stripe-size classes: a single-cardinality string class
// with a closed instance range and no action.
Common::shared_ptr<Core::Capability> newClass(const char* attributeName)
{
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(attributeName, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_SINGLE,
                            ATTR_VALUE_ACTION_NONE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
}

// Walks up to the parent controller, then searches down from it for the first device typed as an
// array controller. Yields an empty pointer when either step finds nothing.
Core::DevicePtr findArrayControllerFrom(Core::DevicePtr device)
{
    Core::DevicePtr controller = findParentController(device);
    if (!controller) {
        return Core::DevicePtr();
    }
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

} // namespace

// Two checks on different devices: the parent must be typed as an array controller, and the device
// itself must be a Schema::ArrayController with the extended feature flag. Otherwise an empty
// capability is returned.
Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::capabilityImpl(Core::DevicePtr device)
{
    const Core::DevicePtr controller = findParentController(device);
    const Schema::ArrayController* arrayController = dynamic_cast<const Schema::ArrayController*>(device.get());
    if (controller && controller->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER)
        && arrayController != nullptr && arrayController->GetExtendedFeatureFlag()) {
        return buildRaidCapability(device);
    }
    return Common::shared_ptr<Core::Capability>(new Core::Capability());
}

// Returns a root with no children when no array controller is found below the parent.
Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::buildRaidCapability(Core::DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    const Core::DevicePtr found = findArrayControllerFrom(device);
    if (!found) {
        return root;
    }
    const Core::Device& controller = *found;
    const StripeDefaults& defaults = stripeDefaults(controller.getAttributeString(ATTR_NAME_CONTROLLER_NAME),
                                                    controller.getAttributeString(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY));

    // Each value is 0 when the attribute is absent, so a reported RAID 0/1 maximum is what decides
    // between clamping and the fixed values.
    uint16_t raid01Maximum = shortAttribute(controller, ATTR_NAME_RAID_01_STRIPE_SIZE);
    uint16_t parityMaximum = shortAttribute(controller, ATTR_NAME_RAID_45_STRIPE_SIZE);
    uint16_t raid6Maximum = shortAttribute(controller, ATTR_NAME_RAID_6_STRIPE_SIZE);
    if (raid01Maximum != 0) {
        // For example, a reported 1024 becomes 512 on a table without wide, but stays 1024 on a
        // wide one. A parity or RAID 6 maximum that was not reported stays 0 here, which leaves
        // those levels' size lists empty.
        raid01Maximum = std::min<uint16_t>(raid01Maximum, defaults.wide ? 2048 : 512);
        parityMaximum = std::min<uint16_t>(parityMaximum, 2048);
        raid6Maximum = std::min<uint16_t>(raid6Maximum, 2048);
    } else {
        raid01Maximum = 512;
        // With no reported maximums, RAID 0/1 gets 512, and parity and RAID 6 get 512 for a
        // matched table or 128 for the fallback.
        parityMaximum = raid6Maximum = defaults.known ? 512 : 128;
    }
    const bool minimumSwitch = controller.isAttributeTrue(ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED);
    const uint16_t raid01Minimum = minimumStrip(controller, minimumSwitch, ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE);
    const uint16_t parityMinimum = minimumStrip(controller, minimumSwitch, ATTR_NAME_MIN_PARITY_STRIP_SIZE);

    Common::shared_ptr<Core::Capability> raid = newClass(ATTR_NAME_RAID);
    root->addCapability(raid);

    // The cast is repeated on the found controller, not on the original device; if it fails, QTX
    // and parity are both off. raid5 dereferences only after parity is true, which implies the
    // cast succeeded.
    const Schema::ArrayController* arrayController = dynamic_cast<const Schema::ArrayController*>(&controller);
    const bool qtx = arrayController != nullptr && arrayController->IsQtxSupported();
    const bool parity = arrayController != nullptr && arrayController->IsParityRaidSupported();
    const bool raid5 = parity && arrayController->IsRaid5Supported();

    addRaidLevelCapability(raid, ATTR_VALUE_RAID_0, raid01Minimum, raid01Maximum, defaults.raid0);
    addRaidLevelCapability(raid, ATTR_VALUE_RAID_1, raid01Minimum, raid01Maximum, defaults.raid1);
    if (qtx) {
        addRaidLevelCapability(raid, ATTR_VALUE_RAID_1QTX, raid01Minimum, raid01Maximum, defaults.raid1);
    }
    addRaidLevelCapability(raid, ATTR_VALUE_RAID_10, raid01Minimum, raid01Maximum, defaults.raid10);
    if (qtx) {
        addRaidLevelCapability(raid, ATTR_VALUE_RAID_10QTX, raid01Minimum, raid01Maximum, defaults.raid10);
    }
    // Without parity support, only RAID 0, 1 and 10 (plus their QTX variants) are listed.
    if (!parity) {
        return root;
    }
    if (raid5) {
        addRaidLevelCapability(raid, ATTR_VALUE_RAID_5, parityMinimum, parityMaximum, defaults.raid5);
    }
    // RAID 6 and 60 use the RAID 6 maximum, while RAID 5 and 50 use the parity maximum. All four
    // share the parity minimum.
    if (controller.isAttributeTrue(ATTR_NAME_IS_QRV_SUPPORTED)) {
        addRaidLevelCapability(raid, ATTR_VALUE_RAID_6, parityMinimum, raid6Maximum, defaults.raid6);
    }
    if (controller.isAttributeTrue(ATTR_NAME_RAID_50_ENABLED)) {
        addRaidLevelCapability(raid, ATTR_VALUE_RAID_50, parityMinimum, parityMaximum, defaults.raid50);
    }
    if (controller.isAttributeTrue(ATTR_NAME_RAID_60_ENABLED)) {
        addRaidLevelCapability(raid, ATTR_VALUE_RAID_60, parityMinimum, raid6Maximum, defaults.raid60);
    }
    return root;
}

// Adds a level instance holding two stripe-size classes, blocks and kilobytes. Both get one entry
// per size, with the kilobyte value at half the block count. Both entries for a size share the
// same default mark.
void ReadArrayControllerInfo::addRaidLevelCapability(Common::shared_ptr<Core::Capability> raidClass,
                                                     const std::string& level, uint64_t minimum, uint64_t maximum,
                                                     const std::string& defaultText)
{
    Common::shared_ptr<Core::Capability> instance(new CapabilityInstance(level));
    raidClass->addCapability(instance);
    Common::shared_ptr<Core::Capability> blocks = newClass(ATTR_NAME_STRIPE_SIZE);
    Common::shared_ptr<Core::Capability> kilobytes = newClass(ATTR_NAME_STRIPE_SIZE_KB);
    instance->addCapability(blocks);
    instance->addCapability(kilobytes);
    // Bounded: a zero minimum offers nothing, and the doubling stops before
    // it could pass the maximum or wrap.
    if (minimum == 0) {
        return;
    }
    // Trace with minimum 16, maximum 512 and default "256": blocks 16, 32, 64, 128, 256, 512 and
    // kilobytes 8 to 256. Block 256 and kilobyte 128 are marked default. The loop stops after 512
    // because 512 > 256.
    for (uint64_t size = minimum; size <= maximum; size *= 2) {
        const CapabilityInstance::Default isDefault(Common::toString(static_cast<unsigned long long>(size)) == defaultText);
        const CapabilityInstance::Current notCurrent(false);
        blocks->addCapability(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(static_cast<unsigned long long>(size), isDefault, notCurrent)));
        kilobytes->addCapability(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(static_cast<unsigned long long>(size / 2), isDefault, notCurrent)));
        // Also ends uneven ranges. For example, minimum 16 and maximum 100 give 16, 32 and 64,
        // then stop because 64 > 50.
        if (size > maximum / 2) {
            break;
        }
    }
}

} // namespace Operations
