// The NVMe miniport pass-through ("NvmeMini"): one admin command and its
// completion status.
#pragma once

#include <cstdint>

namespace Core {
namespace SysMod {

class DeviceNode;

// Sends the 64-byte command with dataLength bytes of data. True when the I/O
// control succeeded and the completion's status field (status code type and
// status code) is 0; a non-zero status is passed out.
bool SendNVMECommandEx(uint32_t* lastError, DeviceNode& node, uint32_t direction, const unsigned char command[64],
                       uint32_t queueId, void* data, uint32_t dataLength, uint32_t timeout,
                       uint16_t* completionStatus);

} // namespace SysMod
} // namespace Core
