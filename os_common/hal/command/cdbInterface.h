// Base of every command builder: one CDB held inside the object and the data
// segment (length and offset in the caller's buffer) that goes with it.
#pragma once

#include <cstdint>
#include <string>

#include "os_common/exception_handling/runtimeExceptionBase.h"

namespace hal {

class CDBInterface {
public:
    VELA_EXCEPTION_CLASS(InvalidCDBParametersException, RuntimeExceptionBase,
                         "CDB was created with invalid parameters");

    CDBInterface() = default;
    virtual ~CDBInterface() = default;

    // The CDB bytes, or null while the builder holds no valid CDB.
    virtual const unsigned char* GetCdb() const = 0;
    virtual uint8_t GetOpcode() const = 0;
    // 0 while the builder holds no valid CDB.
    virtual uint32_t GetCdbLength() const = 0;
    virtual uint64_t GetDataLength() const { return dataLength; }
    virtual uint64_t GetDataOffset() const { return dataOffset; }

protected:
    uint64_t dataLength = 0;
    uint64_t dataOffset = 0;
};

namespace cdb_text {
// "0x1a", or "0" for zero: a number that carries its own prefix.
std::string Hex(uint64_t value);
// "1a": the digits only, for texts that already end in "0x".
std::string HexDigits(uint64_t value);
} // namespace cdb_text

} // namespace hal

// Raises InvalidCDBParametersException with the raise site and a detail text.
#define HAL_REFUSE_CDB(detail) VELA_THROW_DETAIL(::hal::CDBInterface::InvalidCDBParametersException, detail)
