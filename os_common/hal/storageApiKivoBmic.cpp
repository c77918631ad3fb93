// The BMIC, deferred-update and background-activity slots of the
// storage-library adapter. Not carried into library operations yet: every
// command answers as a failed command (false, nothing returned).
#include "os_common/hal/storageApiKivo.h"

namespace hal {

bool StorageApiKivo::BMIC_IdentifyController(const std::string&, unsigned char*)
{
    return false;
}

bool StorageApiKivo::BMIC_IdentifyPhysicalDrive(const std::string&, unsigned char*)
{
    return false;
}

bool StorageApiKivo::BMIC_WriteDeferredUpdate(const std::string&, const unsigned char*, unsigned long long,
                                              HeartbeatInterface&)
{
    return false;
}

bool StorageApiKivo::BMIC_ReadDeferredUpdate(const std::string&, unsigned char** buffer, unsigned long long& size)
{
    if (buffer != nullptr) {
        *buffer = nullptr;
    }
    size = 0;
    return false;
}

bool StorageApiKivo::BMIC_SetDeferredUpdateStatus(const std::string&, unsigned int)
{
    return false;
}

bool StorageApiKivo::BMIC_SenseDeferredUpdateStatus(const std::string&, unsigned char*, unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::BMIC_PauseBackgroundActivity(const std::string&)
{
    return false;
}

bool StorageApiKivo::BMIC_ResumeBackgroundActivity(const std::string&)
{
    return false;
}

bool StorageApiKivo::PauseBackgroundActivityAndHotplugEvents(const std::string&)
{
    return false;
}

bool StorageApiKivo::ResumeBackgroundActivityAndHotplugEvents(const std::string&)
{
    return false;
}

} // namespace hal
