// Fields of a controller reply held as a byte view: a field that does not lie
// wholly inside the bytes received is absent, so its attribute is not set.
#pragma once

#include "storage_library/commands/bmicRecords.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// The characters of a fixed-width text field up to its first NUL; a field
// that ends beyond the reply is cut at the reply's end.
std::string replyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);
// The bytes of the field as they are (zero bytes included); cut at the
// reply's end.
std::string replyChars(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);

} // namespace Operations
