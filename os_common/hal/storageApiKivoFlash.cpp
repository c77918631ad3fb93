// The controller and SEP flash and boot-strap slots of the storage-library
// adapter. The controller flash performs the library's controller firmware
// flash on the controller with the image's address and size; the
// boot-strap slots read and write the controller's 2048-byte boot-strap
// area with the I2C diagnostic CDB. The SEP flash performs the library's SEP
// firmware flash, which the SEP's controller offers, on the SEP itself with
// the image's address and size.
#include "os_common/hal/storageApiKivo.h"

#include "os_common/hal/command/scsiCdbBuilders.h"
#include "os_common/hal/command/scsiRequestSupport.h"
#include "os_common/threads/commonLock.h"
#include "platform/windows.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/operationReturn.h"

#include <cstdint>
#include <string>

namespace hal {

namespace {

constexpr uint8_t kBootStrapRead = 0x26;
constexpr uint8_t kBootStrapWrite = 0x27;
constexpr uint32_t kBootStrapCdbLength = 16;
constexpr uint32_t kBootStrapWriteTimeoutSeconds = 30;

unsigned long CurrentThread()
{
    return static_cast<unsigned long>(GetCurrentThreadId());
}

// The builders check 16-bit values; a wider one is handed on as a value the
// check refuses, so that it cannot pass by wrapping.
uint16_t BootStrapSize(unsigned long long size)
{
    return size > 0xFFFF ? 0 : static_cast<uint16_t>(size);
}

uint16_t BootStrapOffset(unsigned long long offset)
{
    return offset > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(offset);
}

// The library device a slot works on and the slot's request name: the
// device's unique id followed by the slot's text. No device: nothing found.
struct SlotTarget {
    Core::DevicePtr device;
    std::string uniqueId;
    std::string name;
};

SlotTarget FindSlotTarget(StorageApiKivo& adapter, const std::string& id, const char* text)
{
    SlotTarget target;
    target.device = adapter.FindLibraryDevice(id);
    if (target.device) {
        target.uniqueId = StorageApiKivo::GetLibraryAttributeText(target.device, StorageApiKivo::UniqueIdName());
        target.name = target.uniqueId + text;
    }
    return target;
}

void AddTextArgument(Core::DeviceOperation& operation, const char* name, const std::string& value)
{
    operation.addArgument(Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_SET,
                                                          Core::AttributePair(name, value)));
}

} // namespace

bool StorageApiKivo::FlashController(const std::string& id, const unsigned char* image, unsigned long long size)
{
    CommonLock lock(this);
    const SlotTarget target = FindSlotTarget(*this, id, " Vela Array Flash");
    if (!target.device) {
        return false;
    }
    LogEngineering("\n%lu: Sending request to device %s\n", CurrentThread(), target.uniqueId.c_str());
    Common::shared_ptr<Core::DeviceOperation> operation =
        target.device->GetOperation(OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE);
    if (!operation) {
        LogEngineering("Device %s does not support %s\n", target.uniqueId.c_str(),
                       OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE);
        return false;
    }
    AddTextArgument(*operation, ATTR_NAME_BUFFER_ADDRESS,
                    Common::toString(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image))));
    AddTextArgument(*operation, ATTR_NAME_BUFFER_SIZE, Common::toString(size));
    const Core::OperationReturn result = target.device->Perform(operation);
    int level = 0;
    DumpOperationReturn(result, target.name, &level);
    return result.isSuccess();
}

bool StorageApiKivo::ReadBootStrap(const std::string& id, unsigned char* buffer, unsigned long long size)
{
    CommonLock lock(this);
    const SlotTarget target = FindSlotTarget(*this, id, " Vela Array Read Boot Strap ");
    if (!target.device) {
        return false;
    }
    LogEngineering("\n%lu: Sending%srequest to device %s\n", CurrentThread(), target.name.c_str(),
                   target.uniqueId.c_str());
    ReadI2CDevice builder(kBootStrapRead);
    builder.BuildCdb(BootStrapSize(size));
    SCSIRequestSupport support(&builder, SCSI_DIRECTION_IN, buffer, size);
    DirectScsiRequest request{support, {}, {}};
    support.FillRequest(request.record, request.sense, sizeof(request.sense));
    return SendScsiRequest(target.device, request, target.name, 0, nullptr);
}

bool StorageApiKivo::WriteBootStrap(const std::string& id, const unsigned char* data, unsigned long long size,
                                    unsigned long long offset)
{
    CommonLock lock(this);
    const SlotTarget target = FindSlotTarget(*this, id, " Vela Array Write Boot Strap ");
    if (!target.device) {
        return false;
    }
    LogEngineering("\n%lu: Sending%srequest to device %s\n", CurrentThread(), target.name.c_str(),
                   target.uniqueId.c_str());
    WriteI2CDevice builder(kBootStrapWrite);
    builder.BuildCdb(BootStrapOffset(offset), BootStrapSize(size));
    // The command only reads the caller's bytes.
    ScsiDataCommand<SCSI_DIRECTION_OUT> command(&builder, const_cast<unsigned char*>(data), size);
    command.setTimeout(kBootStrapWriteTimeoutSeconds);
    return SendScsiCommand(target.device, &command, Texts().writeScsiCommand, target.name, builder.GetCdb(),
                           kBootStrapCdbLength);
}

bool StorageApiKivo::FlashSEP(const std::string& id, const unsigned char* image, unsigned long long size)
{
    CommonLock lock(this);
    const SlotTarget target = FindSlotTarget(*this, id, " SEP Flash");
    if (!target.device) {
        return false;
    }
    const Core::DevicePtr parent = FindControllerParent(id);
    if (!parent) {
        return false;
    }
    const std::string parentId = GetLibraryAttributeText(parent, UniqueIdName());
    LogEngineering("\n%lu: Sending%s request to device %s via %s\n", CurrentThread(), target.name.c_str(),
                   target.uniqueId.c_str(), parentId.c_str());
    // The operation comes from the controller parent, which offers it, and
    // is performed on the SEP itself: one SEP, serially, without a restart.
    Common::shared_ptr<Core::DeviceOperation> operation = parent->GetOperation(OPERATION_WRITE_FLASH_SEP_FIRMWARE);
    if (!operation) {
        LogEngineering("Device %s does not support %s\n", parentId.c_str(), OPERATION_WRITE_FLASH_SEP_FIRMWARE);
        return false;
    }
    AddTextArgument(*operation, ATTR_NAME_BUFFER_ADDRESS,
                    Common::toString(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image))));
    AddTextArgument(*operation, ATTR_NAME_BUFFER_SIZE, Common::toString(size));
    AddTextArgument(*operation, ATTR_NAME_UNIQUE_ID, target.uniqueId);
    AddTextArgument(*operation, ATTR_NAME_FLASH_TYPE, ATTR_VALUE_FLASH_TYPE_SERIAL);
    AddTextArgument(*operation, ATTR_NAME_RESET_SEP, ATTR_VALUE_RESET_SEP_FALSE);
    const Core::OperationReturn result = target.device->Perform(operation);
    int level = 0;
    DumpOperationReturn(result, target.name, &level);
    return result.isSuccess();
}

} // namespace hal
