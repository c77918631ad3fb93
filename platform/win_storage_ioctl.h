// Structures and control codes of the Windows storage I/O controls that the
// storage library's transport fills: SCSI and ATA pass-through, the miniport
// request header, the SCSI request block carried by miniport requests, the
// firmware miniport request and the storage property query (the control
// codes are the layer's, platform/win_ioctl.h). x64 layouts; each
// size, offset and control code the code relies on is listed once in
// win_storage_ioctl_layout.inc and checked here and against the mingw-w64
// headers (tests/platform/crosscheck).
#pragma once

#ifdef _WIN32
// The system's declarations (and the miniport requests they lack).
#include "platform/windows.h"
#else
#include "platform/win_ioctl.h"
#include "platform/win_types.h"

// Header of every IOCTL_SCSI_MINIPORT request; the payload follows it.
typedef struct _SRB_IO_CONTROL {
    ULONG HeaderLength;
    UCHAR Signature[8];
    ULONG Timeout;
    ULONG ControlCode;
    ULONG ReturnCode;
    ULONG Length;
} SRB_IO_CONTROL, *PSRB_IO_CONTROL;

// IOCTL_SCSI_PASS_THROUGH_DIRECT: the data buffer stays the caller's; the
// sense area follows the structure at SenseInfoOffset.
typedef struct _SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    PVOID DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
} SCSI_PASS_THROUGH_DIRECT, *PSCSI_PASS_THROUGH_DIRECT;

#define SCSI_IOCTL_DATA_OUT 0
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

// IOCTL_ATA_PASS_THROUGH_DIRECT: task files in the order features, sector
// count, LBA low, LBA mid, LBA high, device, command, reserved.
typedef struct _ATA_PASS_THROUGH_DIRECT {
    USHORT Length;
    USHORT AtaFlags;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR ReservedAsUchar;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG ReservedAsUlong;
    PVOID DataBuffer;
    UCHAR PreviousTaskFile[8];
    UCHAR CurrentTaskFile[8];
} ATA_PASS_THROUGH_DIRECT, *PATA_PASS_THROUGH_DIRECT;

#define ATA_FLAGS_DRDY_REQUIRED 0x01
#define ATA_FLAGS_DATA_IN 0x02
#define ATA_FLAGS_DATA_OUT 0x04
#define ATA_FLAGS_48BIT_COMMAND 0x08

// IOCTL_STORAGE_QUERY_PROPERTY.
typedef enum _STORAGE_PROPERTY_ID {
    StorageDeviceProperty = 0,
    StorageAdapterProperty = 1,
    StorageDeviceIdProperty = 2,
    StorageAccessAlignmentProperty = 6,
    StorageAdapterProtocolSpecificProperty = 49,
    StorageDeviceProtocolSpecificProperty = 50,
} STORAGE_PROPERTY_ID, *PSTORAGE_PROPERTY_ID;

typedef enum _STORAGE_QUERY_TYPE {
    PropertyStandardQuery = 0,
    PropertyExistsQuery = 1,
} STORAGE_QUERY_TYPE, *PSTORAGE_QUERY_TYPE;

typedef struct _STORAGE_PROPERTY_QUERY {
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    UCHAR AdditionalParameters[1];
} STORAGE_PROPERTY_QUERY, *PSTORAGE_PROPERTY_QUERY;

#endif

// The pinned layout: sizes, offsets and control codes listed once.
#define WIN_LAYOUT_SIZE(type, size) static_assert(sizeof(type) == (size), #type);
#define WIN_LAYOUT_FIELD(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field);
#define WIN_LAYOUT_VALUE(name, value) static_assert((name) == (value), #name);
#include "platform/win_storage_ioctl_layout.inc"
#include "platform/win_storage_ioctl_layout_own.inc"
#undef WIN_LAYOUT_SIZE
#undef WIN_LAYOUT_FIELD
#undef WIN_LAYOUT_VALUE
