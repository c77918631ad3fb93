// Version queries beyond GetVersionExW, and the two system libraries they
// are looked up in at run time ("kernel32.dll", "ntdll.dll"). Answered from
// the machine's "os" and "os_version" sections (sim/os_version.h).
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

// A function found by GetProcAddress; cast it to its own type to call it.
typedef void (*FARPROC)();

#define SM_SERVERR2 89

#define PRODUCT_UNDEFINED 0x00000000
#define PRODUCT_STANDARD_SERVER 0x00000007
#define PRODUCT_DATACENTER_SERVER 0x00000008
#define PRODUCT_SMALLBUSINESS_SERVER 0x00000009
#define PRODUCT_ENTERPRISE_SERVER 0x0000000A
#define PRODUCT_DATACENTER_SERVER_CORE 0x0000000C
#define PRODUCT_STANDARD_SERVER_CORE 0x0000000D
#define PRODUCT_ENTERPRISE_SERVER_CORE 0x0000000E
#define PRODUCT_SMALLBUSINESS_SERVER_PREMIUM 0x00000019

// Only the system libraries "kernel32.dll" and "ntdll.dll" load (by file
// name, in any folder); others fail with ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
// "GetProductInfo", "GetNativeSystemInfo" (kernel32) and
// "RtlGetNtVersionNumbers" (ntdll), unless the machine lists them missing.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

typedef BOOL (*PGET_PRODUCT_INFO)(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, PDWORD productType);
typedef void (*PRTL_GET_NT_VERSION_NUMBERS)(LPDWORD major, LPDWORD minor, LPDWORD build);

BOOL GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, PDWORD productType);
// The true version; the build number carries 0xF in its top four bits (a
// release build).
void RtlGetNtVersionNumbers(LPDWORD major, LPDWORD minor, LPDWORD build);
// SM_SERVERR2: 1 on a second-release server; other metrics answer 0.
int GetSystemMetrics(int index);
