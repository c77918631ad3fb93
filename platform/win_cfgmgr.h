// The configuration manager: device interfaces and device nodes of the
// simulated machine's Plug and Play tree (sim/pnp.h, which includes the nodes
// the storage section derives), with the unified device property model.
#pragma once

#include "platform/win_types.h"

typedef DWORD CONFIGRET;
typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef WCHAR* DEVINSTID_W;
typedef WCHAR* PZZWSTR;
typedef ULONG DEVPROPTYPE;
typedef ULONG DEVPROPID;

typedef struct _DEVPROPKEY {
    GUID fmtid;
    DEVPROPID pid;
} DEVPROPKEY;
static_assert(sizeof(DEVPROPKEY) == 20);

#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_FLAG 0x00000004u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define CR_BUFFER_SMALL 0x0000001Au
#define CR_NO_SUCH_VALUE 0x00000025u
#define CR_NO_SUCH_DEVICE_INTERFACE 0x00000037u

#define CM_GET_DEVICE_INTERFACE_LIST_PRESENT 0x00000000u
#define CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES 0x00000001u
#define CM_LOCATE_DEVNODE_NORMAL 0x00000000u

#define DEVPROP_TYPE_UINT32 0x00000007u
#define DEVPROP_TYPE_STRING 0x00000012u
#define DEVPROP_TYPE_STRING_LIST 0x00002012u

// Device properties the storage adapter walk reads.
extern const DEVPROPKEY DEVPKEY_Device_DeviceDesc;
extern const DEVPROPKEY DEVPKEY_Device_HardwareIds;
extern const DEVPROPKEY DEVPKEY_Device_Service;
extern const DEVPROPKEY DEVPKEY_Device_LocationInfo;
extern const DEVPROPKEY DEVPKEY_Device_UINumber;
extern const DEVPROPKEY DEVPKEY_Device_InstanceId;
extern const DEVPROPKEY DEVPKEY_Device_DriverVersion;

// Interface classes.
extern const GUID GUID_DEVINTERFACE_STORAGEPORT;
extern const GUID GUID_DEVINTERFACE_DISK;

// Size in characters of the NUL-separated interface list, final NUL included.
CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG flags);
CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClass, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG length,
                                        ULONG flags);
// Property of the device node an interface belongs to (size in bytes).
CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR interfacePath, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                            PBYTE buffer, PULONG size, ULONG flags);
CONFIGRET CM_Locate_DevNodeW(PDEVINST node, DEVINSTID_W deviceId, ULONG flags);
CONFIGRET CM_Get_DevNode_PropertyW(DEVINST node, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer, PULONG size,
                                   ULONG flags);
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG flags);
// Length of the device id in characters, NUL excluded.
CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags);
