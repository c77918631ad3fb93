// Fields of a controller reply read against the bytes actually received: a
// field that does not lie wholly inside the reply is absent.
#pragma once

#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Operations {

// The little-endian value of width 1, 2 or 4 at the offset; none when the
// field lies beyond the reply.
std::optional<uint32_t> replyField(Schema::ReplyBytes reply, std::size_t offset, unsigned int width);
// The characters of a fixed-width text field up to its first NUL; a field
// that ends beyond the reply is cut at the reply's end.
std::string replyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);
// The bytes of the field as they are (zero bytes included); cut at the
// reply's end.
std::string replyChars(Schema::ReplyBytes reply, std::size_t offset, std::size_t width);

} // namespace Operations
