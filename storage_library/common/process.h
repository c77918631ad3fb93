// The running process.
#pragma once

#include <string>

namespace Common {

// The full path of the running program's executable file (that of the host
// program, not of the library); empty when it cannot be read.
std::string getModulePath();

} // namespace Common
