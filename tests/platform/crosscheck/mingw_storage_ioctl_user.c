/* Compile-only cross-check: the layer's storage I/O control layouts and codes
   (platform/win_storage_ioctl_layout.inc) against the mingw-w64 headers of the
   user-mode interfaces. Built with clang for x86_64-w64-windows-gnu with
   -fsyntax-only; a mismatch is a compile error naming the structure. */
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <stddef.h>

#define WIN_LAYOUT_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type);
#define WIN_LAYOUT_FIELD(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field);
#define WIN_LAYOUT_VALUE(name, value) _Static_assert((name) == (value), #name);
#include "platform/win_storage_ioctl_layout.inc"
#include "platform/win_disk_ioctl_layout.inc"
