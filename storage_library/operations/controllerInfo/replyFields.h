// Fields of a controller reply held as a byte view: a field that does not lie
// wholly inside the bytes received is absent, so its attribute is not set.
#pragma once

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Operations {

// The unsigned little-endian field of width 1, 2, 4 or 8 bytes at offset.
inline std::optional<uint64_t> replyField(Schema::ReplyBytes reply, std::size_t offset, unsigned int width)
{
    uint64_t value = 0;
    if (!readLittleEndian(reply.data(), reply.size(), offset, width, value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace Operations
