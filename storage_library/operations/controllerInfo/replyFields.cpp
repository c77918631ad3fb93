#include "storage_library/operations/controllerInfo/replyFields.h"

#include "storage_library/common/stringUtils.h"

#include <algorithm>

namespace Operations {

namespace {

std::size_t widthInside(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    return offset >= reply.size() ? 0 : std::min(width, reply.size() - offset);
}

} // namespace

std::string replyText(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    const std::size_t inside = widthInside(reply, offset, width);
    if (inside == 0) {
        return std::string();
    }
    return Common::stringFromCharArray(reinterpret_cast<const char*>(reply.data() + offset), inside);
}

std::string replyChars(Schema::ReplyBytes reply, std::size_t offset, std::size_t width)
{
    const std::size_t inside = widthInside(reply, offset, width);
    if (inside == 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(reply.data() + offset), inside);
}

} // namespace Operations
