// A firmware image file, read whole into memory the first time its data or
// size is asked for.
#pragma once

#include "os_common/image/imageInterface.h"
#include "os_common/image/imageOperator.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace VelaComponent {

template <typename File>
class FwImage : public ImageInterface {
public:
    VELA_EXCEPTION_CLASS(FailedAllocMemoryException, RuntimeExceptionBase, "Failed to allocate memory for FW image");

    // Read-only, binary.
    static const int OpenMode = 1 | 8;

    explicit FwImage(const std::string& path) : file(path.c_str(), OpenMode) {}
    ~FwImage() override = default;
    FwImage(const FwImage&) = delete;
    FwImage& operator=(const FwImage&) = delete;

    unsigned char* GetData() override
    {
        if (!data) {
            Load();
        }
        return data.get();
    }

    uint64_t GetSize() override
    {
        if (!data) {
            Load();
        }
        return size;
    }

    unsigned char* Apply(const ImageOperator& op) override
    {
        if (!data) {
            Load();
        }
        if (!data) {
            return nullptr;
        }
        std::unique_ptr<unsigned char[]> result;
        try {
            uint64_t newSize = size;
            result = op.Apply(data.get(), newSize);
            if (!result || newSize == 0) {
                VELA_THROW(FailedImageOperatorException);
            }
            data = std::move(result);
            size = newSize;
            return data.get();
        } catch (const std::exception&) {
            // The image keeps its content.
            return nullptr;
        }
    }

    // Reads the whole file. A file that cannot be opened or read, or an
    // empty file, leaves the image empty; a later GetData or GetSize tries
    // again.
    void Load()
    {
        Release();
        try {
            if (!file.Open(nullptr, OpenMode)) {
                VELA_THROW(FailedReadImageException);
            }
            const long long fileSize = file.Size();
            if (fileSize < 0) {
                VELA_THROW(FailedReadImageException);
            }
            if (fileSize != 0) {
                std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[fileSize]);
                if (!buffer) {
                    VELA_THROW(FailedAllocMemoryException);
                }
                std::memset(buffer.get(), 0, static_cast<size_t>(fileSize));
                file.Rewind();
                const long long read = file.Read(reinterpret_cast<char*>(buffer.get()),
                                                 static_cast<uint64_t>(fileSize));
                if (read != fileSize) {
                    VELA_THROW(FailedReadImageException);
                }
                data = std::move(buffer);
                size = static_cast<uint64_t>(fileSize);
            }
            file.Close();
        } catch (const std::exception&) {
            Release();
            file.Close();
        } catch (...) {
            Release();
            file.Close();
            throw;
        }
    }

    void Release()
    {
        data.reset();
        size = 0;
    }

    std::string GetPath() const { return file.GetPath(); }

private:
    File file;
    uint64_t size = 0;
    std::unique_ptr<unsigned char[]> data;
};

} // namespace VelaComponent
