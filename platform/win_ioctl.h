// Device I/O controls: the handles CreateFileW gives for device paths, the
// device interface behind them and DeviceIoControl with the buffered
// semantics of Windows.
//
// A device answers IoControl on one system buffer that holds the caller's
// input and has room for the larger of the two lengths; it answers with an
// error, a count of output bytes and an optional delay, which the layer
// sleeps on its clock (so a hanging device costs no real time under a
// virtual clock). At most the output length is copied back to the caller;
// when the caller gave one buffer for input and output, bytes the device
// says it left as they came are not copied back onto themselves.
#pragma once

#include "platform/handle_object.h"
#include "platform/win_error.h"
#include "platform/win_file.h"
#include "platform/win_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// ---- control codes ---------------------------------------------------------

#define CTL_CODE(DeviceType, Function, Method, Access)                                                                \
    ((static_cast<DWORD>(DeviceType) << 16) | (static_cast<DWORD>(Access) << 14) |                                    \
     (static_cast<DWORD>(Function) << 2) | static_cast<DWORD>(Method))

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

#define FILE_DEVICE_CONTROLLER 0x00000004
#define FILE_DEVICE_DISK 0x00000007
#define FILE_DEVICE_MASS_STORAGE 0x0000002d

#define IOCTL_SCSI_BASE FILE_DEVICE_CONTROLLER
#define IOCTL_DISK_BASE FILE_DEVICE_DISK
#define IOCTL_STORAGE_BASE FILE_DEVICE_MASS_STORAGE
#define IOCTL_VOLUME_BASE 0x00000056

#define IOCTL_SCSI_PASS_THROUGH CTL_CODE(IOCTL_SCSI_BASE, 0x0401, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define IOCTL_SCSI_MINIPORT CTL_CODE(IOCTL_SCSI_BASE, 0x0402, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define IOCTL_SCSI_PASS_THROUGH_DIRECT                                                                                \
    CTL_CODE(IOCTL_SCSI_BASE, 0x0405, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define IOCTL_SCSI_GET_ADDRESS CTL_CODE(IOCTL_SCSI_BASE, 0x0406, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_SCSI_RESCAN_BUS CTL_CODE(IOCTL_SCSI_BASE, 0x0407, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_ATA_PASS_THROUGH_DIRECT                                                                                 \
    CTL_CODE(IOCTL_SCSI_BASE, 0x040c, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

#define IOCTL_STORAGE_QUERY_PROPERTY CTL_CODE(IOCTL_STORAGE_BASE, 0x0500, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_STORAGE_GET_DEVICE_NUMBER CTL_CODE(IOCTL_STORAGE_BASE, 0x0420, METHOD_BUFFERED, FILE_ANY_ACCESS)

#define IOCTL_DISK_GET_DRIVE_GEOMETRY CTL_CODE(IOCTL_DISK_BASE, 0x0000, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_GET_DRIVE_LAYOUT_EX CTL_CODE(IOCTL_DISK_BASE, 0x0014, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_GET_LENGTH_INFO CTL_CODE(IOCTL_DISK_BASE, 0x0017, METHOD_BUFFERED, FILE_READ_ACCESS)

#define IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS CTL_CODE(IOCTL_VOLUME_BASE, 0, METHOD_BUFFERED, FILE_ANY_ACCESS)

static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014 && IOCTL_SCSI_MINIPORT == 0x4D008);
static_assert(IOCTL_ATA_PASS_THROUGH_DIRECT == 0x4D030 && IOCTL_SCSI_RESCAN_BUS == 0x4101C);
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400 && IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080);
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == 0x70000 && IOCTL_DISK_GET_LENGTH_INFO == 0x7405C);
static_assert(IOCTL_DISK_GET_DRIVE_LAYOUT_EX == 0x70050 && IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS == 0x560000);

// The firmware requests inside IOCTL_SCSI_MINIPORT and the request block.
#include "platform/win_miniport_request.h"

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

namespace platform {

// What a device knows about the open that carries a request.
struct DeviceContext {
    std::u16string path; // as the caller gave it to CreateFileW
    DWORD access = 0;
    DWORD shareMode = 0;
    DWORD creationDisposition = 0;
    DWORD flagsAndAttributes = 0;
    uint64_t openSerial = 0; // counts the device opens of the process, from 1
};

// A device's answer to one I/O control.
struct IoControlAnswer {
    DWORD error = ERROR_SUCCESS; // ERROR_SUCCESS, ERROR_MORE_DATA (output copied) or a failure
    DWORD returned = 0;          // output bytes in the system buffer
    DWORD delayMilliseconds = 0; // slept on the layer's clock before the call returns
    // The device wrote nothing in the buffer from this offset on: the input
    // stands there as it came (a data-out request's data). Default: it may
    // have written anywhere.
    DWORD unchangedFrom = 0xFFFFFFFFu;
};

class IoDevice {
public:
    virtual ~IoDevice() = default;
    // buffer holds inputLength bytes of input and has room for
    // max(inputLength, outputLength) bytes; the bytes past the input are
    // zero. The device writes its output at the start of the buffer.
    virtual IoControlAnswer IoControl(DWORD code, BYTE* buffer, DWORD inputLength, DWORD outputLength,
                                      const DeviceContext& context) = 0;
    // The handle of this open was closed.
    virtual void Closed(const DeviceContext&) {}
};

// An opener answers with a device, or with the Windows error of the open
// (ERROR_FILE_NOT_FOUND for a path that names no device).
struct DeviceOpenResult {
    std::shared_ptr<IoDevice> device;
    DWORD error = ERROR_FILE_NOT_FOUND;
};
using DeviceOpener = std::function<DeviceOpenResult(const DeviceContext& request)>;

// Opens device paths in place of the simulated machine (tests). Without one,
// the machine's storage devices answer (see win_machine_devices.h).
void SetDeviceOpener(DeviceOpener opener);

// Installs an opener for the lifetime of the object, then restores the one
// that was set before.
class ScopedDeviceOpener {
public:
    explicit ScopedDeviceOpener(DeviceOpener opener);
    ~ScopedDeviceOpener();
    ScopedDeviceOpener(const ScopedDeviceOpener&) = delete;
    ScopedDeviceOpener& operator=(const ScopedDeviceOpener&) = delete;

private:
    DeviceOpener previous_;
};

// CreateFileW's road for device paths: a new device handle, or
// INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenDeviceHandle(DeviceContext request);

// An empty text to build the path of a device open in: it has the room of
// the path of the device handle this thread closed last.
std::u16string SpareDevicePath();

// Number of device handles open now (each open until its CloseHandle).
size_t OpenDeviceHandleCount();

} // namespace platform
