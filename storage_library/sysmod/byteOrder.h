// Big-endian fields of replies read bytewise, and the in-place conversion of
// a reply's big-endian field to host order.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage_library/sysmod/byteFields.h"

namespace Core {
namespace SysMod {

// Written with putBigEndian (byteFields.h).
inline uint64_t getBigEndian(const unsigned char* field, unsigned int bytes)
{
    uint64_t value = 0;
    for (unsigned int i = 0; i < bytes; ++i) {
        value = (value << 8) | field[i];
    }
    return value;
}

// Rewrites the big-endian field of type T at the given place (any alignment)
// as a host-order T.
template <class T>
inline void bigEndianToHost(unsigned char* field)
{
    const T value = static_cast<T>(getBigEndian(field, sizeof(T)));
    std::memcpy(field, &value, sizeof(T));
}

} // namespace SysMod
} // namespace Core
