// The write and read interfaces of streams and files.
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/logging/printInterface.h"

#include <cstdint>
#include <string>

class IOBase {
public:
    VELA_EXCEPTION_CLASS(InvalidNullBufferException, RuntimeExceptionBase, "Cannot read/write from/to a NULL buffer");

    virtual ~IOBase() = default;
};

class WriteInterface : public IOBase {
public:
    virtual int64_t Write(const char* data, uint64_t length) = 0;
    virtual int64_t Write(const char* text) = 0;
};

class OutputStreamableInterface : public WriteInterface {
};

class OutputInterface : public OutputStreamableInterface, public PrintInterface {
public:
    using PrintInterface::Print;
};

class ReadInterface : public IOBase {
public:
    virtual int64_t Read(char* buffer, uint64_t length) = 0;
    virtual std::string ReadAll() = 0;
};

class InputStreamableInterface : public ReadInterface {
public:
    // Copies the first min(length, size) bytes of ReadAll into the buffer
    // and returns their count; a null buffer raises InvalidNullBufferException.
    int64_t Read(char* buffer, uint64_t length) override;
};
