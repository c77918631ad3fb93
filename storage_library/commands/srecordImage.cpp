/*
 * Checks an S-record text image record by record and groups whole records, with their line ends,
 * into chunks of about a target size. recordLength checks one record and returns its byte span;
 * cut walks the image with it and closes a chunk once the chunk has reached the target, so a chunk
 * may pass the target by one record.
 */
#include "storage_library/commands/srecordImage.h"

namespace SRecordImage {

namespace {

bool isLineEnd(unsigned char c)
{
    return c == '\r' || c == '\n';
}

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The byte of two hexadecimal digits; -1 when either is not one.
int hexByte(const unsigned char* text)
{
    const int high = hexDigit(text[0]);
    const int low = hexDigit(text[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Address bytes of a record type; 0 for a type that does not exist.
unsigned int addressBytes(unsigned char type)
{
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 0;
    }
}

// Length of the well-formed record at `at` including its line end; 0 when
// the text there is not one.
uint32_t recordLength(const unsigned char* image, uint32_t length, uint32_t at)
{
    const uint32_t left = length - at;
    if (left < 4 || image[at] != 'S') {
        return 0;
    }
    const unsigned int address = addressBytes(image[at + 1]);
    const int count = hexByte(image + at + 2);
    // The count must cover the address and a checksum byte, and its 2c digits must fit in what
    // remains after the S, the type and the count.
    if (address == 0 || count < 0 || static_cast<unsigned int>(count) < address + 1 ||
        left - 4 < 2u * static_cast<uint32_t>(count)) {
        return 0;
    }
    unsigned int sum = static_cast<unsigned int>(count);
    for (int i = 0; i < count; ++i) {
        const int value = hexByte(image + at + 4 + 2 * i);
        if (value < 0) {
            return 0;
        }
        sum += static_cast<unsigned int>(value);
    }
    // The count, address, data and checksum bytes must sum to 0xFF in the low byte: for
    // S1030000FC, 3 + 0 + 0 + 0xFC = 0xFF.
    if ((sum & 0xFF) != 0xFF) {
        return 0;
    }
    uint32_t end = at + 4 + 2 * static_cast<uint32_t>(count);
    for (int i = 0; i < 2 && end < length && isLineEnd(image[end]); ++i) {
        ++end;
    }
    return end - at;
}

} // namespace

bool cut(const unsigned char* image, uint32_t length, uint32_t target, std::vector<Chunk>& chunks)
{
    chunks.clear();
    if (image == nullptr) {
        return false;
    }
    uint32_t at = 0;
    for (int i = 0; i < 2 && at < length && isLineEnd(image[at]); ++i) {
        ++at;
    }
    std::vector<Chunk> cut;
    Chunk chunk{at, 0};
    while (at < length) {
        const uint32_t record = recordLength(image, length, at);
        if (record == 0) {
            return false;
        }
        // With 40-byte records and target 11264, the chunk closes after 282 records (11280 bytes),
        // since 281 records make only 11240.
        if (chunk.length >= target) {
            cut.push_back(chunk);
            chunk = Chunk{at, 0};
        }
        chunk.length += record;
        at += record;
    }
    if (chunk.length == 0) {
        return false;
    }
    cut.push_back(chunk);
    // Results are built in a local vector and swapped in only on success, so a failure leaves
    // chunks empty.
    chunks.swap(cut);
    return true;
}

} // namespace SRecordImage
