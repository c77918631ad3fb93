// An image held in memory, loaded on first use.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <cstdint>

class ImageOperator;

class ImageInterface {
public:
    VELA_EXCEPTION_CLASS(FailedReadImageException, RuntimeExceptionBase, "Failed to read image into memory");
    VELA_EXCEPTION_CLASS(FailedImageOperatorException, RuntimeExceptionBase, "Operation on image failed");

    virtual ~ImageInterface() = default;
    // The image's bytes, or null when it could not be loaded or is empty.
    virtual unsigned char* GetData() = 0;
    virtual uint64_t GetSize() = 0;
    // Replaces the image's bytes by what the operator makes of them and
    // returns them; null (image unchanged) when the operator fails.
    virtual unsigned char* Apply(const ImageOperator& op) = 0;
};
