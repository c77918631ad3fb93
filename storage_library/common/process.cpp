#include "storage_library/common/process.h"

namespace Common {

std::string getModulePath()
{
    return std::string();
}

} // namespace Common
