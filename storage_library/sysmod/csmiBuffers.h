// Buffers of the Common Storage Management Interface (CSMI) requests that the
// transport sends to SAS host bus adapters and controllers through
// IOCTL_SCSI_MINIPORT: each begins with the miniport header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_storage_ioctl.h"

namespace Core {
namespace SysMod {

// These signatures are copied into the miniport header. sendCSMI always uses the SAS one. The
// general queries choose between the ALL signature and the maker signature.
inline constexpr const char CSMI_SIGNATURE_SAS[] = "CSMISAS";
inline constexpr const char CSMI_SIGNATURE_ALL[] = "CSMIALL";
inline constexpr const char CSMI_SIGNATURE_MAKER[] = "MVKCSMI";
// This timeout is written into every miniport header that csmiRequests fills.
inline constexpr uint32_t CSMI_TIMEOUT = 60;

// Control codes.
inline constexpr uint32_t CC_CSMI_SAS_GET_DRIVER_INFO = 1;
inline constexpr uint32_t CC_CSMI_SAS_GET_CNTLR_CONFIG = 2;
inline constexpr uint32_t CC_CSMI_SAS_GET_CNTLR_STATUS = 3;
inline constexpr uint32_t CC_CSMI_SAS_GET_PHY_INFO = 20;
inline constexpr uint32_t CC_CSMI_SAS_SMP_PASSTHRU = 23;
inline constexpr uint32_t CC_CSMI_SAS_SSP_PASSTHRU = 24;
// These vendor codes are sent with CSMIPauseResumeBuffer; only the SAS address is filled in.
inline constexpr uint32_t CC_CSMI_VENDOR_PAUSE_ACTIVITY = 37;
inline constexpr uint32_t CC_CSMI_VENDOR_RESUME_ACTIVITY = 38;

// SSP pass-through flags.
inline constexpr uint32_t CSMI_SAS_SSP_READ = 0x1;
// sspFlags picks one of these per request. A direction it does not recognise sends 0.
inline constexpr uint32_t CSMI_SAS_SSP_WRITE = 0x2;
inline constexpr uint32_t CSMI_SAS_SSP_UNSPECIFIED = 0x4;
// These are values of bDataPresent. Only the sense value makes sendSSP copy from bResponse.
inline constexpr uint8_t CSMI_SAS_SSP_RESPONSE_DATA_PRESENT = 1;
inline constexpr uint8_t CSMI_SAS_SSP_SENSE_DATA_PRESENT = 2;
// IoctlHeader.ReturnCode of a request the driver did not carry out.
inline constexpr uint32_t CSMI_SAS_STATUS_FAILED = 1;
// bSSPStatus of an SSP command whose completion the driver still awaited.
inline constexpr uint8_t CSMI_SAS_SSP_STATUS_WAITING = 1;

// The header is 28 bytes, which is why bPhyIdentifier of the pass-through buffers sits at 28. The
// two 81-byte names end at 190, and six 16-bit revisions end at 202. The size of 204 includes two
// bytes of tail padding from the header's 4-byte alignment.
struct CSMI_SAS_DRIVER_INFO_BUFFER {
    SRB_IO_CONTROL IoctlHeader;
    char szName[81];
    char szDescription[81];
    uint16_t usMajorRevision;
    uint16_t usMinorRevision;
    uint16_t usBuildRevision;
    uint16_t usReleaseRevision;
    uint16_t usCSMIMajorRevision;
    uint16_t usCSMIMinorRevision;
};
// The driver reads this buffer by offset, so a field that is added or resized fails at compile
// time instead.
static_assert(sizeof(CSMI_SAS_DRIVER_INFO_BUFFER) == 204);
static_assert(offsetof(CSMI_SAS_DRIVER_INFO_BUFFER, usMajorRevision) == 190);

// Four 32-bit fields after the header end at 44. The slot number and two bytes bring bBusNumber to
// 48, and the 32-byte PCI address ends at 80, where the serial begins. The serial plus reserved1
// end at 162, eight revisions end at 178, and two padding bytes align uControllerFlags to 180.
// Eight more revisions end at 200, and seven reserved bytes end at 207, padded to 208.
struct CSMI_SAS_CNTLR_CONFIG_BUFFER {
    SRB_IO_CONTROL IoctlHeader;
    uint32_t uBaseIoAddress;
    uint32_t uBaseMemoryAddressLow;
    uint32_t uBaseMemoryAddressHigh;
    uint32_t uBoardID;
    uint16_t usSlotNumber;
    uint8_t bControllerClass;
    uint8_t bIoBusType;
    uint8_t bBusNumber;        // PCI address; 32 bytes in all
    uint8_t bDeviceNumber;
    uint8_t bFunctionNumber;
    uint8_t bBusAddressReserved[29];
    char szSerialNumber[81];
    uint8_t reserved1;
    uint16_t usMajorRevision;
    uint16_t usMinorRevision;
    uint16_t usBuildRevision;
    uint16_t usReleaseRevision;
    uint16_t usBIOSMajorRevision;
    uint16_t usBIOSMinorRevision;
    uint16_t usBIOSBuildRevision;
    uint16_t usBIOSReleaseRevision;
    uint32_t uControllerFlags;
    uint16_t usRromMajorRevision;
    uint16_t usRromMinorRevision;
    uint16_t usRromBuildRevision;
    uint16_t usRromReleaseRevision;
    uint16_t usRromBIOSMajorRevision;
    uint16_t usRromBIOSMinorRevision;
    uint16_t usRromBIOSBuildRevision;
    uint16_t usRromBIOSReleaseRevision;
    uint8_t bReserved[7];
};
static_assert(sizeof(CSMI_SAS_CNTLR_CONFIG_BUFFER) == 208);
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, bBusNumber) == 48);
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, szSerialNumber) == 80);
static_assert(offsetof(CSMI_SAS_CNTLR_CONFIG_BUFFER, uControllerFlags) == 180);

