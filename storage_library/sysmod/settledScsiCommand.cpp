#include "storage_library/sysmod/settledScsiCommand.h"

#include "platform/windows.h"

namespace Core {
namespace SysMod {

SettledEnd SendSettledScsiCommand(const ScsiSend& send)
{
    for (unsigned int retry = 0;; ++retry) {
        uint8_t status = 0;
        SenseCode sense;
        if (!send(status, sense)) return SettledEnd::Failed;
        if (status == 0) return SettledEnd::Good;
        const bool checkCondition = status == kScsiCheckCondition;
        if (checkCondition && sense.key == kSenseIllegalRequest) return SettledEnd::NotTaken;
        // Busy, or not ready yet: asked again after a pause; a unit
        // attention at once.
        const bool busy = status == kScsiBusy || status == kScsiTaskSetFull || (checkCondition && IsBecomingReady(sense));
        if ((!busy && !IsClearedByRetry(status, sense)) || retry >= kMostResendsAfterClearedStatus) {
            return SettledEnd::Failed;
        }
        if (busy) Sleep(kBecomingReadyPauseMilliseconds);
    }
}

} // namespace SysMod
} // namespace Core
