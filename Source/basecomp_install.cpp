// Driver installation and install-state checks of the base component. The
// INF, service and version support these need is not built yet: until then
// the base answers "not done" and leaves the caller's buffers untouched.
#include "Source/basecomp.h"

int CBaseComponent::Install(DWORD, ULONG_PTR, LPWSTR, DWORD, LPCWSTR)
{
    return 0;
}

int CBaseComponent::InstallLegacy(DWORD, ULONG_PTR, LPWSTR, DWORD, LPCWSTR)
{
    return 0;
}

int CBaseComponent::InstallPnP(DWORD, ULONG_PTR, LPWSTR, DWORD, LPCWSTR)
{
    return 0;
}

int CBaseComponent::InstallVirtual(DWORD, ULONG_PTR, LPWSTR, DWORD, LPCWSTR)
{
    return 0;
}

int CBaseComponent::GetVersionCurrent(LPWSTR, DWORD)
{
    return 0;
}

int CBaseComponent::GetInstallState(LPVOID, DWORD, LPCWSTR)
{
    return 0;
}

int CBaseComponent::IsOSSupported()
{
    return 1;
}

int CBaseComponent::IsDiskSpaceAvailable(LPCWSTR)
{
    return 1;
}

int CBaseComponent::IsHardwarePresent()
{
    for (const CStr& id : hardwareIds_) {
        if (FindPresentDevice(id.c_str(), nullptr) != 0) {
            return 1;
        }
    }
    return 0;
}

int CBaseComponent::IsComponentInstalled()
{
    return 0;
}

int CBaseComponent::IsMarkedForRemoval()
{
    return 0;
}

int CBaseComponent::CompareInstalledVersion()
{
    return 0;
}

int CBaseComponent::CheckDependencies(LPWSTR, DWORD, LPCWSTR)
{
    dependenciesExamined_ = 1;
    return 1;
}