// The maker's variant of the controller configuration reply is shorter.
inline constexpr uint32_t CSMI_MAKER_CNTLR_CONFIG_BUFFER_SIZE = 196;

struct CSMI_SAS_CNTLR_STATUS_BUFFER {
    SRB_IO_CONTROL IoctlHeader;
    // The layout is 28 header bytes, then two 32-bit words, then 28 reserved bytes, giving 64.
    uint32_t uStatus;
    uint32_t uOfflineReason;
    uint8_t bReserved[28];
};
static_assert(sizeof(CSMI_SAS_CNTLR_STATUS_BUFFER) == 64);

// The vendor pause/resume request: only the SAS address is sent.
struct CSMIPauseResumeBuffer {
    // The size is 28 + 8 + 64 = 100. CSMIPauseResumeBackgroundActivity zero-initialises it and
    // sets only the address, so the payload length sent is 72.
    SRB_IO_CONTROL IoctlHeader;
    uint8_t bDestinationSASAddress[8];
    uint8_t bReserved[64];
};
static_assert(sizeof(CSMIPauseResumeBuffer) == 100);

// Both the request and response areas of the SMP buffer hold this many bytes. CSMISMPPassThrough
// refuses longer requests, and the fill and read helpers cap their copies at this size.
inline constexpr size_t CSMI_SMP_MAX_BYTES = 1016;

