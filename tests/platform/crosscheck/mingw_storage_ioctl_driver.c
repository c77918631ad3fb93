/* Compile-only cross-check: the SCSI request block that miniport requests carry
   (platform/win_storage_ioctl_layout_srb.inc) against the mingw-w64 driver
   headers, which need a translation unit of their own. */
#include <ntddk.h>
#include <srb.h>
#include <stddef.h>

#define WIN_LAYOUT_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type);
#define WIN_LAYOUT_FIELD(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field);
#define WIN_LAYOUT_VALUE(name, value) _Static_assert((name) == (value), #name);
#include "platform/win_storage_ioctl_layout_srb.inc"
