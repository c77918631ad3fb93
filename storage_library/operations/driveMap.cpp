/*
 * Implements the drive bitmaps: bit n is bit n mod 8 of byte n / 8, stored inside the object up to
 * 64 bytes and on the heap beyond that. allocate is the single path that sizes and zero-fills the
 * storage, and clear, the constructors and assignment all go through it. loadFromReply clears
 * first, then finds the map either at a fixed offset or at a position read from a little-endian
 * field. It copies only when the whole map fits the reply. The set operations run over the shorter
 * of two maps through combine, eight bytes at a time, and the subclasses size maps from the
 * controller's drive limits.
 */
#include "storage_library/operations/driveMap.h"

#include <bit>
#include <cstring>

#include "storage_library/commands/bmicRecords.h"

namespace {

// Sets the first count bytes of map to op(map byte, other byte), eight bytes
// at a time while eight are left: the operations are bitwise, so a word
// gives the bytes it would give one by one, in fewer steps.
template <typename Op>
void combine(uint8_t* map, const uint8_t* other, uint64_t count, Op op)
{
    uint64_t i = 0;
    // i grows by 8 only while at least 8 bytes remain, so i never passes count and count - i
    // cannot wrap. Example: count 20 gives two words (bytes 0 to 15), then four single bytes.
    for (; count - i >= 8; i += 8) {
        uint64_t word = 0;
        uint64_t otherWord = 0;
        // A call in place, with map equal to other as complement makes it, works because each word
        // or byte is read before it is written back.
        std::memcpy(&word, map + i, 8);
        std::memcpy(&otherWord, other + i, 8);
        word = op(word, otherWord);
        std::memcpy(map + i, &word, 8);
    }
    for (; i < count; ++i) {
        map[i] = static_cast<uint8_t>(op(uint64_t{map[i]}, uint64_t{other[i]}));
    }
}

} // namespace

DriveMap::DriveMap(uint64_t length, uint64_t offset, uint8_t scalar, uint8_t offsetWidth)
    : m_offset(offset), m_length(length), m_scalar(scalar), m_offsetWidth(offsetWidth)
{
    allocate(length);
}

DriveMap::DriveMap(const DriveMap& other)
    : m_offset(other.m_offset), m_length(other.m_length), m_scalar(other.m_scalar),
      m_offsetWidth(other.m_offsetWidth)
{
    // The copy takes the source's allocated size, which equals its length after clear or
    // loadFromReply.
    allocate(other.m_size);
    if (m_size != 0) {
        std::memcpy(mutableBytes(), other.bytes(), m_size);
    }
}

DriveMap& DriveMap::operator=(const DriveMap& other)
{
    // Without this check, allocate would zero the map's own bytes before they could be copied from
    // themselves.
    if (this != &other) {
        allocate(other.m_size);
        if (m_size != 0) {
            std::memcpy(mutableBytes(), other.bytes(), m_size);
        }
        m_offset = other.m_offset;
        m_length = other.m_length;
        m_scalar = other.m_scalar;
        m_offsetWidth = other.m_offsetWidth;
    }
    return *this;
}

DriveMap::~DriveMap() = default;

void DriveMap::allocate(uint64_t size)
{
    // Maps of up to 64 bytes drop any heap buffer and use the inline array. A heap buffer is kept
    // when the previous size is at least as large; for example, a 200-byte map reallocated to 100
    // bytes reuses its buffer.
    if (size <= kInlineBytes) {
        m_heap.reset();
    } else if (!m_heap || m_size < size) {
        m_heap.reset(new uint8_t[size]);
    }
    m_size = size;
    // Every allocation, even one that reuses storage, leaves the first size bytes zero.
    std::memset(mutableBytes(), 0, size);
}

uint64_t DriveMap::entryCount() const
{
    return m_length * 8;
}

void DriveMap::clear()
{
    // Sizes to m_length, so after a layout template changes m_length the storage follows it.
    allocate(m_length);
}

bool DriveMap::loadFromReply(const uint8_t* record, std::size_t available)
{
    // Clearing first means every false return leaves an all-zero map of the current length.
    clear();
    uint64_t position = m_offset;
    if (m_offsetWidth != 0) {
        if (!readLittleEndian(record, available, m_offset, m_offsetWidth, position)) {
            return false;
        }
    }
    // position > available is tested before the subtraction, so the subtraction cannot wrap.
    // Example: with 100 bytes available, position 90 and length 16, only 10 bytes remain, so the
    // map counts as absent.
    if (record == nullptr || position > available || available - position < m_length) {
        return false;
    }
    // A scalar map is a little-endian value, so its bytes are the map's bytes
    // in the same order as a byte-wise copy.
    if (m_length != 0) {
        std::memcpy(mutableBytes(), record + position, m_length);
    }
    return true;
}

