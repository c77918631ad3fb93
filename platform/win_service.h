// The service control manager, answered from the machine's "services"
// section (sim/services.h). Only this machine is reachable.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

typedef HANDLE SC_HANDLE;
typedef PVOID SC_LOCK;

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_ALL_ACCESS 0xF003F
#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ALL_ACCESS 0xF01FF
#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

#define ERROR_INVALID_SERVICE_LOCK 1071L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_EXISTS 1073L
#define ERROR_DUPLICATE_SERVICE_NAME 1078L
#define ERROR_DATABASE_DOES_NOT_EXIST 1065L
#define RPC_S_SERVER_UNAVAILABLE 1722L

// machineName none, empty or this machine's name; database none or
// SERVICES_ACTIVE_DATABASEW.
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD access);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
BOOL UnlockServiceDatabase(SC_LOCK lock);
