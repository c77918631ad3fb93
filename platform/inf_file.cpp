#include "platform/inf_text.h"

namespace platform::inf {

bool ReadFileBytes(const WCHAR*, std::vector<uint8_t>&)
{
    return false;
}

} // namespace platform::inf
