// The BMIC, deferred-update and background-activity slots of the
// storage-library adapter. Drive-addressed commands go to the drive's nearest
// controller and name the drive by its device number.
#include "os_common/hal/storageApiKivo.h"

#include "os_common/generic/hexDump.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/threads/commonLock.h"
#include "os_common/threads/taskInterface.h"
#include "platform/windows.h"
#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/operationReturn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace hal {

namespace {

// Builds BMIC commands for controllers and drives, sends them through the adapter's BMIC senders
// while holding the adapter lock, and copies replies into caller buffers. Controller commands go
// to the library device found by id. Drive commands first go through FindDriveRoute, which yields
// the drive's controller parent and its device number as decimal text. Deferred-update writes
// split an image into 32768-byte chunks and send one set command per chunk, beating the heartbeat
// before the first chunk and after each one. Background activity is paused or resumed either by a
// no-transfer BMIC command or by a library operation that also sets hotplug events.
constexpr std::size_t kIdentifyControllerLength = 1024;
// Bytes copied for Identify Physical Drive; the caller's buffer must hold this many, since a
// longer reply is cut to this length.
constexpr std::size_t kIdentifyPhysicalDriveLength = 3072;
// Image bytes per deferred-update chunk; every chunk command carries a record of this size, the
// last chunk included.
constexpr std::size_t kChunkSize = 32768;
// 255 chunks of 32768 bytes cap a deferred-update image at 8355840 bytes.
constexpr unsigned long long kMaxChunks = 255;
constexpr std::size_t kDumpLimit = 64;

unsigned long ThreadId()
{
    return static_cast<unsigned long>(GetCurrentThreadId());
}

std::string Hex(unsigned long long value)
{
    return ToHexString(static_cast<long long>(value), true);
}

// Copies a reply out of a command: at most the bytes the controller returned
// and the caller's buffer holds.
template <class Command>
std::size_t CopyReply(const Command& command, unsigned char* buffer, std::size_t capacity)
{
    // Example: a 1500-byte reply into 1024 bytes of capacity copies 1024; a 200-byte reply copies
    // 200 and leaves the rest of the buffer as it was.
    const std::size_t length = std::min(command.replyLength(), capacity);
    std::memcpy(buffer, command.getBuffer().bytes(), length);
    return length;
}

} // namespace

// True only when id names a library device that has a controller parent and a non-empty
// device-number attribute. controller and number may be written even when this returns false, so
// callers use them only after true.
bool StorageApiKivo::FindDriveRoute(const std::string& id, Core::DevicePtr& controller, std::string& number)
{
    Core::DevicePtr drive = FindLibraryDevice(id);
    if (!drive) {
        return false;
    }
    controller = FindControllerParent(id);
    number = GetLibraryAttributeText(drive, TranslatedName(PhysicalDriveAttrDeviceNumber));
    return controller && !number.empty();
}

bool StorageApiKivo::BMIC_IdentifyController(const std::string& id, unsigned char* buffer)
{
    // The lock is held until return and covers both the device lookup and the send.
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    SenseControllerCommand<IdentifyControllerTrait> command;
    // Identify Controller goes to the device named by id, without FindDriveRoute; a null buffer
    // still sends the command and returns its outcome.
    const bool sent = SendBmicReadCommand(device, &command, "Identify Controller");
    if (sent && buffer != nullptr) {
        // The controller may report a longer reply; the caller holds 1024 bytes.
        CopyReply(command, buffer, kIdentifyControllerLength);
    }
    return sent;
}

bool StorageApiKivo::BMIC_IdentifyPhysicalDrive(const std::string& id, unsigned char* buffer)
{
    CommonLock lock(this);
    Core::DevicePtr controller;
    std::string number;
    if (!FindDriveRoute(id, controller, number)) {
        return false;
    }
    // The device-number text is parsed as decimal and cut to 16 bits for the command.
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, 0> command(static_cast<uint16_t>(StringToInt(number, 10)));
    const bool sent = SendBmicReadCommand(controller, &command, "Identify Physical Drive (disk " + number + ")");
    if (sent && buffer != nullptr) {
        const std::size_t copied = CopyReply(command, buffer, kIdentifyPhysicalDriveLength);
        LogEngineering("\n%s\n", HexDump(buffer, std::min(copied, kDumpLimit)).c_str());
    }
    return sent;
}

