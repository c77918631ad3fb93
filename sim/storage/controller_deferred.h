// The array controller's deferred drive updates: a deferred-update image
// ("DDFF": header, status block, request block, 40-byte instructions and the
// firmware, each block sealed by a CRC-32) handed over for one drive in
// numbered segments (36h), marked pending (37h, status 2), read back (26h)
// and reported in the drive's 156-byte status record (27h: the status block
// followed by the request block).
//
// Segments: CDB byte 2 the drive number's low byte, byte 3 the segment
// count, byte 4 the segment number from 1, byte 9 the number's high byte.
// They come in order, each naming the same count; a step out of order is
// refused with ILLEGAL REQUEST / COMMAND SEQUENCE ERROR (05h/2Ch/00h) and
// drops what was collected. After the last segment the image must pass its
// checks (signature, sizes, offsets inside what arrived, the four CRCs),
// else ILLEGAL REQUEST / INVALID FIELD IN PARAMETER LIST (05h/26h/00h).
//
// Status values (37h, 4 bytes little-endian): 2 marks the written image
// pending; its firmware must be an image for the drive (else 05h/26h/00h)
// and the drive then holds it as a deferred update that the next reboot
// applies. 8 cancels the image and the drive's deferred update. Any other
// value is kept in the record. Once the reboot applied a pending update the
// record reports status 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

struct ControllerDeferredState {
    static constexpr std::size_t kRecordSize = 156;
    static constexpr uint32_t kStatusPending = 2;
    static constexpr uint32_t kStatusCancel = 8;

    struct Drive {
        // Collecting: segments 1 .. received of count arrived.
        uint8_t count = 0;
        uint8_t received = 0;
        std::vector<uint8_t> collected;
        // The last image that passed its checks, and the drive's record.
        std::vector<uint8_t> image;
        std::array<uint8_t, kRecordSize> record{};
    };
    std::map<uint16_t, Drive> drives;
};

// BMIC handlers (entered into ControllerModel::BmicTable()).
void ReadDeferredUpdate(ControllerModel& self, ScsiExchange& x);         // 26h, data in
void SenseDeferredUpdateStatus(ControllerModel& self, ScsiExchange& x);  // 27h, data in
void WriteDeferredUpdate(ControllerModel& self, ScsiExchange& x);        // 36h, data out
void SetDeferredUpdateStatus(ControllerModel& self, ScsiExchange& x);    // 37h, data out

} // namespace sim::storage
