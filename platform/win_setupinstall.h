// The setup API's install calls: applying an INF section's non-file
// directives (registry entries are written; the others are recorded),
// installing its services, and creating a root-enumerated device that the
// class installer installs from an INF. The simulated machine records what
// was done (sim/setup_installs.h, sim/services.h).
#pragma once

#include "platform/win_setupapi.h"

#define SPINST_LOGCONFIG 0x00000001
#define SPINST_INIFILES 0x00000002
#define SPINST_REGISTRY 0x00000004
#define SPINST_INI2REG 0x00000008
#define SPINST_FILES 0x00000010
#define SPINST_BITREG 0x00000020
#define SPINST_REGSVR 0x00000040
#define SPINST_UNREGSVR 0x00000080
#define SPINST_PROFILEITEMS 0x00000100

#define DICD_GENERATE_ID 0x00000001
#define DICD_INHERIT_CLASSDRVS 0x00000002
#define SPRDI_FIND_DUPS 0x00000001

#define DI_NEEDRESTART 0x00000080
#define DI_NEEDREBOOT 0x00000100
#define DI_ENUMSINGLEINF 0x00010000
#define DI_DONOTCALLCONFIGMG 0x00020000
#define DI_NOFILECOPY 0x01000000

typedef UINT DI_FUNCTION;
#define DIF_INSTALLDEVICE 0x00000002

#define ERROR_INVALID_CLASS static_cast<DWORD>(0xE0000206)
#define ERROR_DEVINST_ALREADY_EXISTS static_cast<DWORD>(0xE0000207)

// Registry entries (AddReg) go under HKLM, HKCU, HKCR, HKU or, for HKR, the
// relative key root. SPINST_FILES is refused: the caller copies files itself.
BOOL SetupInstallFromInfSectionW(HWND owner, HINF inf, LPCWSTR section, UINT flags, HKEY relativeKeyRoot,
                                 LPCWSTR sourceRootPath, UINT copyFlags, PSP_FILE_CALLBACK_W callback, PVOID context,
                                 HDEVINFO set, PSP_DEVINFO_DATA data);
// Each AddService line makes a service with its key under the services tree
// (Type, Start, ErrorControl, ImagePath, DisplayName from its install
// section); a service that exists already gives ERROR_SERVICE_EXISTS.
BOOL SetupInstallServicesFromInfSectionW(HINF inf, LPCWSTR section, DWORD flags);
// The class GUID of a class name, from the machine's devices and the
// standard classes.
BOOL SetupDiClassGuidsFromNameW(LPCWSTR className, LPGUID guids, DWORD size, PDWORD required);
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// With DICD_GENERATE_ID the instance id is "ROOT\<NAME>\nnnn", the first
// free number; otherwise the name is the instance id.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO set, LPCWSTR name, const GUID* classGuid, LPCWSTR description, HWND parent,
                              DWORD flags, PSP_DEVINFO_DATA data);
// Adds the device to the machine and makes its enumeration key.
BOOL SetupDiRegisterDeviceInfo(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD flags, PVOID compareProc,
                               PVOID compareContext, PSP_DEVINFO_DATA duplicate);
BOOL SetupDiSetSelectedDriverW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W driver);
// DIF_INSTALLDEVICE installs the selected driver: the device takes the
// driver's hardware id.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data);