bool StorageApiKivo::BMIC_WriteDeferredUpdate(const std::string& id, const unsigned char* image,
                                              unsigned long long size, HeartbeatInterface& heartbeat)
{
    const char* operation = "hal::StorageApiKivo::BMIC_WriteDeferredUpdate";
    // These argument checks run before the lock is taken, so a bad call never waits on it.
    if (image == nullptr) {
        LogEngineering("%lu:%04d:%s:%s %s\n", ThreadId(), __LINE__, __FILE__, operation, "buffer == 0");
        return false;
    }
    if (size == 0) {
        LogEngineering("%lu:%04d:%s:%s %s\n", ThreadId(), __LINE__, __FILE__, operation, "size <= 0");
        return false;
    }
    // Rounded up: 32768 bytes make 1 chunk, 32769 make 2, and 8355840 make 255.
    const unsigned long long chunks = (size + kChunkSize - 1) / kChunkSize;
    if (chunks > kMaxChunks) {
        // Chunk index and count travel in 8 bits each.
        LogEngineering("%lu:%04d:%s:%s %s\n", ThreadId(), __LINE__, __FILE__, operation, "size > 255 chunks");
        return false;
    }
    // One lock spans the route lookup and every chunk, so no other call that takes this lock runs
    // between the chunks of one image.
    CommonLock lock(this);
    Core::DevicePtr controller;
    std::string number;
    if (!FindDriveRoute(id, controller, number)) {
        return false;
    }
    // Of the device number, the low 8 bits go in the target's top byte and the next 8 bits go in
    // the command's second argument.
    const uint16_t drive = static_cast<uint16_t>(StringToInt(number, 10));
    // The size rounded up to a multiple of 512, used only for the size shown in each chunk's log
    // name; 70000 bytes pad to 70144.
    const unsigned long long paddedSize = (size + 511) / 512 * 512;
    unsigned long long offset = 0;
    unsigned long long remaining = size;
    unsigned long long remainingPadded = paddedSize;
    heartbeat.Beat();
    for (unsigned long long index = 1; index <= chunks; ++index) {
        // With 70000 bytes the three chunks carry 32768, 32768 and 4464 image bytes, and log
        // padded sizes 0x8000, 0x8000 and 0x1200.
        const std::size_t length = static_cast<std::size_t>(std::min<unsigned long long>(remaining, kChunkSize));
        const std::size_t padded = static_cast<std::size_t>(std::min<unsigned long long>(remainingPadded, kChunkSize));
        // Every chunk is transferred whole; past the image bytes it is zeros.
        Common::copy_ptr<WriteDeferredUpdateTrait::Record> chunk =
            Common::copy_ptr<WriteDeferredUpdateTrait::Record>::raw(kChunkSize);
        std::memcpy(chunk.bytes(), image + offset, length);
        // Target bytes from high to low: the drive number's low 8 bits, the chunk count, the chunk
        // index, then zero; drive 3, chunk 2 of 3 gives 0x03030200.
        const uint32_t target = (static_cast<uint32_t>(drive & 0xFF) << 24) |
                                (static_cast<uint32_t>(chunks & 0xFF) << 16) | (static_cast<uint32_t>(index & 0xFF) << 8);
        SetControllerCommand<WriteDeferredUpdateTrait> command(target, static_cast<uint8_t>(drive >> 8), chunk);
        const std::string name = "Write Deferred Update (disk " + number + ", chunk " + std::to_string(index) +
                                 " of " + std::to_string(chunks) + ", size 0x" + Hex(padded) + ")";
        // A failed chunk returns false at once; chunks already sent stay sent, and the heartbeat
        // is not beaten again.
        if (!SendBmicCommand(controller, &command, name)) {
            return false;
        }
        offset += length;
        remaining -= length;
        remainingPadded -= std::min<unsigned long long>(remainingPadded, length);
        heartbeat.Beat();
    }
    return true;
}

// On success *buffer receives a new[] array of size bytes, which the caller owns and must free
// with delete[]. After the pointer check, any failure leaves *buffer null and size zero.
bool StorageApiKivo::BMIC_ReadDeferredUpdate(const std::string& id, unsigned char** buffer, unsigned long long& size)
{
    const char* operation = "hal::StorageApiKivo::BMIC_ReadDeferredUpdate";
    if (buffer == nullptr) {
        LogEngineering("%lu:%04d:%s:%s %s\n", ThreadId(), __LINE__, __FILE__, operation, "buffer pointer == 0");
        return false;
    }
    *buffer = nullptr;
    size = 0;
    CommonLock lock(this);
    Core::DevicePtr controller;
    std::string number;
    if (!FindDriveRoute(id, controller, number)) {
        return false;
    }
    SenseControllerCommand<ReadDeferredUpdateTrait> command(static_cast<uint32_t>(StringToInt(number, 10)), 1, 1);
    const bool sent = SendBmicReadCommand(controller, &command, "Read Deferred Update (disk " + number + ")");
    if (sent) {
        // The whole reply buffer is copied whatever its length; no caller capacity bounds it.
        const std::size_t length = command.getBuffer().byteSize();
        unsigned char* copy = new unsigned char[length];
        std::memcpy(copy, command.getBuffer().bytes(), length);
        *buffer = copy;
        size = length;
        LogEngineering("%lu:%04d:%s:%s returning %lu bytes\n", ThreadId(), __LINE__, __FILE__, operation,
                       static_cast<unsigned long>(length));
    }
    return sent;
}

