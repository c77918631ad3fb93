/*
 * Wraps one registry key path that is opened, read and closed again on each call, so no handle is
 * held between reads. Open first connects to the root hive on the named machine, or on the local
 * one when no name was given, and then opens the subkey under that connection with the access
 * mask. Close releases the key and then the connection.
 */
#include "Source/registrykey.h"

CRegistryKey::CRegistryKey(HKEY root, LPCWSTR subKey) : root_(root), subKey_(subKey != nullptr ? subKey : WIDE(""))
{
}

CRegistryKey::CRegistryKey(LPCWSTR machineName, LPCWSTR subKey)
    : machineName_(machineName != nullptr ? machineName : WIDE("")), subKey_(subKey != nullptr ? subKey : WIDE(""))
{
}

CRegistryKey::CRegistryKey(LPCWSTR subKey) : subKey_(subKey != nullptr ? subKey : WIDE(""))
{
}

CRegistryKey::~CRegistryKey()
{
    Close();
}

int CRegistryKey::Open()
{
    Close();
    if (subKey_.empty()) {
        // An empty subkey never opens, so a key built from a null path reports itself absent.
        return 0;
    }
    if (RegConnectRegistryW(machineName_.empty() ? nullptr : machineName_.c_str(), root_, &connected_) !=
        ERROR_SUCCESS) {
        connected_ = nullptr;
        return 0;
    }
    if (RegOpenKeyExW(connected_, subKey_.c_str(), 0, access_, &key_) != ERROR_SUCCESS) {
        key_ = nullptr;
        Close();
        return 0;
    }
    return 1;
}

int CRegistryKey::Exists()
{
    const int open = Open();
    Close();
    return open;
}

int CRegistryKey::ReadDword(LPCWSTR valueName, DWORD* out)
{
    if (out == nullptr || !Open()) {
        return 0;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegQueryValueExW(key_, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    Close();
    // The size must come back as exactly four bytes; a REG_DWORD of any other length is rejected.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) {
        return 0;
    }
    *out = value;
    return 1;
}

int CRegistryKey::ReadString(LPCWSTR valueName, CStr* out)
{
    if (out == nullptr || !Open()) {
        return 0;
    }
    WCHAR text[MAX_PATH / 2 + 1] = {};
    DWORD type = 0;
    // The size is in bytes: 260 bytes hold 130 characters, so text[130] stays zero. A longer value
    // fails the query and returns 0, and REG_EXPAND_SZ is rejected by the type test.
    DWORD size = MAX_PATH;
    const LSTATUS status = RegQueryValueExW(key_, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    Close();
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return 0;
    }
    // The value need not end in a terminator: stop at the bytes received.
    const DWORD chars = size / sizeof(WCHAR);
    DWORD n = 0;
    while (n < chars && text[n] != 0) ++n;
    *out = CStr(CStr::Base(text, n));
    return 1;
}

void CRegistryKey::Close()
{
    // The key is closed before the connection it was opened under.
    if (key_ != nullptr) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
    if (connected_ != nullptr) {
        RegCloseKey(connected_);
        connected_ = nullptr;
    }
}