uint64_t DriveMap::countSet() const
{
    const uint8_t* map = bytes();
    uint64_t count = 0;
    uint64_t i = 0;
    for (; m_length - i >= 8; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, map + i, 8);
        count += static_cast<uint64_t>(std::popcount(word));
    }
    for (; i < m_length; ++i) {
        count += static_cast<uint64_t>(std::popcount(map[i]));
    }
    return count;
}

int64_t DriveMap::firstSet(uint64_t from) const
{
    const uint8_t* map = bytes();
    // Byte by byte: the rest of the byte that holds `bit`, then whole bytes.
    for (uint64_t bit = from; bit < m_length * 8; bit = (bit / 8 + 1) * 8) {
        // Example: from 5 with byte 0 equal to 0x80, rest is 0x80 >> 5 = 4 and countr_zero gives
        // 2, so bit 7 is returned. A miss moves on to bit 8, the start of the next byte.
        const unsigned rest = static_cast<unsigned>(map[bit / 8]) >> (bit % 8);
        if (rest != 0) {
            return static_cast<int64_t>(bit + static_cast<uint64_t>(std::countr_zero(rest)));
        }
    }
    return -1;
}

bool DriveMap::isSet(uint64_t bit) const
{
    // Bits beyond the map read as clear instead of indexing past the storage.
    if (bit >= m_length * 8) {
        return false;
    }
    return (bytes()[bit / 8] & (1u << (bit % 8))) != 0;
}

void DriveMap::set(uint64_t bit)
{
    if (bit < m_length * 8) {
        mutableBytes()[bit / 8] = static_cast<uint8_t>(mutableBytes()[bit / 8] | (1u << (bit % 8)));
    }
}

void DriveMap::unite(const DriveMap& other)
{
    // In all three operations, bytes of this map beyond the shorter length keep their bits.
    const uint64_t count = m_length < other.m_length ? m_length : other.m_length;
    combine(mutableBytes(), other.bytes(), count, [](uint64_t a, uint64_t b) { return a | b; });
}

void DriveMap::intersect(const DriveMap& other)
{
    const uint64_t count = m_length < other.m_length ? m_length : other.m_length;
    combine(mutableBytes(), other.bytes(), count, [](uint64_t a, uint64_t b) { return a & b; });
}

void DriveMap::subtract(const DriveMap& other)
{
    const uint64_t count = m_length < other.m_length ? m_length : other.m_length;
    combine(mutableBytes(), other.bytes(), count, [](uint64_t a, uint64_t b) { return a & ~b; });
}

void DriveMap::complement()
{
    uint8_t* map = mutableBytes();
    combine(map, map, m_length, [](uint64_t a, uint64_t) { return ~a; });
}

uint64_t LogicalDriveMap::lengthFor(uint16_t maxLogicalDrives)
{
    // Example: 32 logical drives give 4 bytes, 33 give (33 + 7) / 8 = 5, and 64 give 8.
    return maxLogicalDrives <= 32 ? 4 : (static_cast<uint64_t>(maxLogicalDrives) + 7) / 8;
}

LogicalDriveMap::LogicalDriveMap() : DriveMap(4) {}

LogicalDriveMap::LogicalDriveMap(BMICDevice& controller) : DriveMap(lengthFor(controller.getMaxLogicalDrives())) {}

LogicalDriveMap& LogicalDriveMap::operator=(const DriveMap& other)
{
    DriveMap::operator=(other);
    return *this;
}

LogicalDriveMap::~LogicalDriveMap() = default;

uint64_t PhysicalDriveMap::lengthFor(uint16_t maxPhysicalDrives)
{
    // Example: 128 physical drives give 16 bytes, and 200 give 25.
    return maxPhysicalDrives <= 128 ? 16 : (static_cast<uint64_t>(maxPhysicalDrives) + 7) / 8;
}

PhysicalDriveMap::PhysicalDriveMap() : DriveMap(16) {}

PhysicalDriveMap::PhysicalDriveMap(BMICDevice& controller) : DriveMap(lengthFor(controller.getMaxPhysicalDrives()))
{
}

// Lets any DriveMap, such as a record-bound template, be copied into a plain physical map along
// with its offset and layout fields.
PhysicalDriveMap::PhysicalDriveMap(const DriveMap& other) : DriveMap(other) {}

PhysicalDriveMap::~PhysicalDriveMap() = default;
