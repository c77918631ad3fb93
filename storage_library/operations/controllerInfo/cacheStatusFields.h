// The fields of the controller's cache configuration status reply that the
// cache publishers read (byte offsets; numbers little-endian), and the test
// both of them apply before they describe the cache.
#pragma once

#include "storage_library/core/device.h"

#include <cstddef>

namespace Operations {

namespace CacheStatusFields {
constexpr std::size_t READ_CACHE_SIZE = 4;          // 16-bit, scaled
constexpr std::size_t WRITE_CACHE_SIZE = 6;         // 16-bit, scaled
constexpr std::size_t CACHE_SETTINGS = 15;          // bit 1 no-battery write cache, bit 2 wait for room
constexpr std::size_t BATTERY_MAP_LENGTH = 24;      // 32-bit
constexpr std::size_t STATUS_FLAGS = 32;            // 32-bit
constexpr std::size_t DISABLE_CODE = 36;            // 16-bit
constexpr std::size_t TOTAL_CACHE_SIZE = 38;        // 16-bit, scaled
constexpr std::size_t BATTERY_PACK_COUNT = 40;      // 16-bit
constexpr std::size_t CHARGED_BATTERIES = 42;       // 16-bit map
constexpr std::size_t PARITY_READ_ERRORS = 44;      // 16-bit
constexpr std::size_t PARITY_WRITE_ERRORS = 46;     // 16-bit
constexpr std::size_t FAILED_BATTERIES = 208;       // 16-bit map
constexpr std::size_t BOARD_PRESENT = 210;          // 8-bit
constexpr std::size_t SIZE_SHIFT = 217;             // low 5 bits
constexpr std::size_t NON_BATTERY_BACKED_SIZE = 218; // 16-bit, scaled
constexpr std::size_t AUTO_REVISION = 221;          // 8-bit
constexpr std::size_t READ_PERCENT = 224;
constexpr std::size_t WRITE_PERCENT = 225;
constexpr std::size_t DEFAULT_READ_PERCENT = 226;
constexpr std::size_t DEFAULT_WRITE_PERCENT = 227;
constexpr std::size_t PRESENT_BATTERIES = 228;      // 16-bit map
constexpr std::size_t FIRMWARE_CACHE_FLAGS = 230;   // bit 2 can wait for room, bit 5 recover module
constexpr std::size_t DIRTY_DATA = 250;             // bit 0
} // namespace CacheStatusFields

// The controller's cache may be described: cache operations are supported,
// and it is not a software RAID or a cache board is present.
bool isCacheUsable(const Core::Device& controller);

} // namespace Operations
