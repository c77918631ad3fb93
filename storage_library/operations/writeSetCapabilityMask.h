// OPERATION_WRITE_SET_CAPABILITY_MASK on the tree root and the sixteen
// process-wide capability flags it sets. The flags select optional behaviours
// of the library; their readers test them each time they run (no lock: the
// operation writes them under the root's mutex).
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/modRoot.h"

#include <cstddef>
#include <string>

namespace Operations {

// In the order the arguments are matched and the description lists them.
enum class CapabilityFlag : std::size_t {
    Experimental,
    Jxn,
    GenericController,
    Offline,
    AcousticDebug,
    KwtScripting,
    KwtScriptingSplitJoin,
    AnySepFlash,
    ReadPdriveControllerInfo,
    EncryptionSupport,
    VelaCacheSupport,
    VelaPathSupport,
    SanitizeSupport,
    DirectAccessSanitizeSupport,
    DevelopmentMockInterfaceSupport,
    SsdVelaPathDefault,
};
inline constexpr std::size_t kCapabilityFlagCount = 16;

bool IsCapabilityEnabled(CapabilityFlag flag);
void SetCapabilityEnabled(CapabilityFlag flag, bool enabled);
// Every flag back to its value at library load.
void ResetCapabilityFlags();

// The generic-controller flag, read by controller identification.
bool IsGenericControllerEnabled();
void SetGenericControllerEnabled(bool enabled);
// On at library load: controller information reports sanitize support only
// while it is on.
bool IsSanitizeSupportEnabled();
void SetSanitizeSupportEnabled(bool enabled);
// On at library load: controllers report SSD caching, resp. I/O bypass, as
// supported only while the switch is on.
bool IsVelaCacheSupportEnabled();
void SetVelaCacheSupportEnabled(bool enabled);
bool IsVelaPathSupportEnabled();
void SetVelaPathSupportEnabled(bool enabled);

class WriteSetCapabilityMask : public Schema::VisitorModRoot,
                               public Core::DeviceOperation,
                               public Core::CapabilityPublisher {
public:
    WriteSetCapabilityMask();

    // Applies the arguments in list order; an argument with a foreign tag or
    // an unknown name ends the walk with ATTR_VALUE_STATUS_ARGUMENT_INVALID
    // (earlier changes stay). An unknown value of a known name is ignored.
    Core::OperationReturn visit(Schema::ModRoot& root) override;
    using Core::DeviceOperation::visit;
    Common::shared_ptr<Core::Capability> capabilityImpl(Core::DevicePtr device) override;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
