/*
 * Turns S-record firmware text into one flat byte image. ReadSRecords splits the text into lines
 * and hands each line to ParseRecord, which checks the record's type, count, hex digits and
 * checksum. Data records are gathered until a termination record, or a count record that ends the
 * text, marks the image whole. They are then laid out from the lowest address into one zero-filled
 * buffer. A malformed line cut off by the end of the text leaves the state Partial, so the same
 * text can be read again once more of it has arrived.
 */
#include "sim/storage/srecord_text.h"

#include <algorithm>
#include <map>
#include <string>

namespace sim::storage {

namespace {

// Images above this span of addresses are refused.
constexpr uint64_t kLargestImage = 16u << 20;

bool LineEnd(uint8_t c)
{
    return c == '\r' || c == '\n';
}

// The value of a line's hexadecimal byte at character index i, or -1.
int HexAt(const std::string& line, size_t i)
{
    // Both characters must exist; a line too short for them gives -1 instead of reading past its
    // end.
    if (i + 2 > line.size()) return -1;
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
        const char c = line[k];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= c - '0';
        } else if (c >= 'A' && c <= 'F') {
            value |= c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            value |= c - 'a' + 10;
        } else {
            return -1;
        }
    }
    return value;
}

struct Record {
    char type = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// One line as a record; false when it is not a well-formed one.
bool ParseRecord(const std::string& line, Record& record)
{
    // Address bytes for each record type; a type with no entry here, such as '4', makes the line
    // fail to parse.
    static const std::map<char, size_t> kAddressWidth = {{'0', 2}, {'1', 2}, {'2', 3}, {'3', 4}, {'5', 2},
                                                         {'6', 3}, {'7', 4}, {'8', 3}, {'9', 2}};
    if (line.size() < 4 || line[0] != 'S') return false;
    const auto width = kAddressWidth.find(line[1]);
    const int count = HexAt(line, 2);
    // The count covers the address, data and checksum bytes, so it must be at least the address
    // width plus one. The line must be exactly "S", the type, two count digits and 2*count digits;
    // for example, "S1" with count 13h needs 4+38 = 42 characters.
    if (width == kAddressWidth.end() || count < 0 || static_cast<size_t>(count) < width->second + 1 ||
        line.size() != 4 + 2 * static_cast<size_t>(count)) {
        return false;
    }
    std::vector<uint8_t> bytes;
    unsigned sum = static_cast<unsigned>(count);
    for (int i = 0; i < count; ++i) {
        const int value = HexAt(line, 4 + 2 * static_cast<size_t>(i));
        if (value < 0) return false;
        bytes.push_back(static_cast<uint8_t>(value));
        sum += static_cast<unsigned>(value);
    }
    // The checksum byte complements the low byte of count plus address and data, so adding it in
    // makes the low byte FFh.
    if ((sum & 0xFF) != 0xFF) return false;
    record.type = line[1];
    record.address = 0;
    for (size_t i = 0; i < width->second; ++i) record.address = (record.address << 8) | bytes[i];
    // The data is whatever lies between the address bytes and the trailing checksum byte.
    record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(width->second), bytes.end() - 1);
    return true;
}

} // namespace

bool LooksLikeSRecords(const uint8_t* text, size_t size)
{
    size_t at = 0;
    while (at < size && at < 2 && LineEnd(text[at])) ++at;
    // Example: "\r\nS1..." skips both line ends and then checks 'S' and '1'; a third leading line
    // end is not skipped, so that text is refused.
    return at + 1 < size && text[at] == 'S' && text[at + 1] >= '0' && text[at + 1] <= '9';
}

SRecordImage ReadSRecords(const std::vector<uint8_t>& text)
{
    SRecordImage image;
    std::vector<Record> data;
    size_t at = 0;
    // Reading stops at the first record that completes or spoils the image; any text after a
    // termination record is never looked at.
    while (at < text.size() && image.state == SRecordState::Partial) {
        size_t end = at;
        while (end < text.size() && !LineEnd(text[end])) ++end;
        const std::string line(text.begin() + static_cast<std::ptrdiff_t>(at),
                               text.begin() + static_cast<std::ptrdiff_t>(end));
        const bool lastWithoutEnd = end == text.size();
        while (end < text.size() && LineEnd(text[end])) ++end;
        at = end;
        if (line.empty()) continue;
        Record record;
        if (!ParseRecord(line, record)) {
            // A record cut by the end of what has arrived may still be whole later.
            if (!lastWithoutEnd) image.state = SRecordState::Bad;
            break;
        }
        // Header records (S0), and count records that do not close the text, are passed over.
        if (record.type >= '1' && record.type <= '3') {
            data.push_back(std::move(record));
        } else if (record.type >= '7') {
            image.state = SRecordState::Whole;
        } else if ((record.type == '5' || record.type == '6') && record.address == data.size() &&
                   at == text.size()) {
            // A count record that closes the text ends an image without a
            // start address.
            image.state = SRecordState::Whole;
        }
    }
    // A Partial or Bad image is returned with no bytes.
    if (image.state != SRecordState::Whole) return image;
    if (data.empty()) {
        image.state = SRecordState::Bad;
        return image;
    }
    uint64_t lowest = UINT64_MAX;
    uint64_t highest = 0;
    for (const Record& r : data) {
        lowest = std::min<uint64_t>(lowest, r.address);
        highest = std::max<uint64_t>(highest, uint64_t{r.address} + r.data.size());
    }
    // Example: records at 1000h (16 bytes) and 2000h (16 bytes) span 1010h bytes; a span above 16
    // MiB makes the image Bad.
    if (highest - lowest > kLargestImage) {
        image.state = SRecordState::Bad;
        return image;
    }
    image.bytes.assign(static_cast<size_t>(highest - lowest), 0);
    for (const Record& r : data) {
        // Records that overlap are copied in order, so a later one overwrites an earlier one.
        std::copy(r.data.begin(), r.data.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(r.address - lowest));
    }
    return image;
}

} // namespace sim::storage
