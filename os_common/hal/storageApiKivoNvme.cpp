// The NVMe command slot of the storage-library adapter: an admin command
// sent through the drive's own NVMe transport.
#include "os_common/hal/storageApiKivo.h"

#include "os_common/generic/hexDump.h"
#include "os_common/threads/commonLock.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/core/device.h"

#include <algorithm>
#include <cstring>

namespace hal {

// Reads the NVMe firmware slot log page from the device named by id into the caller's buffer. size
// is in-out: on entry it is the buffer's capacity; on return it is the bytes copied, at most the
// page's DATA_LENGTH, and zero on any failure. The library device must itself be an NVMEDevice.
// Any other device, a null buffer or a failed command returns false. Only the first 64 copied
// bytes are logged.
bool StorageApiKivo::NVME_GetFirmwareSlotLog(const std::string& id, unsigned char* buffer, unsigned long long& size)
{
    CommonLock lock(this);
    const unsigned long long capacity = size;
    size = 0;
    Core::DevicePtr device = FindLibraryDevice(id);
    NVMEDevice* transport = device ? dynamic_cast<NVMEDevice*>(device.get()) : nullptr;
    if (buffer == nullptr || transport == nullptr) {
        return false;
    }
    NVMEGetLogPage log(NVMEGetLogPage::FIRMWARE_SLOT);
    LogEngineering("Sending NVMe Get Log Page 0x3 (firmware slot information) to device %s\n", id.c_str());
    if (!log.execute(*transport)) {
        LogEngineering("NVMe Get Log Page 0x3 failed, status 0x%x\n", static_cast<unsigned>(log.getCommandStatus()));
        return false;
    }
    size = std::min<unsigned long long>(capacity, NVMEGetLogPage::DATA_LENGTH);
    std::memcpy(buffer, log.getLogPage(), static_cast<std::size_t>(size));
    LogEngineering("\n%s\n", HexDump(buffer, std::min<unsigned long long>(size, 64)).c_str());
    return true;
}

} // namespace hal