bool StorageApiKivo::BMIC_SetDeferredUpdateStatus(const std::string& id, unsigned int status)
{
    CommonLock lock(this);
    Core::DevicePtr controller;
    std::string number;
    if (!FindDriveRoute(id, controller, number)) {
        return false;
    }
    // Status goes into the record's first 4 bytes low byte first: 0x01020304 is stored as 04 03 02
    // 01.
    Common::copy_ptr<SetDeferredUpdateStatusTrait::Record> data;
    for (std::size_t i = 0; i < 4; ++i) {
        data.bytes()[i] = static_cast<unsigned char>(status >> (8 * i));
    }
    SetPhysicalDriveCommand<SetDeferredUpdateStatusTrait, 0> command(static_cast<uint16_t>(StringToInt(number, 10)),
                                                                     data);
    return SendBmicCommand(controller, &command,
                           "Set Deferred Update Status (disk " + number + ", status 0x" + Hex(status) + ")");
}

// size is in-out. On entry it is the buffer's capacity; after a successful send it is the full
// reply size, which can exceed the bytes copied; on failure it keeps its entry value.
bool StorageApiKivo::BMIC_SenseDeferredUpdateStatus(const std::string& id, unsigned char* buffer,
                                                    unsigned long long& size)
{
    const char* operation = "hal::StorageApiKivo::BMIC_SenseDeferredUpdateStatus";
    if (buffer == nullptr) {
        LogEngineering("%lu:%04d:%s:%s %s\n", ThreadId(), __LINE__, __FILE__, operation, "buffer == 0");
        return false;
    }
    CommonLock lock(this);
    Core::DevicePtr controller;
    std::string number;
    if (!FindDriveRoute(id, controller, number)) {
        return false;
    }
    SensePhysicalDriveCommand<SenseDeferredUpdateStatusTrait, 0> command(
        static_cast<uint16_t>(StringToInt(number, 10)));
    const bool sent = SendBmicReadCommand(controller, &command, "Sense Deferred Update Status (disk " + number + ")");
    if (sent) {
        const std::size_t copied = CopyReply(command, buffer, static_cast<std::size_t>(size));
        size = command.getBuffer().byteSize();
        LogEngineering("\n%s\n", HexDump(buffer, std::min(copied, kDumpLimit)).c_str());
    }
    return sent;
}

// Pause and resume go to the device named by id rather than through a drive's controller, and they
// take the lock inside SendToDevice.
bool StorageApiKivo::BMIC_PauseBackgroundActivity(const std::string& id)
{
    NoTransferControllerCommand<PauseBackgroundActivityTrait> command;
    return SendToDevice(id, command, "Pause Background Activity");
}

bool StorageApiKivo::BMIC_ResumeBackgroundActivity(const std::string& id)
{
    NoTransferControllerCommand<ResumeBackgroundActivityTrait> command;
    return SendToDevice(id, command, "Resume Background Activity");
}

// False when no library device matches id; otherwise returns the result of the write BMIC sender.
bool StorageApiKivo::SendToDevice(const std::string& id, BmicCommand& command, const std::string& name)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    return device && SendBmicCommand(device, &command, name);
}

// Sets both attributes in one library operation: pausing disables background activity and sets
// hotplug events disabled, and resuming reverses both. Fails when the device lacks the operation;
// otherwise returns the library's success.
bool StorageApiKivo::SetBackgroundActivityAndHotplugEvents(const std::string& id, bool pause)
{
    CommonLock lock(this);
    Core::DevicePtr device = FindLibraryDevice(id);
    if (!device) {
        return false;
    }
    std::string spare;
    const std::string uniqueId(UniqueIdOf(device, spare));
    const std::string name =
        uniqueId + (pause ? " Pausing Background Activity and Hotplug Events "
                          : " Resuming Background Activity and Hotplug Events ");
    LogEngineering("\n%lu: Sending%s request to device %s\n", ThreadId(), name.c_str(), uniqueId.c_str());
    Common::shared_ptr<Core::DeviceOperation> operation =
        device->GetOperation(OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE);
    if (!operation) {
        LogEngineering("Device %s does not support %s\n", uniqueId.c_str(), OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE);
        return false;
    }
    operation->addArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_SET,
        Core::AttributePair(ATTR_NAME_BACKGROUND_ACTIVITY_STATE, pause ? ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE
                                                                       : ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE)));
    operation->addArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_SET,
        Core::AttributePair(ATTR_NAME_DISABLE_HOTPLUG_EVENTS,
                            pause ? ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE : ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE)));
    const Core::OperationReturn result = device->Perform(operation);
    // A null level makes this a top-level dump, so the outcome line is always written.
    DumpOperationReturn(result, name, nullptr);
    return result.isSuccess();
}

bool StorageApiKivo::PauseBackgroundActivityAndHotplugEvents(const std::string& id)
{
    return SetBackgroundActivityAndHotplugEvents(id, true);
}

bool StorageApiKivo::ResumeBackgroundActivityAndHotplugEvents(const std::string& id)
{
    return SetBackgroundActivityAndHotplugEvents(id, false);
}

} // namespace hal
