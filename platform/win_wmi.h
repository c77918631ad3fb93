// A small COM-shaped stand-in for the management instrumentation: COM
// start-up and security, the locator, a connection to "ROOT\CIMV2" and
// "SELECT * FROM <class>" queries, answered for Win32_ComputerSystem from
// the machine's "computer_system" section (sim/computer_system.h).
// Properties are texts (VT_BSTR) or 32-bit integers (VT_I4).
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

#include <cstddef>

typedef WCHAR OLECHAR;
// Points at the first character; SysAllocString keeps the byte length in the 32-bit word just
// before it.
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef unsigned short VARTYPE;
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)
#define RPC_E_TOO_LATE static_cast<HRESULT>(0x80010119)
// These equal S_OK and S_FALSE, so results from either family compare alike.
#define WBEM_S_NO_ERROR 0
#define WBEM_S_FALSE 1
#define WBEM_E_NOT_FOUND static_cast<HRESULT>(0x80041002)
#define WBEM_E_INVALID_NAMESPACE static_cast<HRESULT>(0x8004100E)
#define WBEM_E_INVALID_CLASS static_cast<HRESULT>(0x80041010)
#define WBEM_E_INVALID_QUERY static_cast<HRESULT>(0x80041017)
#define WBEM_E_INVALID_QUERY_TYPE static_cast<HRESULT>(0x80041018)
// Success is any non-negative HRESULT, so S_FALSE and WBEM_S_FALSE pass SUCCEEDED though they
// report less than asked for.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHZ_NONE 0
#define EOAC_NONE 0
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_INFINITE 0xFFFFFFFF

#define VT_EMPTY 0
#define VT_NULL 1
#define VT_I4 3
#define VT_BSTR 8
#define VT_UI1 17
#define VT_ARRAY 0x2000

typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

// vt chooses the union member to read: VT_BSTR means bstrVal, VT_I4 means lVal; VariantInit zeroes
// the whole struct.
typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        BSTR bstrVal;
        SAFEARRAY* parray;
        ULONGLONG llVal;
    };
    PVOID recordInfo;
} VARIANT;

// These stop the build wherever padding or pointer size would give these structs another size or
// put bstrVal at another offset.
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, bstrVal) == 8);
static_assert(sizeof(SAFEARRAY) == 32);

// The protected, non-virtual destructor forbids delete through an interface pointer; lifetime runs
// only through AddRef and Release.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IWbemContext;

// flags is ignored; type receives the VARTYPE written and flavor receives zero.
struct IWbemClassObject : IUnknown {
    virtual HRESULT Get(LPCWSTR name, LONG flags, VARIANT* value, LONG* type, LONG* flavor) = 0;

protected:
    ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : IUnknown {
    virtual HRESULT Reset() = 0;
    // Hands out up to `count` objects; WBEM_S_FALSE when fewer were left.
    virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;

protected:
    ~IEnumWbemClassObject() = default;
};

// language must be WQL and the query must select Win32_ComputerSystem, both in any case.
struct IWbemServices : IUnknown {
    virtual HRESULT ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext* context,
                              IEnumWbemClassObject** result) = 0;

protected:
    ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown {
    virtual HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password, const BSTR locale,
                                  LONG securityFlags, const BSTR authority, IWbemContext* context,
                                  IWbemServices** services) = 0;

protected:
    ~IWbemLocator() = default;
};

// Defined in win_wmi.cpp and compared byte-wise; CoCreateInstance accepts only the first two, as
// class and interface.
extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;
extern const IID IID_IUnknown;

// Keeps a per-thread count; both arguments are ignored.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Once per process; a second call answers RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(PVOID securityDescriptor, LONG authServices, PVOID authList, PVOID reserved1,
                             DWORD authnLevel, DWORD impLevel, PVOID authInfo, DWORD capabilities, PVOID reserved3);
// On success the caller holds one reference to a locator and must Release it; outer and context
// are ignored.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
// Only checks proxy for null.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, OLECHAR* principalName,
                          DWORD authnLevel, DWORD impLevel, PVOID authInfo, DWORD capabilities);

// Null text gives null; free the result with SysFreeString, or with VariantClear while it sits in
// a VT_BSTR variant.
BSTR SysAllocString(LPCOLESTR text);
void SysFreeString(BSTR text);
// Overwrites without freeing, so a variant already holding a BSTR should go through VariantClear
// instead.
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
