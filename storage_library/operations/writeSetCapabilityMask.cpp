/*
 * Keeps the process-wide capability flags in one array of booleans and lets the write operation on
 * the tree root set them by name. The kFlags table gives, for each flag index, its argument name,
 * its enable and disable values and its load-time value. flags() holds the live array, built from
 * initialFlags on first use. The Is/Set helpers index that array through the CapabilityFlag enum,
 * so the enum order and the table order must match. capabilityImpl publishes each flag's default
 * and current value from the same table and array.
 */
#include "storage_library/operations/writeSetCapabilityMask.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <array>

namespace Operations {

namespace {

// One table row: the argument name that selects the flag, the two values accepted for it, and
// whether the flag is on at library load.
struct FlagRow {
    const char* name;
    const char* enable;
    const char* disable;
    bool initial;
};

// Pastes X into the name and its _ENABLE and _DISABLE values. For example, SANITIZE_SUPPORT gives
// ATTR_NAME_CAPABILITY_MASK_SANITIZE_SUPPORT with
// ATTR_VALUE_CAPABILITY_MASK_SANITIZE_SUPPORT_ENABLE and ..._DISABLE.
#define KIVO_FLAG(X, initial) {ATTR_NAME_CAPABILITY_MASK_##X, ATTR_VALUE_CAPABILITY_MASK_##X##_ENABLE, \
                               ATTR_VALUE_CAPABILITY_MASK_##X##_DISABLE, initial}
// Row i describes CapabilityFlag value i, because both index the same flags() slots; reordering
// one without the other swaps flags.
constexpr std::array<FlagRow, kCapabilityFlagCount> kFlags = {{
    KIVO_FLAG(EXPERIMENTAL, false),
    KIVO_FLAG(JXN, false),
    KIVO_FLAG(GENERIC_CONTROLLER, false),
    KIVO_FLAG(OFFLINE, false),
    KIVO_FLAG(ACOUSTIC_DEBUG, false),
    KIVO_FLAG(KWT_SCRIPTING, false),
    KIVO_FLAG(KWT_SCRIPTING_SPLITJOIN, false),
    KIVO_FLAG(ANY_SEP_FLASH, true),
    KIVO_FLAG(READ_PDRIVE_CONTROLLER_INFO, false),
    KIVO_FLAG(ENCRYPTION_SUPPORT, true),
    KIVO_FLAG(VELA_CACHE_SUPPORT, true),
    KIVO_FLAG(VELA_PATH_SUPPORT, true),
    KIVO_FLAG(SANITIZE_SUPPORT, true),
    KIVO_FLAG(DIRECT_ACCESS_SANITIZE_SUPPORT, true),
    KIVO_FLAG(DEVELOPMENT_MOCK_INTERFACE_SUPPORT, false),
    KIVO_FLAG(SSD_VELA_PATH_DEFAULT, true),
}};
#undef KIVO_FLAG

std::array<bool, kCapabilityFlagCount> initialFlags()
{
    std::array<bool, kCapabilityFlagCount> flags{};
    for (std::size_t i = 0; i < kCapabilityFlagCount; ++i) {
        flags[i] = kFlags[i].initial;
    }
    return flags;
}

std::array<bool, kCapabilityFlagCount>& flags()
{
    // Function-local static: it is built from the table on the first call, so readers see
    // load-time values even before the operation has run. C++ initializes it once, even if first
    // calls happen concurrently.
    static std::array<bool, kCapabilityFlagCount> values = initialFlags();
    return values;
}

class WriteSetCapabilityMaskFilter : public Core::Filter {
private:
    // Returns a default-constructed FilterReturn without looking at the device.
    Core::FilterReturn filterImpl(Core::DevicePtr) override { return Core::FilterReturn(); }
};

} // namespace

bool IsCapabilityEnabled(CapabilityFlag flag)
{
    // No range check is done; every named enumerator lies below kCapabilityFlagCount.
    return flags()[static_cast<std::size_t>(flag)];
}

void SetCapabilityEnabled(CapabilityFlag flag, bool enabled)
{
    flags()[static_cast<std::size_t>(flag)] = enabled;
}

void ResetCapabilityFlags()
{
    // Assigns a fresh copy of the load-time values over the live array.
    flags() = initialFlags();
}

bool IsGenericControllerEnabled()
{
    return IsCapabilityEnabled(CapabilityFlag::GenericController);
}

void SetGenericControllerEnabled(bool enabled)
{
    SetCapabilityEnabled(CapabilityFlag::GenericController, enabled);
}

bool IsSanitizeSupportEnabled()
{
    return IsCapabilityEnabled(CapabilityFlag::SanitizeSupport);
}

void SetSanitizeSupportEnabled(bool enabled)
{
    SetCapabilityEnabled(CapabilityFlag::SanitizeSupport, enabled);
}

WriteSetCapabilityMask::WriteSetCapabilityMask() : Core::DeviceOperation(7) {}

std::string WriteSetCapabilityMask::nameImpl() const
{
    return OPERATION_WRITE_SET_CAPABILITY_MASK;
}

Common::shared_ptr<Core::Filter> WriteSetCapabilityMask::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteSetCapabilityMaskFilter());
}

