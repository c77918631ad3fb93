// The state of a Windows service as the service control manager and the
// services registry report it. The checks only read: the manager, the
// service and the registry keys are opened for reading.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

class CServiceManager {
public:
    explicit CServiceManager(LPCWSTR machineName);
    virtual ~CServiceManager();
    CServiceManager(const CServiceManager&) = delete;
    CServiceManager& operator=(const CServiceManager&) = delete;

    int Open();
    SC_HANDLE GetHandle() const { return handle_; }
    int Close();
    DWORD GetLastErrorCode() const { return lastError_; }

private:
    SC_HANDLE handle_ = nullptr;
    SC_LOCK lock_ = nullptr;
    CStr machineName_;
    DWORD lastError_ = 0;
};

class CServiceInfo {
public:
    explicit CServiceInfo(LPCWSTR name);
    virtual ~CServiceInfo();
    CServiceInfo(const CServiceInfo&) = delete;
    CServiceInfo& operator=(const CServiceInfo&) = delete;

    int OpenService();
    void CloseService();
    // The service opens and its key under the services tree exists.
    int ServiceExists();
    // Exists with start type 4 (disabled).
    int IsServiceDisabled();
    // DeleteFlag 1 on its key, or the LEGACY_ device's StatusFlags 0x40008.
    int IsServiceMarkedForDeletion();

    static int LegacyEnumKeyExists(LPCWSTR name);
    static int RootEnumKeyExists(LPCWSTR name);

private:
    CStr ServiceKey() const;

    CStr name_;
    CStr machineName_;
    SC_HANDLE service_ = nullptr;
    CServiceManager manager_;
    SC_HANDLE managerHandle_ = nullptr;
};
