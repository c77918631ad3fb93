/*
 * Reads a controller's SSD caching attributes into four algorithm entries and works out the
 * largest cacheable volume size. Entries are placed by algorithm type through slotOfType, not by
 * attribute order. The algorithm in use comes from the version attribute. Its maximum data-volume
 * bits give a size in blocks, which is returned only when the available memory, after the fixed
 * header, holds at least 64 cache lines.
 */
#include "storage_library/schema/ssdCaching.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/parentController.h"

#include <array>

namespace Schema {

namespace {

// One algorithm's limits. All zeros means the controller reported no algorithm for this slot.
struct SsdCachingAlgorithm {
    uint16_t fixedHeaderSize = 0;
    uint8_t bytesPerCacheLine = 0;
    uint8_t maxDataVolumeBits = 0;
};

// One controller's values, read afresh for each controller asked about.
struct SsdCachingValues {
    // Indexed by slotOfType. When two attribute groups report types that map to the same slot, the
    // later group overwrites the earlier.
    std::array<SsdCachingAlgorithm, 4> algorithms;
    uint32_t memoryAvailable = 0;
    uint32_t typeInUse = 1;
};

struct AlgorithmNames {
    const char* type;
    const char* fixedHeaderSize;
    const char* bytesPerCacheLine;
    const char* maxDataVolumeBits;
};

// Attribute name groups for the four algorithms, read in this order by loadValues.
const AlgorithmNames kAlgorithmNames[] = {
    {ATTR_NAME_SSD_CACHING_ALGO0_TYPE, ATTR_NAME_SSD_CACHING_ALGO0_FIXED_HEADER_SIZE,
     ATTR_NAME_SSD_CACHING_ALGO0_BYTES_PER_CACHE_LINE, ATTR_NAME_SSD_CACHING_ALGO0_MAXDATAVOL_BITS},
    {ATTR_NAME_SSD_CACHING_ALGO1_TYPE, ATTR_NAME_SSD_CACHING_ALGO1_FIXED_HEADER_SIZE,
     ATTR_NAME_SSD_CACHING_ALGO1_BYTES_PER_CACHE_LINE, ATTR_NAME_SSD_CACHING_ALGO1_MAXDATAVOL_BITS},
    {ATTR_NAME_SSD_CACHING_ALGO2_TYPE, ATTR_NAME_SSD_CACHING_ALGO2_FIXED_HEADER_SIZE,
     ATTR_NAME_SSD_CACHING_ALGO2_BYTES_PER_CACHE_LINE, ATTR_NAME_SSD_CACHING_ALGO2_MAXDATAVOL_BITS},
    {ATTR_NAME_SSD_CACHING_ALGO3_TYPE, ATTR_NAME_SSD_CACHING_ALGO3_FIXED_HEADER_SIZE,
     ATTR_NAME_SSD_CACHING_ALGO3_BYTES_PER_CACHE_LINE, ATTR_NAME_SSD_CACHING_ALGO3_MAXDATAVOL_BITS},
};

// Maps type 1 to slot 0, 3 to 2 and 4 to 3. Every other value, including 2, goes to slot 1.
std::size_t slotOfType(uint32_t type)
{
    switch (type) {
    case 1:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 1;
    }
}

SsdCachingValues loadValues(const Core::Device& controller)
{
    SsdCachingValues values;
    for (const AlgorithmNames& names : kAlgorithmNames) {
        unsigned char type = Common::toUnsignedChar(controller.getAttributeString(names.type));
        // A type of 0 leaves the matching entry untouched, so its fields stay zero.
        if (type == 0) {
            continue;
        }
        SsdCachingAlgorithm& algorithm = values.algorithms[slotOfType(type)];
        algorithm.fixedHeaderSize =
            static_cast<uint16_t>(Common::toUnsignedShort(controller.getAttributeString(names.fixedHeaderSize)));
        algorithm.bytesPerCacheLine = Common::toUnsignedChar(controller.getAttributeString(names.bytesPerCacheLine));
        algorithm.maxDataVolumeBits = Common::toUnsignedChar(controller.getAttributeString(names.maxDataVolumeBits));
    }
    values.memoryAvailable =
        static_cast<uint32_t>(Common::toInt(controller.getAttributeString(ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE)));
    // Only the exact string "2" selects type 2; any other value or a missing attribute gives 1.
    values.typeInUse = controller.attributeEquals(ATTR_NAME_SSD_CACHING_VERSION, "2") ? 2 : 1;
    return values;
}

} // namespace

uint64_t GetMaxSsdCacheableVolumeBlocks(Core::DevicePtr controller)
{
    // The controller handed in may be any device below the array controller; the values are read
    // from that ancestor.
    Core::DevicePtr arrayController = Operations::findParentArrayController(controller);
    if (!arrayController) {
        return 0;
    }
    const SsdCachingValues values = loadValues(*arrayController);
    // typeInUse is only ever 1 or 2, so this chooses slot 0 or slot 1.
    const SsdCachingAlgorithm& algorithm = values.algorithms[slotOfType(values.typeInUse)];
    uint64_t size = 0;
    // 64 bits is handled apart because shifting by 64 is undefined for a 64-bit value. The capped
    // value times 128 still fits, at about 2^63.
    if (algorithm.maxDataVolumeBits == 64) {
        size = 0x00FFFFFFFFFFFFFFULL;
    } else if (algorithm.maxDataVolumeBits != 0) {
        size = 1ULL << (algorithm.maxDataVolumeBits % 64);
    }
    size *= 128;
    uint64_t cacheLines = 0;
    // Both checks keep the arithmetic valid: no division by zero and no unsigned wrap below zero.
    // For example, memory 10000 with header 1000 and 64 bytes per line gives 9000 / 64 = 140
    // lines, which qualifies.
    if (algorithm.bytesPerCacheLine != 0 && values.memoryAvailable > algorithm.fixedHeaderSize) {
        cacheLines = (values.memoryAvailable - algorithm.fixedHeaderSize) / algorithm.bytesPerCacheLine;
    }
    // Both conditions must hold. Fewer than 64 cache lines, or an algorithm with zero bits, yields
    // 0.
    return size > 0 && cacheLines >= 64 ? size : 0;
}

} // namespace Schema
