// Version resources of files, answered from the simulated machine's "files"
// section (sim/file_versions.h). The block GetFileVersionInfoW fills has the
// Windows layout: a VS_VERSIONINFO node with the fixed part, then
// StringFileInfo with one string table.
#pragma once

#include "platform/win_types.h"
#include "platform/win_error.h"

#include <cstddef>

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
static_assert(offsetof(VS_FIXEDFILEINFO, dwProductVersionMS) == 16);

// Size of the file's version block; 0 with the last error set when the file
// is missing or has no version resource.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the block, cut to `length` bytes (a cut block says so in its
// length, so that no walk leaves it).
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\" gives the fixed part, "\StringFileInfo\<table>\<name>" a string
// (length in characters, NUL included). The walk stays inside the block
// lengths it reads; a block cut short answers FALSE.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
