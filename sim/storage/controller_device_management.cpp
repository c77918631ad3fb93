/*
 * Accepts only the device-management write whose 8-byte record asks to query again (action 1)
 * either the whole controller or a drive that DriveAt finds. It answers by consuming the record
 * and changes no state.
 */
#include "sim/storage/controller_device_management.h"

#include "sim/storage/controller_model.h"

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint32_t kRequery = 1;
constexpr uint32_t kWholeController = 0xFFFFFFFF;
constexpr size_t kRecordSize = 8;
} // namespace

void PerformDeviceManagement(ControllerModel& self, ScsiExchange& x)
{
    if (x.Opcode() != kBmicWrite) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const uint32_t device = x.data.Le32(4);
    // A device number above FFFFh is refused before the cast; otherwise 0x10003 would pass as
    // drive 3.
    if (x.data.size() < kRecordSize || x.data.Le32(0) != kRequery ||
        (device != kWholeController && (device > 0xFFFF || !self.DriveAt(static_cast<uint16_t>(device))))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInParameters, 0);
        return;
    }
    x.transferred = kRecordSize;
}

} // namespace sim::storage