// The offsets on the right follow from the 28-byte header. The two 1016-byte areas give 48 + 1016
// = 1064, and 1076 + 1016 = 2092 bytes in all.
struct CSMI_SAS_SMP_PASSTHRU_BUFFER {
    SRB_IO_CONTROL IoctlHeader;
    uint8_t bPhyIdentifier;                        // 28
    uint8_t bPortIdentifier;                       // 29
    uint8_t bConnectionRate;                       // 30
    uint8_t bReserved;                             // 31
    uint8_t bDestinationSASAddress[8];             // 32
    uint32_t uRequestLength;                       // 40
    uint8_t bRequestFrameType;                     // 44
    uint8_t bRequestFunction;                      // 45
    uint8_t bRequestReserved[2];                   // 46
    uint8_t bAdditionalRequestBytes[CSMI_SMP_MAX_BYTES]; // 48
    // CSMISMPPassThrough hands this back after any send the driver carried, even when the return
    // code then reports failure.
    uint8_t bConnectionStatus;                     // 1064
    uint8_t bReserved2[3];                         // 1065
    // This is the count the driver reports. The caller receives at most this, its own length, and
    // what the reply returned.
    uint32_t uResponseBytes;                       // 1068
    uint8_t bResponseFrameType;                    // 1072
    uint8_t bResponseFunction;                     // 1073
    uint8_t bFunctionResult;                       // 1074
    uint8_t bResponseReserved;                     // 1075
    uint8_t bAdditionalResponseBytes[CSMI_SMP_MAX_BYTES]; // 1076
};
static_assert(sizeof(CSMI_SAS_SMP_PASSTHRU_BUFFER) == 2092);
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, uRequestLength) == 40);
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, bAdditionalRequestBytes) == 48);
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, bConnectionStatus) == 1064);
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, uResponseBytes) == 1068);
static_assert(offsetof(CSMI_SAS_SMP_PASSTHRU_BUFFER, bAdditionalResponseBytes) == 1076);

// SSP pass-through: parameters, status, then the data area at 368.
struct CSMI_SAS_SSP_PASSTHRU_BUFFER {
    // The fixed part ends at 368. The caller's data follows directly after it, so sendSSP builds a
    // buffer of 368 + data length bytes.
    SRB_IO_CONTROL IoctlHeader;
    uint8_t bPhyIdentifier;            // 28
    uint8_t bPortIdentifier;           // 29
    uint8_t bConnectionRate;           // 30
    uint8_t bReserved;                 // 31
    uint8_t bDestinationSASAddress[8]; // 32
    uint8_t bLun[8];                   // 40
    // bCDB holds 16 bytes. sendSSP refuses longer CDBs and always leaves bAdditionalCDBLength and
    // bAdditionalCDB zero.
    uint8_t bCDBLength;                // 48
    uint8_t bAdditionalCDBLength;      // 49
    uint8_t bReserved2[2];             // 50
    uint8_t bCDB[16];                  // 52
    // Holds one of the SSP flag constants, or 0, as chosen by sspFlags.
    uint32_t uFlags;                   // 68
    uint8_t bAdditionalCDB[24];        // 72
    uint32_t uDataLength;              // 96
    uint8_t bConnectionStatus;         // 100
    // When ReturnCode is CSMI_SAS_STATUS_FAILED, the waiting value here is taken as a time-out.
    uint8_t bSSPStatus;                // 101
    uint8_t bReserved3[2];             // 102
    // Only the sense-present value lets sendSSP copy sense from bResponse.
    uint8_t bDataPresent;              // 104
    uint8_t bStatus;                   // 105
    uint8_t bResponseLength[2];        // 106, big-endian
    uint8_t bResponse[256];            // 108
    // Bytes of the data area the driver reports as transferred. sendSSP bounds its copy and the
    // returned length by this count.
    uint32_t uDataBytes;               // 364
    // data area at 368
};
// The struct's size equals this value, so no tail padding sits between the fixed part and the
// data.
inline constexpr size_t CSMI_SSP_DATA_OFFSET = 368;
static_assert(sizeof(CSMI_SAS_SSP_PASSTHRU_BUFFER) == CSMI_SSP_DATA_OFFSET);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bLun) == 40);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bCDB) == 52);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, uFlags) == 68);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, uDataLength) == 96);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bSSPStatus) == 101);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bDataPresent) == 104);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bStatus) == 105);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, bResponse) == 108);
static_assert(offsetof(CSMI_SAS_SSP_PASSTHRU_BUFFER, uDataBytes) == 364);

} // namespace SysMod
} // namespace Core
