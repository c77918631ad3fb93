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
// checks, else ILLEGAL REQUEST / INVALID FIELD IN PARAMETER LIST
// (05h/26h/00h) and the image held before stays: the signature; the header,
// status and request block sizes and offsets; the request block's size as
// its fixed part and its instruction table; the data area right after the
// table; every block inside what arrived; the four CRCs; every instruction
// a SCSI one (CDB of 6 to 16 bytes, data inside the data area) or a
// controller sleep or bus device reset.
//
// Status values (37h, 4 bytes little-endian): 2 marks the written image
// pending; its firmware must be an image for the drive (else 05h/26h/00h)
// and the drive then holds it as a deferred update. 8 cancels the image and
// the drive's deferred update. Any other value is kept in the record.
//
// At a reboot or power cycle the controller runs each pending image's
// instructions against its drive, in order: SCSI instructions as commands
// to the drive (retried up to their repeat count while they fail),
// controller instructions as a pause or a bus device reset. It stops at the
// first instruction that still fails and records the outcome in the status
// block (the record and the held image's own, resealed):
//   dwGlobalStatus       0 applied, 1 failed
//   dwStatus             0 applied, 3 failed
//   dwUpdateDate/Time    when it ran (local time)
//   dwInstructionOffset  the number of the failed instruction from 0 (all
//                        of them when applied)
//   bScsiTargetId, bBus  the drive number's low and high byte
//   bCamStatus           1 done, 4 the drive ended it with an error (its
//                        sense key, ASC and ASCQ follow), 0Ah the drive did
//                        not answer
// After a run that applied, the controller powers the drive's bay off and on
// as it brings its drives up, so what the drive staged for its next power-on
// runs at once. A failed run leaves the drive's running firmware as it was.
//
// What the controller holds goes into a saved description
// ("deferred_updates" of the controller, each distinct firmware among the
// storage section's "images") and comes back from it.
#pragma once

#include "sim/storage/description.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sim::storage {

class ControllerModel;
struct ScsiExchange;

struct ControllerDeferredState {
    static constexpr std::size_t kRecordSize = kDeferredRecordSize;
    static constexpr uint32_t kStatusApplied = 0;
    static constexpr uint32_t kStatusPending = 2;
    static constexpr uint32_t kStatusFailed = 3;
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

    // The state a description holds, and back.
    static ControllerDeferredState Held(const std::vector<HeldDeferredUpdate>& held);
    std::vector<HeldDeferredUpdate> Held() const;
};

// BMIC handlers (entered into ControllerModel::BmicTable()).
void ReadDeferredUpdate(ControllerModel& self, ScsiExchange& x);         // 26h, data in
void SenseDeferredUpdateStatus(ControllerModel& self, ScsiExchange& x);  // 27h, data in
void WriteDeferredUpdate(ControllerModel& self, ScsiExchange& x);        // 36h, data out
void SetDeferredUpdateStatus(ControllerModel& self, ScsiExchange& x);    // 37h, data out

} // namespace sim::storage
