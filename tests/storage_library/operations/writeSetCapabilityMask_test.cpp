// The capability flags: values at load, the argument walk of the write
// operation and the argument description.
#include "storage_library/operations/writeSetCapabilityMask.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/schema/modRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Operations::CapabilityFlag;

namespace {

struct FlagCase {
    CapabilityFlag flag;
    const char* name;
    bool initial;
};

const FlagCase kFlags[] = {
    {CapabilityFlag::Experimental, ATTR_NAME_CAPABILITY_MASK_EXPERIMENTAL, false},
    {CapabilityFlag::Jxn, ATTR_NAME_CAPABILITY_MASK_JXN, false},
    {CapabilityFlag::GenericController, ATTR_NAME_CAPABILITY_MASK_GENERIC_CONTROLLER, false},
    {CapabilityFlag::Offline, ATTR_NAME_CAPABILITY_MASK_OFFLINE, false},
    {CapabilityFlag::AcousticDebug, ATTR_NAME_CAPABILITY_MASK_ACOUSTIC_DEBUG, false},
    {CapabilityFlag::KwtScripting, ATTR_NAME_CAPABILITY_MASK_KWT_SCRIPTING, false},
    {CapabilityFlag::KwtScriptingSplitJoin, ATTR_NAME_CAPABILITY_MASK_KWT_SCRIPTING_SPLITJOIN, false},
    {CapabilityFlag::AnySepFlash, ATTR_NAME_CAPABILITY_MASK_ANY_SEP_FLASH, true},
    {CapabilityFlag::ReadPdriveControllerInfo, ATTR_NAME_CAPABILITY_MASK_READ_PDRIVE_CONTROLLER_INFO, false},
    {CapabilityFlag::EncryptionSupport, ATTR_NAME_CAPABILITY_MASK_ENCRYPTION_SUPPORT, true},
    {CapabilityFlag::VelaCacheSupport, ATTR_NAME_CAPABILITY_MASK_VELA_CACHE_SUPPORT, true},
    {CapabilityFlag::VelaPathSupport, ATTR_NAME_CAPABILITY_MASK_VELA_PATH_SUPPORT, true},
    {CapabilityFlag::SanitizeSupport, ATTR_NAME_CAPABILITY_MASK_SANITIZE_SUPPORT, true},
    {CapabilityFlag::DirectAccessSanitizeSupport, ATTR_NAME_CAPABILITY_MASK_DIRECT_ACCESS_SANITIZE_SUPPORT, true},
    {CapabilityFlag::DevelopmentMockInterfaceSupport, ATTR_NAME_CAPABILITY_MASK_DEVELOPMENT_MOCK_INTERFACE_SUPPORT,
     false},
    {CapabilityFlag::SsdVelaPathDefault, ATTR_NAME_CAPABILITY_MASK_SSD_VELA_PATH_DEFAULT, true},
};

// Builds a fresh operation and wraps each name/value pair as an argument carrying the given tag.
// It then visits a bare ModRoot. The flags the operation changes are read afterwards through free
// functions and seen by later operation objects, so they do not live in this local operation.
Core::OperationReturn Write(const std::vector<std::pair<std::string, std::string>>& arguments,
                            int tag = Core::DeviceOperation::ACTION_SET)
{
    Operations::WriteSetCapabilityMask operation;
    for (const auto& argument : arguments) {
        // The int tag is cast straight to EnAction, so a case can hand the operation a tag other
        // than ACTION_SET.
        operation.addArgument(Core::DeviceOperation::Argument(
            static_cast<Core::DeviceOperation::EnAction>(tag), Core::AttributePair(argument.first, argument.second)));
    }
    // A plain root with no children is enough as the visit target; the checks look only at the
    // returned status and the flag queries.
    Schema::ModRoot root;
    return operation.visit(root);
}

// The marks of one class of the description: (ENABLE current, ENABLE
// default, DISABLE current, DISABLE default).
std::vector<bool> Marks(const Common::shared_ptr<Core::Capability>& description, const std::string& name)
{
    // Classes are matched on ATTR_NAME_ATTRIBUTE_NAME and the first match wins. A name with no
    // class returns an empty vector, which never equals a four-mark expectation, so a missing
    // class fails the check instead of passing silently.
    for (auto cls = description->instancesBegin(); cls != description->instancesEnd(); ++cls) {
        if ((*cls)->getAttributeString(ATTR_NAME_ATTRIBUTE_NAME) != name) continue;
        std::vector<bool> marks;
        // Each instance adds its current mark, then its default mark, in instance order. The
        // expected ENABLE-then-DISABLE order therefore also checks the order in which the
        // description lists its instances.
        for (auto instance = (*cls)->instancesBegin(); instance != (*cls)->instancesEnd(); ++instance) {
            marks.push_back((*instance)->attributeEquals(ATTR_NAME_CURRENT_VALUE, ATTR_VALUE_CURRENT_VALUE_TRUE));
            marks.push_back((*instance)->attributeEquals(ATTR_NAME_DEFAULT_VALUE, ATTR_VALUE_DEFAULT_VALUE_TRUE));
        }
        return marks;
    }
    return {};
}

// Every row of kFlags is checked both ways. For AnySepFlash, loaded true, the query must say true
// and the marks must be {true, true, false, false}: ENABLE is current and default, DISABLE is
// neither.
TEST(WriteSetCapabilityMaskTest, FlagsStartAtTheirLoadValuesAndDescribeThemselves)
{
    Operations::WriteSetCapabilityMask operation;
    // A null DevicePtr is passed, so building this description must not need a device.
    const Common::shared_ptr<Core::Capability> description = operation.capabilityImpl(Core::DevicePtr());
    for (const FlagCase& c : kFlags) {
        EXPECT_EQ(Operations::IsCapabilityEnabled(c.flag), c.initial) << c.name;
        EXPECT_EQ(Marks(description, c.name), (std::vector<bool>{c.initial, c.initial, !c.initial, !c.initial}))
            << c.name;
    }
    // The dedicated query agrees with the GenericController row, which is false at load.
    EXPECT_FALSE(Operations::IsGenericControllerEnabled());
}

TEST(WriteSetCapabilityMaskTest, ArgumentWalkStopsAtTheFirstRejectedArgument)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> arguments;
        int tag;
        const char* status;
        // Only the flags listed in after are checked for a case; all other flags are left
        // unasserted.
        std::vector<std::pair<CapabilityFlag, bool>> after;
    };
    // In the second case Experimental is applied before the unknown name is rejected, and Offline,
    // which comes after it, never is. The third case shows values are compared case-sensitively: a
    // lower-case DISABLE matches nothing, is skipped with success, and VelaCacheSupport keeps its
    // load value, true. In the fourth case tag 3 makes the whole write ARGUMENT_INVALID and Jxn
    // stays false.
    const Case cases[] = {
        {"no arguments", {}, Core::DeviceOperation::ACTION_SET, ATTR_VALUE_STATUS_SUCCESS,
         {{CapabilityFlag::Experimental, false}}},
        {"enable then unknown name then enable",
         {{ATTR_NAME_CAPABILITY_MASK_EXPERIMENTAL, ATTR_VALUE_CAPABILITY_MASK_EXPERIMENTAL_ENABLE},
          {"ATTR_NAME_CAPABILITY_MASK_UNKNOWN", "x"},
          {ATTR_NAME_CAPABILITY_MASK_OFFLINE, ATTR_VALUE_CAPABILITY_MASK_OFFLINE_ENABLE}},
         Core::DeviceOperation::ACTION_SET, ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         {{CapabilityFlag::Experimental, true}, {CapabilityFlag::Offline, false}}},
        {"value in lower case is ignored",
         {{ATTR_NAME_CAPABILITY_MASK_VELA_CACHE_SUPPORT, "attr_value_capability_mask_vela_cache_support_disable"}},
         Core::DeviceOperation::ACTION_SET, ATTR_VALUE_STATUS_SUCCESS, {{CapabilityFlag::VelaCacheSupport, true}}},
        {"foreign tag", {{ATTR_NAME_CAPABILITY_MASK_JXN, ATTR_VALUE_CAPABILITY_MASK_JXN_ENABLE}}, 3,
         ATTR_VALUE_STATUS_ARGUMENT_INVALID, {{CapabilityFlag::Jxn, false}}},
        {"disable and enable",
         {{ATTR_NAME_CAPABILITY_MASK_SANITIZE_SUPPORT, ATTR_VALUE_CAPABILITY_MASK_SANITIZE_SUPPORT_DISABLE},
          {ATTR_NAME_CAPABILITY_MASK_GENERIC_CONTROLLER, ATTR_VALUE_CAPABILITY_MASK_GENERIC_CONTROLLER_ENABLE}},
         Core::DeviceOperation::ACTION_SET, ATTR_VALUE_STATUS_SUCCESS,
         {{CapabilityFlag::SanitizeSupport, false}, {CapabilityFlag::GenericController, true}}},
    };
    for (const Case& c : cases) {
        // The cases share one test, so flags set by the previous case are reset here rather than
        // leaking into the next one.
        Operations::ResetCapabilityFlags();
        const Core::OperationReturn result = Write(c.arguments, c.tag);
        EXPECT_EQ(result.getAttributeString(ATTR_NAME_STATUS), c.status) << c.name;
        // Even a rejected argument is not named in the result; no case may carry
        // ATTR_NAME_ARGUMENT_NAME.
        EXPECT_FALSE(result.hasAttribute(ATTR_NAME_ARGUMENT_NAME)) << c.name;
        for (const auto& [flag, value] : c.after) {
            EXPECT_EQ(Operations::IsCapabilityEnabled(flag), value) << c.name;
        }
    }
    // The last case enabled GenericController and nothing reset it afterwards. True here shows
    // that the dedicated query reads the same flag as IsCapabilityEnabled.
    EXPECT_TRUE(Operations::IsGenericControllerEnabled());
}

TEST(WriteSetCapabilityMaskTest, DescriptionFollowsTheFlagWhileTheDefaultStays)
{
    // SsdVelaPathDefault loads as true; this write turns it off before a new operation builds its
    // description.
    Write({{ATTR_NAME_CAPABILITY_MASK_SSD_VELA_PATH_DEFAULT, ATTR_VALUE_CAPABILITY_MASK_SSD_VELA_PATH_DEFAULT_DISABLE}});
    Operations::WriteSetCapabilityMask operation;
    EXPECT_EQ(Marks(operation.capabilityImpl(Core::DevicePtr()), ATTR_NAME_CAPABILITY_MASK_SSD_VELA_PATH_DEFAULT),
              (std::vector<bool>{false, true, true, false}));
    // The filter is asked with a null device and still reports the operation as available.
    EXPECT_EQ(operation.getFilter()->filter(Core::DevicePtr()).isAvailable(), true);
}

} // namespace
