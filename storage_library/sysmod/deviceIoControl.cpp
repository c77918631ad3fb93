/*
 * Wraps DeviceIoControl in two layers. SendDeviceIoControl asks a busy driver again after growing
 * pauses. SendTargetIoControl sits in front of it and keeps a per-target record: it refuses
 * commands to a target already marked as timed out, and after each call it records new time-outs
 * and unanswered commands. NoteTimeOutInReply marks a time-out that a caller found in a successful
 * reply.
 */
#include "storage_library/sysmod/deviceIoControl.h"

#include <algorithm>

#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/watchedDeviceIoControl.h"

namespace Core {
namespace SysMod {

bool SendDeviceIoControl(HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength, void* outBuffer,
                         DWORD outLength, DWORD* bytesReturned, uint32_t* lastError, unsigned int attempts)
{
    for (unsigned int attempt = 0;; ++attempt) {
        // lastError is reset on each attempt, so a success reports 0 even after busy attempts.
        if (lastError != nullptr) {
            *lastError = 0;
        }
        if (WatchedDeviceIoControl(handle, controlCode, inBuffer, inLength, outBuffer, outLength, bytesReturned)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (lastError != nullptr) {
            *lastError = error;
        }
        // Any error other than ERROR_BUSY ends the loop at once. With attempts at 0 or 1, a busy
        // driver is not asked again either.
        if (error != ERROR_BUSY || attempt + 1 >= attempts) {
            return false;
        }
        // The pauses are 1000, 2000, 4000 and 8000 ms for attempts 0 to 3, then 10000 ms. With 10
        // attempts, nine pauses run before the last try, a total of 15 + 5×10 = 65 seconds.
        const DWORD pause = attempt < 4 ? (1000u << attempt) : 10000u;
        Sleep(std::min<DWORD>(pause, 10000u));
    }
}

bool SendTargetIoControl(const std::string& target, HANDLE handle, DWORD controlCode, void* inBuffer, DWORD inLength,
                         void* outBuffer, DWORD outLength, DWORD* bytesReturned, uint32_t* lastError,
                         unsigned int attempts)
{
    // While flash commands are marked, a recorded time-out is not checked and the command goes to
    // the driver.
    if (!target.empty() && !AreFlashCommands()) {
        if (const uint32_t error = TimedOutTargetError(target); error != 0) {
            if (bytesReturned != nullptr) {
                *bytesReturned = 0;
            }
            if (lastError != nullptr) {
                *lastError = error;
            }
            // Setting the last error makes the refused call look, to GetLastError callers, like
            // the failure that was recorded.
            SetLastError(error);
            NoteUnreadSinceTimeOut(target);
            return false;
        }
    }
    uint32_t error = 0;
    const bool ok = SendDeviceIoControl(handle, controlCode, inBuffer, inLength, outBuffer, outLength, bytesReturned,
                                        &error, attempts);
    if (lastError != nullptr) {
        *lastError = error;
    }
    // A refused call has returned before this point, so only commands that reached the driver are
    // recorded.
    if (!ok && IsTimeOutError(error)) {
        NoteTimedOutTarget(target, error);
    } else if (!ok && (IsNoAnswerError(error) || (error == ERROR_BUSY && attempts > 1))) {
        // Still busy when its retries ran out: the command got no answer.
        NoteUnansweredTarget(target);
    }
    return ok;
}

void NoteTimeOutInReply(const std::string& target)
{
    NoteTimedOutTarget(target, ERROR_SEM_TIMEOUT);
}

} // namespace SysMod
} // namespace Core
