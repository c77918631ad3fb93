// The setup API: device information sets over the simulated machine's Plug
// and Play tree (sim/pnp.h), INF files, and the driver installation calls,
// which the simulated machine records instead of installing anything.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

typedef UINT* PUINT;
typedef INT* PINT;
typedef PVOID HDEVINFO;
typedef PVOID HINF;
typedef DWORD DEVINST;

// Flags of SetupDiGetClassDevs.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Device install parameters.
#define DI_FLAGSEX_INSTALLEDDRIVER 0x04000000
#define DI_FLAGSEX_ALLOWEXCLUDEDDRVS 0x00000800

// Driver list types.
#define SPDIT_NODRIVER 0x00000000
#define SPDIT_CLASSDRIVER 0x00000001
#define SPDIT_COMPATDRIVER 0x00000002

// Driver-node flags.
#define DNF_DUPDESC 0x00000001
#define DNF_OLDDRIVER 0x00000002
#define DNF_EXCLUDEFROMLIST 0x00000004
#define DNF_INBOX_DRIVER 0x00100000

// Device registry properties.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C
#define SPDRP_LOCATION_INFORMATION 0x0000000D
#define SPDRP_UI_NUMBER 0x00000010
#define SPDRP_BUSNUMBER 0x00000015
#define SPDRP_ADDRESS 0x0000001C

// INF styles.
#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002

// Driver update.
#define INSTALLFLAG_FORCE 0x00000001
#define INSTALLFLAG_READONLY 0x00000002
#define INSTALLFLAG_NONINTERACTIVE 0x00000004

// Publishing a driver package.
#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2
#define SP_COPY_NOOVERWRITE 0x0000008
#define SP_COPY_OEMINF_CATALOG_ONLY 0x0040000

// Errors of the setup API.
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_WRONG_INF_STYLE static_cast<DWORD>(0xE0000100)
#define ERROR_SECTION_NOT_FOUND static_cast<DWORD>(0xE0000101)
#define ERROR_LINE_NOT_FOUND static_cast<DWORD>(0xE0000102)
#define ERROR_NO_DRIVER_SELECTED static_cast<DWORD>(0xE0000203)
#define ERROR_INVALID_REG_PROPERTY static_cast<DWORD>(0xE0000209)
#define ERROR_NO_SUCH_DEVINST static_cast<DWORD>(0xE000020B)
#define ERROR_NO_COMPAT_DRIVERS static_cast<DWORD>(0xE0000228)

typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef UINT (*PSP_FILE_CALLBACK_W)(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);
typedef PVOID HSPFILEQ;

typedef struct _SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PSP_FILE_CALLBACK_W InstallMsgHandler;
    PVOID InstallMsgHandlerContext;
    HSPFILEQ FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    WCHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;

#define LINE_LEN 256

typedef struct _SP_DRVINFO_DATA_V2_W {
    DWORD cbSize;
    DWORD DriverType;
    ULONG_PTR Reserved;
    WCHAR Description[LINE_LEN];
    WCHAR MfgName[LINE_LEN];
    WCHAR ProviderName[LINE_LEN];
    FILETIME DriverDate;
    DWORDLONG DriverVersion;
} SP_DRVINFO_DATA_V2_W, SP_DRVINFO_DATA_W, *PSP_DRVINFO_DATA_V2_W, *PSP_DRVINFO_DATA_W;

typedef struct _SP_DRVINSTALL_PARAMS {
    DWORD cbSize;
    DWORD Rank;
    DWORD Flags;
    DWORD_PTR PrivateData;
    DWORD Reserved;
} SP_DRVINSTALL_PARAMS, *PSP_DRVINSTALL_PARAMS;

typedef struct _SP_DRVINFO_DETAIL_DATA_W {
    DWORD cbSize;
    FILETIME InfDate;
    DWORD CompatIDsOffset;
    DWORD CompatIDsLength;
    ULONG_PTR Reserved;
    WCHAR SectionName[LINE_LEN];
    WCHAR InfFileName[MAX_PATH];
    WCHAR DrvDescription[LINE_LEN];
    WCHAR HardwareID[1];
} SP_DRVINFO_DETAIL_DATA_W, *PSP_DRVINFO_DETAIL_DATA_W;

