/*
 * Implements the sinks: text writes pass their bytes to the virtual byte write, the file sink
 * writes and flushes on each call, and the string sink appends.
 */
#include "storage_library/common/outputStream.h"

#include "platform/windows.h"

namespace Common {

OutputStream& OutputStream::write(std::string text)
{
    const uint64_t size = text.size();
    write(reinterpret_cast<const unsigned char*>(text.data()), size);
    return *this;
}

// _SH_DENYNO lets other processes open the file meanwhile; a null path or a failed open leaves
// file_ null, so writes are ignored.
OutputStreamToFile::OutputStreamToFile(const char* path, const bool& append)
    : file_(path != nullptr ? _fsopen(path, append ? "ab" : "wb", _SH_DENYNO) : nullptr)
{
}

OutputStreamToFile::~OutputStreamToFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void OutputStreamToFile::write(const unsigned char* data, const uint64_t& size)
{
    if (file_ == nullptr || size == 0) {
        return;
    }
    std::fwrite(data, static_cast<std::size_t>(size), 1, file_);
    std::fflush(file_);
}

void OutputStreamToString::write(const unsigned char* data, const uint64_t& size)
{
    text_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace Common
