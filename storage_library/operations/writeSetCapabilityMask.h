// The process-wide capability-mask switches that the capability-mask write
// operation sets. Controller identification only reads the generic-controller
// switch: when it is on, an adapter of a listed driver whose PCI identity no
// table knows is still named (ATTR_VALUE_CONTROLLER_NAME_GENERIC).
#pragma once

namespace Operations {

bool IsGenericControllerEnabled();
void SetGenericControllerEnabled(bool enabled);
// On at library load: controller information reports sanitize support only
// while it is on.
bool IsSanitizeSupportEnabled();
void SetSanitizeSupportEnabled(bool enabled);
// On at library load: a SEP of a product the SEP flash tables do not list
// is flashed with the generic parameters only while it is on.
bool IsAnySepFlashEnabled();
void SetAnySepFlashEnabled(bool enabled);

} // namespace Operations
