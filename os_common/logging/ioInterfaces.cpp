/*
 * Default Read for input streams, built on the whole-text ReadAll.
 */
#include "os_common/logging/ioInterfaces.h"

#include <algorithm>
#include <cstring>

int64_t InputStreamableInterface::Read(char* buffer, uint64_t length)
{
    if (buffer == nullptr) {
        VELA_THROW(IOBase::InvalidNullBufferException);
    }
    const std::string all = ReadAll();
    // A length of 10 over a 4-byte text copies 4 bytes, and no terminating NUL is written after
    // them.
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(length, all.size()));
    std::memcpy(buffer, all.data(), count);
    return static_cast<int64_t>(count);
}
