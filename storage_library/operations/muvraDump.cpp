/*
 * Renders a deferred-update image, or a bare status record without header, as text.
 * dumpDeferredUpdateImage detects the header by its signature and hex-dumps the header, status and
 * request blocks through block, which marks blocks the buffer cuts short. It then dumps each
 * instruction record located through the request block's own size and count fields. Offsets read
 * from the buffer are checked against its size before dumping, so a short buffer ends in
 * truncation marks.
 */
#include "storage_library/operations/muvraDump.h"

#include "storage_library/operations/muvra.h"

#include <algorithm>
#include <cstdio>

namespace {

// Offsets relative to the request block, equal to the absolute request fields in muvra.cpp minus
// REQUEST_OFFSET.
constexpr uint32_t kRequestFixedSizeField = 0;
constexpr uint32_t kInstructionCountField = 104;
constexpr uint32_t kInstructionSizeField = 108;

// The bytes of one fixed block that the buffer holds; a block the buffer
// cuts short is marked.
std::string block(const unsigned char* bytes, std::size_t size, std::size_t offset, std::size_t length)
{
    // E.g. a 60-byte buffer with the status block at 48 and length 44: 12 bytes are dumped, then
    // the mark.
    const std::size_t present = offset < size ? std::min(length, size - offset) : 0;
    std::string text = hexDumpReversed(present == 0 ? nullptr : bytes + offset, present);
    if (present < length) {
        text += "<TRUNCATED>\n";
    }
    return text;
}

std::string instructionTitle(const char* kind, uint32_t number, uint32_t count)
{
    char title[64];
    std::snprintf(title, sizeof(title), "%s Instruction (%u/%u):\n", kind, static_cast<unsigned>(number),
                  static_cast<unsigned>(count));
    return title;
}

} // namespace

std::string hexDumpReversed(const unsigned char* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0) {
        return std::string();
    }
    // Each row holds 16 bytes printed highest offset first, so a short last row is padded on the
    // left by 3 spaces per missing byte; the offset column is as wide as the last row offset in
    // hex, e.g. 40 bytes give rows 0, 10h and 20h and a width of 2.
    const std::size_t rows = (length + 15) / 16;
    char digits[24];
    const std::size_t width =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::snprintf(digits, sizeof(digits), "%zX", 16 * (rows - 1))));
    std::string text = "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 | ";
    text += std::string(width, ' ') + " | 0123456789ABCDEF\n";
    text += "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | ";
    text += std::string(width, '-') + " | ----------------\n";
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t offset = 16 * row;
        const std::size_t count = std::min<std::size_t>(16, length - offset);
        text += std::string(3 * (16 - count), ' ');
        for (std::size_t i = count; i > 0; --i) {
            std::snprintf(digits, sizeof(digits), "%02X ", bytes[offset + i - 1]);
            text += digits;
        }
        std::snprintf(digits, sizeof(digits), "| %0*zX | ", static_cast<int>(width), offset);
        text += digits;
        // The character column runs in normal order; bytes outside printable ASCII show as dots.
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char c = bytes[offset + i];
            text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        text += std::string(16 - count, ' ');
        text += "\n";
    }
    return text;
}

std::string dumpDeferredUpdateImage(const unsigned char* bytes, std::size_t size)
{
    if (bytes == nullptr) {
        size = 0;
    }
    // Without the signature the buffer is read as a bare status record, with the status block at 0
    // and the request block at 44.
    const bool header = size >= 4 && Muvra::read32(bytes) == Muvra::SIGNATURE;
    const std::size_t statusStart = header ? Muvra::STATUS_OFFSET : 0;
    const std::size_t requestStart = statusStart + Muvra::STATUS_SIZE;
    // Bytes past the fixed blocks; e.g. a full image with three records and no data leaves 324 -
    // 156 - 48 = 120.
    int64_t remaining = static_cast<int64_t>(size) - Muvra::STATUS_RECORD_SIZE - (header ? Muvra::HEADER_SIZE : 0);

    std::string instructions;
    if (remaining > 0) {
        // The whole request block lies inside the buffer here.
        const unsigned char* request = bytes + requestStart;
        instructions = "\nMuvra Instructions:\n";
        // Records start where the image's own request fixed size says, relative to the request
        // block: 92 + 112 = 204 in a full image.
        const uint64_t records = requestStart + static_cast<uint64_t>(Muvra::read32(request + kRequestFixedSizeField));
        const uint32_t count = Muvra::read32(request + kInstructionCountField);
        const uint64_t recordSize = Muvra::read32(request + kInstructionSizeField);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = records + i * recordSize;
            // Stops when fewer bytes are left than one record size or the record would run past
            // the buffer.
            if (remaining < static_cast<int64_t>(recordSize) || at + Muvra::INSTRUCTION_SIZE > size) {
                instructions += "<TRUNCATED>";
                break;
            }
            const unsigned char* record = bytes + at;
            // Only records tagged C or S are printed and counted against remaining; other tags are
            // skipped without a title.
            if (record[0] == 'C' || record[0] == 'S') {
                instructions += instructionTitle(record[0] == 'C' ? "CTRL" : "SCSI", i + 1, count);
                instructions += hexDumpReversed(record, Muvra::INSTRUCTION_SIZE);
                remaining -= Muvra::INSTRUCTION_SIZE;
            } else if (recordSize == 0) {
                break; // every further record is this one again
            }
        }
    }

    // The instruction text is built first but appended after the three blocks.
    std::string text = "Muvra Header:\n";
    text += header ? block(bytes, size, 0, Muvra::HEADER_SIZE) : std::string("N/A\n");
    text += "\nMuvra Status:\n" + block(bytes, size, statusStart, Muvra::STATUS_SIZE);
    text += "\nMuvra Request:\n" + block(bytes, size, requestStart, Muvra::REQUEST_SIZE);
    return text + instructions;
}
