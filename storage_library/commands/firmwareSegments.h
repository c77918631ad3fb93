// How the firmware downloads cut an image into segments: full segments of
// the configured size, then the shorter rest alone; and whether every segment
// fits the CDB fields that carry its offset and length.
#pragma once

#include <algorithm>
#include <cstdint>

namespace FirmwareSegments {

// A length fits a CDB field that counts units of `unit` bytes up to `maxUnits`
// when it is a whole number of units and not too many.
inline bool fitsField(uint32_t length, uint32_t unit, uint32_t maxUnits)
{
    return length % unit == 0 && length / unit <= maxUnits;
}

// Every segment's offset and length fit; a segment size of 0 never does.
inline bool segmentsFit(uint32_t total, uint32_t segmentSize, uint32_t unit, uint32_t maxUnits)
{
    // The longest segment is a full one, or the whole image when it is
    // shorter; offsets are multiples of the segment size.
    if (segmentSize == 0 || total % unit != 0 || !fitsField(std::min(segmentSize, total), unit, maxUnits)) {
        return false;
    }
    const uint32_t lastOffset = total == 0 ? 0 : (total - 1) / segmentSize * segmentSize;
    return lastOffset / unit <= maxUnits;
}

// Calls send(offset, length, full) for each full segment and then for the
// rest, if any; stops at the first send that answers false. An image whose
// length is a multiple of the segment size has no rest. The segment size must
// be greater than 0.
template <class Send>
bool forEachSegment(uint32_t total, uint32_t segmentSize, Send send)
{
    uint32_t offset = 0;
    while (total - offset >= segmentSize) {
        if (!send(offset, segmentSize, true)) {
            return false;
        }
        offset += segmentSize;
    }
    return offset == total || send(offset, total - offset, false);
}

} // namespace FirmwareSegments