Core::OperationReturn WriteSetCapabilityMask::visit(Schema::ModRoot&)
{
    Core::OperationReturn result;
    // Each argument is a tag paired with a (name, value) pair; only ACTION_SET tags are looked up
    // in the table.
    for (ArgumentIterator it = argumentsBegin(); it != argumentsEnd(); ++it) {
        // kCapabilityFlagCount serves as the not-found marker.
        std::size_t index = kCapabilityFlagCount;
        if (it->first == ACTION_SET) {
            for (std::size_t i = 0; i < kCapabilityFlagCount; ++i) {
                if (it->second.first == kFlags[i].name) {
                    index = i;
                    break;
                }
            }
        }
        if (index == kCapabilityFlagCount) {
            // The status names no argument, and the break keeps all later arguments from being
            // applied.
            publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, "", result);
            break;
        }
        const std::string value = it->second.second.toString();
        // Example: the name ATTR_NAME_CAPABILITY_MASK_SANITIZE_SUPPORT with its _DISABLE value
        // sets slot 12 to false. Any other value leaves the slot as it was.
        if (value == kFlags[index].enable) {
            flags()[index] = true;
        } else if (value == kFlags[index].disable) {
            flags()[index] = false;
        }
    }
    return result;
}

Common::shared_ptr<Core::Capability> WriteSetCapabilityMask::capabilityImpl(Core::DevicePtr)
{
    // Publishes one closed, single-valued string class per flag with two instances, enable and
    // disable. Their default and current marks are complements, so exactly one instance of each
    // pair is current.
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    for (std::size_t i = 0; i < kCapabilityFlagCount; ++i) {
        const FlagRow& row = kFlags[i];
        Common::shared_ptr<Core::Capability> flagClass(
            new CapabilityClass(row.name, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_CARDINALITY_SINGLE,
                                ATTR_VALUE_ACTION_ABSOLUTE, ATTR_VALUE_INSTANCE_RANGE_CLOSED));
        flagClass->addChild(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(row.enable, CapabilityInstance::Default(row.initial),
                                   CapabilityInstance::Current(flags()[i]))));
        flagClass->addChild(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(row.disable, CapabilityInstance::Default(!row.initial),
                                   CapabilityInstance::Current(!flags()[i]))));
        root->addChild(flagClass);
    }
    return root;
}

bool IsVelaCacheSupportEnabled()
{
    return IsCapabilityEnabled(CapabilityFlag::VelaCacheSupport);
}

void SetVelaCacheSupportEnabled(bool enabled)
{
    SetCapabilityEnabled(CapabilityFlag::VelaCacheSupport, enabled);
}

bool IsVelaPathSupportEnabled()
{
    return IsCapabilityEnabled(CapabilityFlag::VelaPathSupport);
}

void SetVelaPathSupportEnabled(bool enabled)
{
    SetCapabilityEnabled(CapabilityFlag::VelaPathSupport, enabled);
}

} // namespace Operations
