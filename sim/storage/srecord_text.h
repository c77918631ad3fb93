// Firmware images in Motorola S-record text, as enclosure processors take
// them by WRITE BUFFER: one record a line ("S", the type digit, the byte
// count, the address, the data bytes and the checksum in hexadecimal),
// lines ended by CR, LF or both, the image ended by a termination record
// (S7, S8 or S9), or by a count record (S5, S6) that matches the data
// records and closes the text. The simulated devices' own reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::storage {

// True when the text, after at most two line ends, starts with a record.
bool LooksLikeSRecords(const uint8_t* text, size_t size);

enum class SRecordState {
    Partial, // good so far, no termination record yet
    Bad,     // a record that is not one, a wrong checksum, an address out of reach
    Whole,   // ended by a termination record
};

struct SRecordImage {
    SRecordState state = SRecordState::Partial;
    std::vector<uint8_t> bytes; // the data records' bytes from the lowest address on
};

// Reads the text; the data bytes are placed by their addresses relative to
// the lowest one, gaps zero.
SRecordImage ReadSRecords(const std::vector<uint8_t>& text);

} // namespace sim::storage
