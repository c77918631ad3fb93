// The SCSI and ATA command slots of the storage-library adapter.
// Not carried into library operations yet: every command answers as a
// failed command (false, nothing returned).
#include "os_common/hal/storageApiKivo.h"

namespace hal {

bool StorageApiKivo::SCSI_Inquiry(const std::string&, unsigned char*, unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::SCSI_ModeSense(const std::string&, unsigned char, unsigned char, unsigned char*,
                                    unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::SCSI_InquiryVPD(const std::string&, unsigned char, unsigned char*, unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::SCSI_ReportSupportedWriteBufferModes(const std::string&, unsigned char&)
{
    return false;
}

bool StorageApiKivo::SCSI_WriteBuffer(const std::string&, const unsigned char*, unsigned long long, unsigned char,
                                      unsigned char, bool, HeartbeatInterface&)
{
    return false;
}

bool StorageApiKivo::SCSI_ReadBuffer(const std::string&, unsigned char, unsigned char*, unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::ATA_IdentifyDevice(const std::string&, unsigned char*, unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::ATA_ReadLogExt(const std::string&, unsigned char, unsigned short, unsigned char*,
                                    unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::ATA_SMARTReadLog(const std::string&, unsigned char, unsigned char, unsigned char*,
                                      unsigned long long& size)
{
    size = 0;
    return false;
}

bool StorageApiKivo::ATA_DownloadMicrocode(const std::string&, const unsigned char*, unsigned long long,
                                           unsigned char, bool, HeartbeatInterface&)
{
    return false;
}

bool StorageApiKivo::ATA_DeviceReset(const std::string&)
{
    return false;
}

} // namespace hal
