// The one call through which the transport issues a device I/O control, with
// a bounded retry of busy drivers.
#pragma once

#include "platform/windows.h"

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

// Attempts every caller passes.
constexpr unsigned int IO_CONTROL_ATTEMPTS = 10;

// Calls DeviceIoControl synchronously; a driver answering ERROR_BUSY is asked
// again after 1, 2, 4, 8 and then 10 seconds, up to the given number of
// attempts. The last error of the last attempt (0 on success) goes to
// lastError.
bool SendDeviceIoControl(HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength, void* outBuffer,
                         DWORD outLength, DWORD* bytesReturned, uint32_t* lastError, unsigned int attempts);

// SendDeviceIoControl for a command to the device named by target (see
// TargetIdentity). Once a command to that device has timed out in the
// calling thread's pass, every further one fails at once with the same error
// (last error and lastError, nothing returned) and never reaches the driver,
// unless it is one of a flash's own commands (MarkFlashCommands). A command
// that failed with another error telling that the device did not answer
// (IsNoAnswerError) marks the device as not answering in the pass
// (NoteUnansweredTarget) without refusing its further commands. An empty
// target is never refused.
bool SendTargetIoControl(const std::string& target, HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength,
                         void* outBuffer, DWORD outLength, DWORD* bytesReturned, uint32_t* lastError,
                         unsigned int attempts);

// A command whose I/O control succeeded but whose reply says the device did
// not answer in time (a time-out SRB status, a request's return code) counts
// as one that timed out: the target's further commands in the pass fail at
// once with ERROR_SEM_TIMEOUT.
void NoteTimeOutInReply(const std::string& target);

} // namespace SysMod
} // namespace Core
