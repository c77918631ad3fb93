// Reading and writing little-endian fields and big-endian values at byte
// offsets of request and reply buffers, without alignment assumptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Core {
namespace SysMod {

template <typename T>
inline void putField(unsigned char* buffer, size_t offset, T value)
{
    std::memcpy(buffer + offset, &value, sizeof(T));
}

template <typename T>
inline T getField(const unsigned char* buffer, size_t offset)
{
    T value{};
    std::memcpy(&value, buffer + offset, sizeof(T));
    return value;
}

// width bytes of value, most significant first.
inline void putBigEndian(unsigned char* buffer, size_t offset, uint64_t value, unsigned int width)
{
    for (unsigned int i = 0; i < width; ++i)
        buffer[offset + i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

inline uint32_t getBigEndian16(const unsigned char* buffer, size_t offset)
{
    return static_cast<uint32_t>(buffer[offset]) << 8 | buffer[offset + 1];
}

// The part of a reply area [offset, offset + length) that lies below the
// count of bytes the driver returned.
inline uint32_t returnedPart(uint32_t returned, size_t offset, uint32_t length)
{
    if (returned <= offset)
        return 0;
    const uint64_t available = returned - offset;
    return available < length ? static_cast<uint32_t>(available) : length;
}

} // namespace SysMod
} // namespace Core
