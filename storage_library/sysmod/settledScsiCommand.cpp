#include "storage_library/sysmod/settledScsiCommand.h"

#include "platform/windows.h"

namespace Core {
namespace SysMod {

namespace {

constexpr uint8_t CHECK_CONDITION = 0x02;
constexpr uint8_t BUSY = 0x08;
constexpr uint8_t TASK_SET_FULL = 0x28;
constexpr uint8_t ILLEGAL_REQUEST = 0x05;

} // namespace

SettledEnd SendSettledScsiCommand(const ScsiSend& send)
{
    for (unsigned int retry = 0;; ++retry) {
        uint8_t status = 0;
        SenseCode sense;
        if (!send(status, sense)) return SettledEnd::Failed;
        if (status == 0) return SettledEnd::Good;
        const bool checkCondition = status == CHECK_CONDITION;
        if (checkCondition && sense.key == ILLEGAL_REQUEST) return SettledEnd::NotTaken;
        // Busy, or not ready yet: asked again after a pause; a unit
        // attention at once.
        const bool busy = status == BUSY || status == TASK_SET_FULL || (checkCondition && IsBecomingReady(sense));
        if ((!busy && !IsClearedByRetry(status, sense)) || retry >= kMostResendsAfterClearedStatus) {
            return SettledEnd::Failed;
        }
        if (busy) Sleep(kBecomingReadyPauseMilliseconds);
    }
}

} // namespace SysMod
} // namespace Core
