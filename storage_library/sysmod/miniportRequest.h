// The context of one private request to a storage driver through
// IOCTL_SCSI_MINIPORT, and the header every such request begins with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_storage_ioctl.h"

namespace Core {
namespace SysMod {

class DeviceNode;

class MiniportRequest {
public:
    static constexpr size_t BUFFER_SIZE = 208;

    // makerSignature selects "MVKCSMI" over "CSMIALL" for the CSMI general
    // requests; no other request reads it.
    explicit MiniportRequest(bool makerSignature);

    MiniportRequest(const MiniportRequest&) = delete;
    MiniportRequest& operator=(const MiniportRequest&) = delete;

    unsigned char* buffer() { return m_buffer; }
    const unsigned char* buffer() const { return m_buffer; }
    bool makerSignature() const { return m_makerSignature; }
    uint32_t lastError() const { return m_lastError; }
    void setLastError(uint32_t error) { m_lastError = error; }

    // Sends size bytes of buffer in and out with the busy retry. Clears the
    // last error first and keeps the I/O control's. returned receives the
    // bytes the driver handed back.
    bool send(DeviceNode& node, void* buffer, uint32_t size, uint32_t& returned);

    // The node's open error as the last error when the node is not open.
    bool requireOpen(DeviceNode& node);

private:
    unsigned char m_buffer[BUFFER_SIZE];
    bool m_makerSignature;
    uint32_t m_lastError;
};

// Fills the 28-byte header at the start of buffer: HeaderLength 28, the
// signature NUL-padded to 8 bytes, timeout, control code, ReturnCode 0 and
// length.
void fillMiniportHeader(void* buffer, const char* signature, uint32_t timeout, uint32_t controlCode,
                        uint32_t length);

// ReturnCode of the header at the start of buffer.
uint32_t miniportReturnCode(const void* buffer);

// Sends a request through the node to its target with the busy retry (ten
// attempts) and the time-out rule of SendTargetIoControl; the outcome of the
// I/O control and its bytes returned.
bool sendNodeIoControl(DeviceNode& node, uint32_t controlCode, void* buffer, uint32_t inLength, uint32_t outLength,
                       uint32_t& returned, uint32_t& lastError);

} // namespace SysMod
} // namespace Core