typedef struct _INFCONTEXT {
    PVOID Inf;
    PVOID CurrentInf;
    UINT Section;
    UINT Line;
} INFCONTEXT, *PINFCONTEXT;

static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == 20);
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584);
static_assert(offsetof(SP_DEVINSTALL_PARAMS_W, FlagsEx) == 8);
static_assert(offsetof(SP_DEVINSTALL_PARAMS_W, DriverPath) == 60);
static_assert(sizeof(SP_DRVINFO_DATA_V2_W) == 1568);
static_assert(offsetof(SP_DRVINFO_DATA_V2_W, Description) == 16);
static_assert(offsetof(SP_DRVINFO_DATA_V2_W, DriverDate) == 1552);
static_assert(sizeof(SP_DRVINSTALL_PARAMS) == 32);
static_assert(offsetof(SP_DRVINSTALL_PARAMS, Flags) == 8);
static_assert(sizeof(SP_DRVINFO_DETAIL_DATA_W) == 1584);
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_W, SectionName) == 32);
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_W, InfFileName) == 544);
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) == 1576);
static_assert(sizeof(INFCONTEXT) == 24);

// Device information sets. A set is a snapshot of the devices that matched
// when it was made; DevInst values are the simulated machine's.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, LPWSTR buffer, DWORD size, PDWORD required);
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params);
BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params);
// The compatible-driver list holds the device's installed driver (the
// simulated machine knows no other driver packages).
BOOL SetupDiBuildDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType);
BOOL SetupDiEnumDriverInfoW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType, DWORD index,
                            PSP_DRVINFO_DATA_W driver);
BOOL SetupDiGetDriverInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver,
                                    PSP_DRVINSTALL_PARAMS params);
BOOL SetupDiGetDriverInfoDetailW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver,
                                 PSP_DRVINFO_DETAIL_DATA_W detail, DWORD size, PDWORD required);
BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType);

// INF files.
HINF SetupOpenInfFileW(LPCWSTR fileName, LPCWSTR infClass, DWORD infStyle, PUINT errorLine);
void SetupCloseInfFile(HINF inf);
LONG SetupGetLineCountW(HINF inf, LPCWSTR section);
BOOL SetupFindFirstLineW(HINF inf, LPCWSTR section, LPCWSTR key, PINFCONTEXT context);
BOOL SetupFindNextLine(const INFCONTEXT* contextIn, PINFCONTEXT contextOut);
BOOL SetupFindNextMatchLineW(const INFCONTEXT* contextIn, LPCWSTR key, PINFCONTEXT contextOut);
BOOL SetupGetLineByIndexW(HINF inf, LPCWSTR section, DWORD index, PINFCONTEXT context);
DWORD SetupGetFieldCount(const INFCONTEXT* context);
// Field 0 is the line's key.
BOOL SetupGetStringFieldW(const INFCONTEXT* context, DWORD fieldIndex, LPWSTR buffer, DWORD size, LPDWORD required);
BOOL SetupGetIntField(const INFCONTEXT* context, DWORD fieldIndex, PINT value);
BOOL SetupGetLineTextW(const INFCONTEXT* context, HINF inf, LPCWSTR section, LPCWSTR key, LPWSTR buffer, DWORD size,
                       LPDWORD required);

// Driver installation: recorded by the simulated machine (sim/pnp.h).
// Updates the driver of every present device that has the id among its
// hardware or compatible ids from the INF, which must exist and name the id.
BOOL UpdateDriverForPlugAndPlayDevicesW(HWND parent, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD installFlags,
                                        PBOOL rebootRequired);
// Publishes a driver package under the name oemN.inf of the system's INF folder.
BOOL SetupCopyOEMInfW(LPCWSTR sourceInfFileName, LPCWSTR oemSourceMediaLocation, DWORD oemSourceMediaType,
                      DWORD copyStyle, LPWSTR destinationInfFileName, DWORD destinationInfFileNameSize,
                      PDWORD requiredSize, LPWSTR* destinationInfFileNameComponent);

// Profile (INI) files.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
