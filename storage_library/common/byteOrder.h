// Big-endian fields of CDBs and replies, read and written bytewise, and the
// in-place conversion of a reply's big-endian field to host order.
#pragma once

#include <cstdint>
#include <cstring>

namespace Common {

// The low `bytes` bytes of the value, most significant first.
inline void putBigEndian(unsigned char* field, uint64_t value, unsigned int bytes)
{
    for (unsigned int i = 0; i < bytes; ++i) {
        field[bytes - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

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

} // namespace Common
