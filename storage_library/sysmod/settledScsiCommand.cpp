#include "storage_library/sysmod/settledScsiCommand.h"

#include "platform/windows.h"

namespace Core {
namespace SysMod {

namespace {

constexpr unsigned int RETRIES = 10;
constexpr uint8_t CHECK_CONDITION = 0x02;
constexpr uint8_t BUSY = 0x08;
constexpr uint8_t TASK_SET_FULL = 0x28;
constexpr uint8_t NOT_READY = 0x02;
constexpr uint8_t ILLEGAL_REQUEST = 0x05;
constexpr uint8_t UNIT_ATTENTION = 0x06;
constexpr uint8_t LOGICAL_UNIT_NOT_READY = 0x04;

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
        // Busy, or not ready yet: asked again after a pause.
        const bool busy = status == BUSY || status == TASK_SET_FULL ||
                          (checkCondition && sense.key == NOT_READY && sense.asc == LOGICAL_UNIT_NOT_READY);
        const bool attention = checkCondition && sense.key == UNIT_ATTENTION;
        if ((!busy && !attention) || retry >= RETRIES) return SettledEnd::Failed;
        if (busy) Sleep(1000);
    }
}

} // namespace SysMod
} // namespace Core
