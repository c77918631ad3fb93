// Reads a whole firmware image file for the flash operations.
#pragma once

#include "storage_library/core/operationReturn.h"

#include <cstdint>
#include <string>

namespace Operations {

// Reads the file named by the path (opened unchanged, in byte mode) into a
// new array that the caller owns and frees with delete[]. On success data
// and size describe the whole file. A file that cannot be opened, is empty,
// is 2 GiB or larger, or cannot be read whole leaves data and size untouched
// and replaces the result by ATTR_VALUE_STATUS_FAILURE with
// ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR and the run-time
// library's error number.
void readFirmwareFile(const std::string& path, uint32_t& size, unsigned char*& data, Core::OperationReturn& result);

} // namespace Operations
