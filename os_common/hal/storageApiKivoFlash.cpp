// The controller and SEP flash and boot-strap slots of the storage-library
// adapter. Until the flash operations are carried, each answers as a failed
// flash: false.
#include "os_common/hal/storageApiKivo.h"

namespace hal {

bool StorageApiKivo::FlashController(const std::string&, const unsigned char*, unsigned long long)
{
    return false;
}

bool StorageApiKivo::ReadBootStrap(const std::string&, unsigned char*, unsigned long long)
{
    return false;
}

bool StorageApiKivo::WriteBootStrap(const std::string&, const unsigned char*, unsigned long long, unsigned long long)
{
    return false;
}

bool StorageApiKivo::FlashSEP(const std::string&, const unsigned char*, unsigned long long)
{
    return false;
}

} // namespace hal
