/*
 * Converts controller records between their little-endian byte layout and host order. Each record
 * type lists its multi-byte fields by byte offset and width, and swapFields reverses exactly those
 * bytes, only on a big-endian host. Reversing undoes itself, so the same call serves records read
 * in and records sent out, and a second call restores the bytes. readLittleEndian reads a single
 * field from a raw byte range with a bounds check.
 */
#include "storage_library/commands/bmicRecords.h"

#include <bit>
#include <initializer_list>
#include <utility>

namespace {

// Byte-swaps each listed field (offset, width) on a big-endian host.
void swapFields(uint8_t* bytes, std::initializer_list<std::pair<uint16_t, uint8_t>> fields)
{
    // On a little-endian host the bytes already match the fields' native layout, so nothing is
    // swapped; the casts only keep the parameters from being flagged as unused.
    if constexpr (std::endian::native == std::endian::little) {
        (void)bytes;
        (void)fields;
    } else {
        for (const auto& field : fields) {
            // Offsets are not checked here, so each listed field must lie inside the record's
            // bytes.
            uint8_t* start = bytes + field.first;
            // Reverses the field in place from both ends: a 4-byte field at offset 1 swaps bytes 1
            // and 4, then 2 and 3. An odd width leaves its middle byte where it is.
            for (unsigned int i = 0; i < field.second / 2u; ++i) {
                std::swap(start[i], start[field.second - 1 - i]);
            }
        }
    }
}

} // namespace

// The length argument is ignored, so every listed field is swapped whatever length the reply had.
void convertByteOrder(_IDENTIFY_LOGICAL_DRIVE& record, uint32_t)
{
    // Offsets such as 11 and 15 are not aligned to their width, so the fields are reached as
    // packed bytes by offset.
    swapFields(record.bytes, {{2, 4}, {6, 2}, {11, 2}, {15, 2}, {18, 2}, {26, 4}, {94, 8}});
}

void convertByteOrder(_IDENTIFY_CONTROLLER& record, uint32_t)
{
    swapFields(record.bytes, {{1, 4},
                              {18, 4},
                              {22, 4},
                              {26, 4},
                              {31, 4},
                              {45, 4},
                              {49, 4},
                              {102, 2},
                              {143, 2},
                              {158, 2},
                              {272, 2},
                              {274, 2},
                              {280, 2}});
}

void convertByteOrder(_LOGICAL_DRIVE_STATUS& record, uint32_t)
{
    swapFields(record.bytes, {{1, 4}, {421, 4}, {490, 4}, {494, 4}, {531, 4}, {988, 8}, {996, 2}, {998, 2}});
}

void convertByteOrder(_IDENTIFY_PHYSICAL_DRIVE& record, uint32_t)
{
    swapFields(record.bytes, {{2, 2},
                              {4, 4},
                              {8, 4},
                              {108, 4},
                              {116, 4},
                              {122, 8},
                              {130, 8},
                              {138, 4},
                              {194, 2},
                              {1796, 2},
                              {1858, 2},
                              {1860, 2}});
}

void convertByteOrder(_MAINTENANCE_OPERATION& record, uint32_t)
{
    swapFields(record.bytes, {{4, 4}});
}

void convertByteOrder(_LOGICAL_DRIVE_CONFIG& record, uint32_t)
{
    swapFields(record.bytes, {{4, 2},  {8, 2},  {10, 2}, {12, 2}, {14, 2}, {16, 8}, {24, 2},
                              {30, 2}, {35, 2}, {39, 2}, {42, 2}, {46, 4}, {50, 2}, {52, 4},
                              {62, 2}, {66, 4}, {74, 4}, {78, 4}, {234, 8}, {242, 8}});
}

void convertByteOrder(_CONTROLLER_PARAMETERS& record, uint32_t)
{
    swapFields(record.bytes, {{3, 2}, {6, 2}, {8, 2}, {116, 4}, {132, 4}});
}

void convertByteOrder(_SENSE_BUS_PARAMETERS& record, uint32_t)
{
    swapFields(record.bytes, {{128, 2}});
}

void convertByteOrder(_SURFACE_STATUS& record, uint32_t)
{
    swapFields(record.bytes, {{100, 2}});
}

void convertByteOrder(_MNP_STATUS& record, uint32_t)
{
    swapFields(record.bytes, {{2, 2}, {4, 2}});
}

void convertByteOrder(_PASS_THROUGH_SPECIAL_INQUIRY& record, uint32_t)
{
    swapFields(record.bytes, {{8, 4}, {274, 4}, {540, 4}});
}

void convertByteOrder(_MNP_STATISTICS& record, uint32_t)
{
    swapFields(record.bytes, {{68, 4},  {72, 8},  {80, 4},  {84, 4},  {88, 8},  {96, 8},  {104, 4},
                              {108, 4}, {112, 8}, {120, 8}, {128, 4}, {132, 2}, {134, 2}, {136, 2},
                              {138, 2}, {140, 2}, {142, 4}, {146, 4}, {150, 2}, {152, 2}, {154, 2},
                              {156, 2}, {158, 2}, {160, 2}, {162, 2}, {164, 2}, {166, 4}, {170, 4},
                              {174, 4}, {178, 4}, {182, 4}, {186, 2}, {188, 2}, {198, 2}, {200, 2},
                              {202, 2}, {204, 2}, {206, 2}, {208, 4}});
}

void convertByteOrder(_CACHE_CONFIG_STATUS& record, uint32_t)
{
    swapFields(record.bytes, {{4, 2},
                              {6, 2},
                              {28, 4},
                              {32, 4},
                              {36, 2},
                              {38, 2},
                              {40, 2},
                              {42, 2},
                              {44, 2},
                              {46, 2},
                              {208, 2},
                              {211, 4},
                              {218, 2},
                              {222, 2}});
}

bool readLittleEndian(const uint8_t* bytes, std::size_t available, std::size_t offset, unsigned int width,
                      uint64_t& value)
{
    // Rejects a null range, a width outside 1 to 8 and a field that would run past available. The
    // check subtracts instead of adding offset and width, so a very large offset cannot wrap
    // around. On failure value keeps its old content.
    if (bytes == nullptr || width == 0 || width > 8 || offset > available || available - offset < width) {
        return false;
    }
    uint64_t result = 0;
    for (unsigned int i = 0; i < width; ++i) {
        // Byte i goes into bits 8i and up, so bytes 34 12 with width 2 give 0x1234.
        result |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    }
    value = result;
    return true;
}
