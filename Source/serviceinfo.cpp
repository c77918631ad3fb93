/*
 * Answers read-only questions about one named service by combining the service control manager
 * with registry keys under CurrentControlSet. CServiceInfo opens a CServiceManager for the local
 * machine when it is constructed and keeps its handle. Each check opens the service through that
 * handle, closes it again, and then reads the service's Services key or its Enum\Root device key
 * through CRegistryKey.
 */
#include "Source/serviceinfo.h"
#include "Source/registrykey.h"

namespace {

const DWORD kManagerAccess = SC_MANAGER_CONNECT;
const DWORD kServiceAccess = SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG;
// Compared for equality with the whole StatusFlags value, not tested as a bit mask.
const DWORD kMarkedForDeletion = 0x40008;

// "System\CurrentControlSet\Enum\Root\" + prefix + the name in upper case + "\0000".
int EnumKeyExists(LPCWSTR prefix, LPCWSTR name)
{
    // Example: prefix "LEGACY_" and name "spooler" give
    // "System\CurrentControlSet\Enum\Root\LEGACY_SPOOLER\0000", opened under HKEY_LOCAL_MACHINE,
    // the default root of CRegistryKey.
    CStr upper(name != nullptr ? name : WIDE(""));
    upper.MakeUpper();
    CStr path(WIDE("System\\CurrentControlSet\\Enum\\Root\\"));
    path += prefix;
    path += upper;
    path += WIDE("\\0000");
    CRegistryKey key(path.c_str());
    key.SetAccessMask(KEY_READ);
    return key.Exists();
}

} // namespace

CServiceManager::CServiceManager(LPCWSTR machineName) : machineName_(machineName != nullptr ? machineName : WIDE(""))
{
}

CServiceManager::~CServiceManager()
{
    if (handle_ != nullptr) {
        Close();
    }
}

int CServiceManager::Open()
{
    // Opens only once and reuses the handle afterward; the error is recorded right after the
    // attempt so that GetLastErrorCode can explain a failed open.
    if (handle_ == nullptr) {
        handle_ = OpenSCManagerW(machineName_.empty() ? nullptr : machineName_.c_str(), SERVICES_ACTIVE_DATABASEW,
                                 kManagerAccess);
        lastError_ = GetLastError();
    }
    return handle_ != nullptr ? 1 : 0;
}

int CServiceManager::Close()
{
    if (lock_ != nullptr) {
        UnlockServiceDatabase(lock_);
        lock_ = nullptr;
    }
    if (handle_ != nullptr) {
        CloseServiceHandle(handle_);
        handle_ = nullptr;
    }
    lastError_ = GetLastError();
    return 1;
}

CServiceInfo::CServiceInfo(LPCWSTR name) : name_(name != nullptr ? name : WIDE("")), manager_(nullptr)
{
    // manager_ was built without a machine name, so the local manager is used. If it fails to
    // open, managerHandle_ stays null and every check returns 0.
    if (manager_.Open()) {
        managerHandle_ = manager_.GetHandle();
    }
}

CServiceInfo::~CServiceInfo()
{
    CloseService();
}

int CServiceInfo::OpenService()
{
    if (service_ != nullptr) {
        return 1;
    }
    if (managerHandle_ == nullptr || name_.empty()) {
        return 0;
    }
    service_ = OpenServiceW(managerHandle_, name_.c_str(), kServiceAccess);
    return service_ != nullptr ? 1 : 0;
}

void CServiceInfo::CloseService()
{
    if (service_ != nullptr) {
        CloseServiceHandle(service_);
        service_ = nullptr;
    }
    // This also closes the manager and clears managerHandle_, which only the constructor sets, so
    // OpenService returns 0 after this call.
    manager_.Close();
    managerHandle_ = nullptr;
}

CStr CServiceInfo::ServiceKey() const
{
    return CStr(WIDE("System\\CurrentControlSet\\Services\\")) + name_;
}

int CServiceInfo::ServiceExists()
{
    if (!OpenService()) {
        return 0;
    }
    // Only the service is closed: the manager stays open for the next check.
    CloseServiceHandle(service_);
    service_ = nullptr;
    CRegistryKey key(ServiceKey().c_str());
    key.SetAccessMask(KEY_READ);
    return key.Exists();
}

int CServiceInfo::IsServiceDisabled()
{
    // A missing service or key counts as not disabled.
    if (!ServiceExists()) {
        return 0;
    }
    CRegistryKey key(ServiceKey().c_str());
    key.SetAccessMask(KEY_READ);
    DWORD start = 0;
    // A missing Start value, or one that is not a four-byte DWORD, also gives 0.
    return key.ReadDword(WIDE("Start"), &start) && start == 4 ? 1 : 0;
}

int CServiceInfo::IsServiceMarkedForDeletion()
{
    if (ServiceExists()) {
        if (name_.empty()) {
            return 0;
        }
        CRegistryKey key(ServiceKey().c_str());
        key.SetAccessMask(KEY_READ);
        DWORD flag = 0;
        if (key.ReadDword(WIDE("DeleteFlag"), &flag) && flag == 1) {
            return 1;
        }
    }
    // Reached when the service is absent or its DeleteFlag is not 1. The LEGACY_ key uses name_ as
    // given, which finds the same key as the upper-case form in EnumKeyExists because key names
    // ignore case.
    CStr legacy(WIDE("System\\CurrentControlSet\\Enum\\Root\\LEGACY_"));
    legacy += name_;
    legacy += WIDE("\\0000");
    CRegistryKey key(legacy.c_str());
    key.SetAccessMask(KEY_READ);
    DWORD status = 0;
    return key.ReadDword(WIDE("StatusFlags"), &status) && status == kMarkedForDeletion ? 1 : 0;
}

int CServiceInfo::LegacyEnumKeyExists(LPCWSTR name)
{
    return EnumKeyExists(WIDE("LEGACY_"), name);
}

int CServiceInfo::RootEnumKeyExists(LPCWSTR name)
{
    return EnumKeyExists(WIDE(""), name);
}
