#include "storage_library/operations/writeSetCapabilityMask.h"

namespace Operations {

namespace {
bool& genericControllerSwitch()
{
    static bool enabled = false; // off at library load
    return enabled;
}
bool& sanitizeSupportSwitch()
{
    static bool enabled = true; // on at library load
    return enabled;
}
bool& anySepFlashSwitch()
{
    static bool enabled = true; // on at library load
    return enabled;
}
} // namespace

bool IsGenericControllerEnabled()
{
    return genericControllerSwitch();
}

void SetGenericControllerEnabled(bool enabled)
{
    genericControllerSwitch() = enabled;
}

bool IsSanitizeSupportEnabled()
{
    return sanitizeSupportSwitch();
}

void SetSanitizeSupportEnabled(bool enabled)
{
    sanitizeSupportSwitch() = enabled;
}

bool IsAnySepFlashEnabled()
{
    return anySepFlashSwitch();
}

void SetAnySepFlashEnabled(bool enabled)
{
    anySepFlashSwitch() = enabled;
}

} // namespace Operations
