/*
 * Builds and sends private requests to a storage driver through IOCTL_SCSI_MINIPORT.
 * fillMiniportHeader writes a request's header into the caller's buffer. sendNodeIoControl sends
 * the whole buffer out and receives the reply back into it. miniportReturnCode then reads the
 * driver's return code out of that same header. MiniportRequest holds a zeroed fixed buffer and
 * the last error of its sends.
 */
#include "storage_library/sysmod/miniportRequest.h"

#include <cstring>

#include "platform/windows.h"
#include "storage_library/sysmod/deviceIoControl.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

// The buffer starts all zero, so any field a request does not set goes out as zero.
MiniportRequest::MiniportRequest(bool makerSignature)
    : m_buffer{}, m_makerSignature(makerSignature), m_lastError(0)
{
}

bool MiniportRequest::requireOpen(DeviceNode& node)
{
    if (node.IsOpen())
        return true;
    m_lastError = node.lastError();
    return false;
}

bool MiniportRequest::send(DeviceNode& node, void* buffer, uint32_t size, uint32_t& returned)
{
    m_lastError = 0;
    // The same buffer and size serve as input and output, so the driver's reply overwrites the
    // request in place.
    return sendNodeIoControl(node, IOCTL_SCSI_MINIPORT, buffer, size, size, returned, m_lastError);
}

void fillMiniportHeader(void* buffer, const char* signature, uint32_t timeout, uint32_t controlCode,
                        uint32_t length)
{
    SRB_IO_CONTROL header{};
    header.HeaderLength = sizeof(SRB_IO_CONTROL);
    // The signature fills its 8-byte field, NUL-padded and not terminated
    // when it takes all eight.
    for (size_t i = 0; i < sizeof(header.Signature) && signature[i] != '\0'; ++i) {
        header.Signature[i] = static_cast<UCHAR>(signature[i]);
    }
    header.Timeout = timeout;
    header.ControlCode = controlCode;
    header.ReturnCode = 0;
    header.Length = length;
    // The header is built on the stack and then copied, so buffer needs no alignment for
    // SRB_IO_CONTROL.
    std::memcpy(buffer, &header, sizeof(header));
}

uint32_t miniportReturnCode(const void* buffer)
{
    uint32_t code = 0;
    // The code is copied out byte by byte, so the header may sit at any alignment.
    std::memcpy(&code, static_cast<const unsigned char*>(buffer) + offsetof(SRB_IO_CONTROL, ReturnCode), sizeof(code));
    return code;
}

bool sendNodeIoControl(DeviceNode& node, uint32_t controlCode, void* buffer, uint32_t inLength, uint32_t outLength,
                       uint32_t& returned, uint32_t& lastError)
{
    DWORD bytes = 0;
    uint32_t error = 0;
    const bool ok = SendTargetIoControl(node.target(), node.handle(), controlCode, buffer, inLength, buffer,
                                        outLength, &bytes, &error, IO_CONTROL_ATTEMPTS);
    returned = bytes;
    lastError = error;
    return ok;
}

} // namespace SysMod
} // namespace Core
