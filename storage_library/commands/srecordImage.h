// Firmware images in Motorola S-record text: checked whole, then cut into
// chunks of whole records (each with its line end) for the enclosure
// download.
#pragma once

#include <cstdint>
#include <vector>

namespace SRecordImage {

// A chunk reaches at least this many bytes unless the text ends first.
constexpr uint32_t CHUNK_TARGET = 11264;

struct Chunk {
    uint32_t offset; // from the start of the image
    uint32_t length;
};

// Up to two leading CR or LF characters are skipped; then every record must
// be an "S", a record type, a two-digit hexadecimal byte count c and 2c
// hexadecimal digits (address, data, checksum) whose checksum holds, followed
// by up to two CR or LF characters that belong to it. Records are gathered
// into a chunk while it holds fewer than `target` bytes. False, with no
// chunks, for an image with no record or anything else in it.
bool cut(const unsigned char* image, uint32_t length, uint32_t target, std::vector<Chunk>& chunks);

} // namespace SRecordImage
