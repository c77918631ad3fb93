// A registry key of this or another machine, opened on demand.
#pragma once

#include "Source/cstr.h"
#include "platform/windows.h"

class CRegistryKey {
public:
    CRegistryKey(HKEY root, LPCWSTR subKey);
    CRegistryKey(LPCWSTR machineName, LPCWSTR subKey);
    explicit CRegistryKey(LPCWSTR subKey);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    void SetAccessMask(REGSAM access) { access_ = access; }
    int Open();
    // 1 when the key opens (it is closed again).
    int Exists();
    // 1 when the value exists, is a DWORD and has four bytes.
    int ReadDword(LPCWSTR valueName, DWORD* out);
    // 1 when the value exists, is a plain string and fits in 260 bytes
    // (terminator included).
    int ReadString(LPCWSTR valueName, CStr* out);
    void Close();

private:
    HKEY root_ = HKEY_LOCAL_MACHINE;
    HKEY key_ = nullptr;
    HKEY connected_ = nullptr;
    CStr machineName_;
    CStr subKey_;
    REGSAM access_ = KEY_ALL_ACCESS;
};
