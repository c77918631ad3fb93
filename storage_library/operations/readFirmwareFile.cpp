/*
 * Loads a firmware image file whole into a buffer handed to the caller. The file is opened for
 * shared reading, sized by seeking to its end, read once from the start and checked for a complete
 * read. Each failure goes through publishReadError, which replaces the result and adds the error
 * number.
 */
#include "storage_library/operations/readFirmwareFile.h"

#include "platform/windows.h"
#include "storage_library/core/attributeNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

namespace Operations {

namespace {

void publishReadError(int error, Core::OperationReturn& result)
{
    // The earlier result is replaced entirely, not merged.
    result = Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    result.setAttributeIfNotEmpty(
        Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON, ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR));
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO, error), true);
}

struct FileCloser {
    // Closes the file on every return path through the unique_ptr.
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

void readFirmwareFile(const std::string& path, uint32_t& size, unsigned char*& data, Core::OperationReturn& result)
{
    // errno is cleared so that the number reported belongs to this call; when no call fails, as
    // with an empty file, it can stay 0.
    errno = 0;
    // _SH_DENYNO leaves the file open to other readers and writers while it is read.
    std::unique_ptr<FILE, FileCloser> file(_fsopen(path.c_str(), "rb", _SH_DENYNO));
    if (!file) {
        publishReadError(errno, result);
        return;
    }
    long length = -1;
    // If the seek fails, length stays -1 and the file is refused.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        length = std::ftell(file.get());
    }
    // Files of 2 GiB or more count as unreadable, like empty ones.
    if (length < 1 || length > INT_MAX) {
        publishReadError(errno, result);
        return;
    }
    // The buffer stays owned here until the whole read succeeds, so every failure frees it.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(length)]);
    std::rewind(file.get());
    const std::size_t read = std::fread(buffer.get(), 1, static_cast<std::size_t>(length), file.get());
    // A short read would flash part of an image: refused as a read error.
    if (read != static_cast<std::size_t>(length)) {
        publishReadError(errno, result);
        return;
    }
    // A length of at most INT_MAX always fits in uint32_t.
    size = static_cast<uint32_t>(read);
    data = buffer.release();
}

} // namespace Operations
