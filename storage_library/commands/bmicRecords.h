// Records that controller (BMIC) commands move between the controller and the
// library. The layouts are packed byte arrays; this header fixes their
// lengths and which fields are multi-byte little-endian integers, which
// convertByteOrder brings into host order in place (nothing changes on a
// little-endian host). The meaning of the fields belongs to the operations
// that read them.
#pragma once

#include <cstddef>
#include <cstdint>

// A record of N bytes without multi-byte fields of its own.
template <std::size_t N>
struct BmicRecord {
    uint8_t bytes[N];
};

template <std::size_t N>
inline void convertByteOrder(BmicRecord<N>&, uint32_t)
{
}

#define BMIC_RECORD(name, length)                                                                                     \
    struct name {                                                                                                     \
        uint8_t bytes[length];                                                                                        \
    };                                                                                                                \
    static_assert(sizeof(name) == (length));                                                                          \
    void convertByteOrder(name& record, uint32_t direction)

BMIC_RECORD(_IDENTIFY_LOGICAL_DRIVE, 512);
BMIC_RECORD(_IDENTIFY_CONTROLLER, 1024);
BMIC_RECORD(_LOGICAL_DRIVE_STATUS, 3584);
BMIC_RECORD(_IDENTIFY_PHYSICAL_DRIVE, 3072);
BMIC_RECORD(_MAINTENANCE_OPERATION, 512); // also the expansion-ability reply
BMIC_RECORD(_LOGICAL_DRIVE_CONFIG, 1024);
BMIC_RECORD(_CONTROLLER_PARAMETERS, 512);
BMIC_RECORD(_SENSE_BUS_PARAMETERS, 1536);
BMIC_RECORD(_SURFACE_STATUS, 7168);
BMIC_RECORD(_MNP_STATUS, 16);
BMIC_RECORD(_PASS_THROUGH_SPECIAL_INQUIRY, 802);
BMIC_RECORD(_MNP_STATISTICS, 512);
BMIC_RECORD(_CACHE_CONFIG_STATUS, 512);

#undef BMIC_RECORD

// Offsets of the 32-bit total-length fields that a length probe reads.
namespace BmicLengthField {
constexpr uint32_t IDENTIFY_CONTROLLER = 196;
constexpr uint32_t SENSE_BUS_PARAMETERS = 412;
constexpr uint32_t CACHE_CONFIG_STATUS = 16;
constexpr uint32_t MAINTENANCE_OPERATION = 268;
constexpr uint32_t EXPANSION_ABILITY = 44;
constexpr uint32_t SUBSYSTEM_INFORMATION = 704;
constexpr uint32_t SURFACE_STATUS = 1422;
constexpr uint32_t DRIVE_ERASE_PROGRESS = 12;
constexpr uint32_t LOGICAL_DRIVE_CONFIG = 256;
constexpr uint32_t LOGICAL_DRIVE_STATUS = 1020;
constexpr uint32_t MIRROR_DRIVE_PAIR = 516;
} // namespace BmicLengthField

// Reads an unsigned little-endian value of width 1, 2, 4 or 8 bytes at
// offset from the first `available` bytes of a reply. A field that does not
// lie wholly inside them is absent: false, and value is left as it is.
bool readLittleEndian(const uint8_t* bytes, std::size_t available, std::size_t offset, unsigned int width,
                      uint64_t& value);
