// The NVMe branch of the physical drive flash: firmware image download in
// chunks, then a Firmware Commit that places or activates the image in a
// slot, natively or through the operating system's firmware requests.
#include "storage_library/operations/writeFlashPhysicalDrive.h"
#include "storage_library/operations/bufferArguments.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/commands/nvmeCommand.h"
#include "storage_library/commands/nvmeDevice.h"
#include "storage_library/commands/nvmeFirmwareMiniport.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/nameTables.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <cstddef>
#include <cstdint>

namespace Operations {

namespace {

// The values of the commit actions, in the order of the library's name table.
constexpr size_t ACTION_COUNT = static_cast<size_t>(Core::nvmeFirmwareCommitActionCount);
// Index i pairs with name i of Core::nvmeFirmwareCommitActionNames, and every name-to-value
// translation goes through that pairing, so the two tables must keep the same order; for example,
// value 512 sits at index 5 and so takes the sixth name.
const int COMMIT_ACTION_VALUES[ACTION_COUNT] = {0, 1, 2, 3, 256, 512};

constexpr int ACTIVATE_WITHOUT_RESET = 3;
constexpr int WINDOWS_ACTIVATE = 256;
constexpr int WINDOWS_REPLACE_ACTIVATE = 512;
// Chunk sizes in bytes per download command, chosen by path. They are passed divided by 4 at the
// download, so 0x1000 becomes 1024 four-byte units.
constexpr uint32_t NATIVE_CHUNK = 0x1000;
constexpr uint32_t WINDOWS_CHUNK = 0x20000;

// The index of the action in the name table; the table's size when unknown.
size_t actionIndex(const std::string& name)
{
    // A linear search that returns ACTION_COUNT for a name not in the table. Callers treat that
    // value as "unknown", as the argument check in flashNvmeDrive does.
    size_t index = 0;
    while (index < ACTION_COUNT && name != Core::nvmeFirmwareCommitActionNames[index]) {
        ++index;
    }
    return index;
}

// Only these actions send a new image before the commit. Actions 2, 3 and 256 go straight to the
// commit and need no buffer arguments.
bool replacesImage(int action)
{
    return action == 0 || action == 1 || action == WINDOWS_REPLACE_ACTIVATE;
}

bool windowsPath(Core::DevicePtr controller)
{
    // A null controller gives false. Only the WIND10SDK extraction method selects the operating
    // system's firmware requests.
    return controller &&
           controller->attributeEquals(ATTR_NAME_NVME_DATA_EXTRACTION_METHOD,
                                       ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_WIND10SDK);
}

// The first slot a drive takes an image into: 2 when it has more than one
// slot and slot 1 is read-only, else 1. The capability offers it as the
// default, and the firmware-request path writes it when no slot is given.
unsigned firstWritableSlot(const Core::DevicePtr& drive)
{
    // Example: a slot count of "4" with slot 1 read-only gives 2. A count of "1" gives 1 even when
    // slot 1 is read-only, and so does a drive with no count attribute.
    return drive->hasAttribute(ATTR_NAME_NVME_FW_SLOT_COUNT) &&
                   drive->getAttributeString(ATTR_NAME_NVME_FW_SLOT_COUNT) != "1" &&
                   drive->attributeEquals(ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY, ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE)
               ? 2
               : 1;
}

bool activatesWithoutReset(Core::DevicePtr drive)
{
    // Only an explicit FALSE value rules activation without reset out; any other value counts as
    // support.
    return !drive->attributeEquals(ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT,
                                   ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE);
}

} // namespace

std::string WriteFlashPhysicalDrive::nvmeCommitActionName(int value)
{
    // Maps a value back to its name. Value 3 gives the fourth name, while an unknown value such as
    // 7 falls through to the first name.
    for (size_t index = 0; index < ACTION_COUNT; ++index) {
        if (COMMIT_ACTION_VALUES[index] == value) {
            return Core::nvmeFirmwareCommitActionNames[index];
        }
    }
    return Core::nvmeFirmwareCommitActionNames[0];
}

int WriteFlashPhysicalDrive::nvmeCommitActionValue(const std::string& name)
{
    const size_t index = actionIndex(name);
    // An unknown name gives 0, the same as the valid action 0. A check that must reject unknown
    // names therefore also tests actionIndex, as flashNvmeDrive does.
    return index < ACTION_COUNT ? COMMIT_ACTION_VALUES[index] : 0;
}

std::string WriteFlashPhysicalDrive::nvmeResetRequiredFor(uint16_t completionStatus)
{
    // Any other status, including the 0 that flashNvmeDrive uses when no completion was read,
    // gives an empty string, and the failure then stands.
    switch (completionStatus) {
    case 0x10B: return ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_CONVENTIONAL;
    case 0x110: return ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NVM_SUBSYSTEM;
    case 0x111: return ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET;
    default: return std::string();
    }
}

int WriteFlashPhysicalDrive::defaultNvmeCommitAction(Core::DevicePtr drive)
{
    // The default must be one of the actions nvmeCapability offers for the same path: 512 on the
    // firmware-request path and 0 otherwise.
    return windowsPath(findParentController(drive)) ? WINDOWS_REPLACE_ACTIVATE : 0;
}

uint32_t WriteFlashPhysicalDrive::defaultNvmeTransferSize(Core::DevicePtr drive)
{
    return windowsPath(findParentController(drive)) ? WINDOWS_CHUNK : NATIVE_CHUNK;
}

Common::shared_ptr<Core::Capability> WriteFlashPhysicalDrive::nvmeCapability(Core::DevicePtr drive)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    const bool windows = windowsPath(findParentController(drive));
    const int defaultAction = defaultNvmeCommitAction(drive);

    Common::shared_ptr<Core::Capability> actions = flashCapabilityClass(
        ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    for (size_t index = 0; index < ACTION_COUNT; ++index) {
        const int value = COMMIT_ACTION_VALUES[index];
        const bool windowsAction = value == WINDOWS_ACTIVATE || value == WINDOWS_REPLACE_ACTIVATE;
        // Action 3 is dropped when the drive cannot activate without reset. Actions 256 and 512
        // appear only on the firmware-request path and 0 to 3 only off it, so a native drive is
        // offered 0, 1, 2 and perhaps 3.
        if ((value == ACTIVATE_WITHOUT_RESET && !activatesWithoutReset(drive)) || windowsAction != windows) {
            continue;
        }
        const bool isDefault = value == defaultAction;
        Common::shared_ptr<Core::Capability> instance = flashCapabilityInstance(
            Core::AttributeValue(Core::nvmeFirmwareCommitActionNames[index]), isDefault, isDefault);
        // Only image-replacing actions ask for a buffer. The size ranges from 4 to 0xFFFFFFFC, the
        // largest 32-bit multiple of 4, in line with the multiple-of-4 check in flashNvmeDrive.
        if (replacesImage(value)) {
            instance->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_ADDRESS));
            instance->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE, std::to_string(0xFFFFFFFCu), "4"));
        }
        actions->addChild(instance);
    }
    root->addChild(actions);

    Common::shared_ptr<Core::Capability> slots = flashCapabilityClass(
        ATTR_NAME_NVME_FIRMWARE_SLOT, ATTR_VALUE_INSTANCE_TYPE_STRING, ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    const bool counted = drive->hasAttribute(ATTR_NAME_NVME_FW_SLOT_COUNT);
    const std::string count = drive->getAttributeString(ATTR_NAME_NVME_FW_SLOT_COUNT);
    const unsigned first = firstWritableSlot(drive);
    // Example: a count of "4" with slot 1 read-only lists slots 2, 3 and 4, with 2 marked default.
    // A drive with no count lists slot 1 alone.
    const unsigned last = counted ? static_cast<unsigned>(Common::toUnsignedShort(count)) : 1;
    for (unsigned slot = first; slot <= last; ++slot) {
        slots->addChild(flashCapabilityInstance(Core::AttributeValue(std::to_string(slot)), slot == first, false));
    }
    root->addChild(slots);
    return root;
}

Core::OperationReturn WriteFlashPhysicalDrive::flashNvmeDrive(Core::DevicePtr drive)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const Core::DevicePtr controller = findParentController(drive);
    // Without a parent controller the path cannot be chosen, so the operation fails before
    // anything is sent.
    if (!controller) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_FAILURE);
    }
    const bool windows = windowsPath(controller);
    // The operating system's firmware requests go to the drive's own node.
    const auto* node = dynamic_cast<const ConcreteSCSIDevice*>(drive.get());
    // The firmware-request path needs the drive's node name and its address, while the native path
    // needs only the NVMe transport checked below.
    if (windows && (!drive->hasAttribute(ATTR_NAME_DEVICE_NODE_NAME) || node == nullptr)) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }
    NVMEDevice* transport = dynamic_cast<NVMEDevice*>(drive.get());
    if (transport == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }

    // When the caller names no action, the default for this drive's path is used, which always
    // passes the checks that follow.
    const std::string actionName = hasArgument(ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION)
                                       ? getArgumentString(ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION)
                                       : nvmeCommitActionName(defaultNvmeCommitAction(drive));
    const int action = nvmeCommitActionValue(actionName);
    const bool windowsAction = action == WINDOWS_ACTIVATE || action == WINDOWS_REPLACE_ACTIVATE;
    // Applies the same rules as the capability: an unknown name, action 3 on a drive without
    // support, or an action from the other path are refused.
    if (actionIndex(actionName) == ACTION_COUNT || (action == ACTIVATE_WITHOUT_RESET && !activatesWithoutReset(drive)) ||
        windowsAction != windows) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    }
    const bool slotGiven = hasArgument(ATTR_NAME_NVME_FIRMWARE_SLOT);
    // With no slot argument, the firmware-request path writes into the first writable slot (1 or
    // 2), and the native commit is given 0.
    unsigned long long slotNumber = windows ? firstWritableSlot(drive) : 0;
    // The commit's slot field has three bits: a larger slot would name another
    // one, so only a plain number from 0 to 7 is taken.
    if (slotGiven &&
        (!parseWholeDecimal(getArgumentString(ATTR_NAME_NVME_FIRMWARE_SLOT), slotNumber) ||
         slotNumber > NVME_HIGHEST_SLOT)) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_NVME_FIRMWARE_SLOT, result);
        return result;
    }
    // The cast cannot truncate, because the value is at most 7 here.
    const uint8_t slot = static_cast<uint8_t>(slotNumber);

    if (replacesImage(action)) {
        if (!requireBufferArguments(*this, result)) {
            return result;
        }
        CallerBuffer buffer;
        if (!readCallerBuffer(*this, UINT32_MAX, buffer, result)) {
            return result;
        }
        // Image lengths travel in 4-byte units (size / 4), so a 10-byte image would lose its last
        // 2 bytes and is refused instead.
        if (buffer.size % 4 != 0) {
            return Core::OperationReturn(ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        }
        const unsigned char* image = buffer.data;
        const uint32_t size = buffer.size;
        // The chunk comes from the path alone; no transfer-size argument is read in this branch.
        const uint32_t chunk = defaultNvmeTransferSize(drive);
        Common::Trace().printf(Common::TRACE_FLASH, "NVMe Download transfer size = %u B", chunk);
        if (windows) {
            WindowsSDK10NVMEFirmwareDownload download(node->getAddress(), image, size / 4, chunk / 4);
            executeCommandAndPublishStatus(download, *transport, result);
        } else {
            // Example: a 1 MiB image on the native path is 262144 units sent 1024 at a time, so
            // the download takes 256 commands.
            NVMEFirmwareDownload download(image, size / 4, chunk / 4);
            executeCommandAndPublishStatus(download, *transport, result);
        }
        // A failed download ends the operation with the status already published, and no commit is
        // sent.
        if (!result.isSuccess()) {
            return result;
        }
    }

    Common::Trace().printf(Common::TRACE_FLASH, "NVMe Commit action = %u, slot = %u", static_cast<unsigned>(action),
                           static_cast<unsigned>(slot));
    uint16_t completion = 0;
    if (windows) {
        // This commit takes the slot and the timeout only; the chosen action feeds the trace and
        // the reset attribute.
        WindowsSDK10NVMEFirmwareCommit commit(node->getAddress(), slot, NVME_COMMIT_TIMEOUT_SECONDS);
        executeCommandAndPublishStatus(commit, *transport, result);
        // A completion status is read only when the transport itself reported no error. Otherwise
        // it stays 0, which names no reset.
        completion = commit.getLowLevelStatus() == 0 ? commit.getCommandStatus() : 0;
    } else {
        NVMEFirmwareCommit commit(static_cast<uint32_t>(action), slot, NVME_COMMIT_TIMEOUT_SECONDS);
        executeCommandAndPublishStatus(commit, *transport, result);
        completion = commit.getLowLevelStatus() == 0 ? commit.getCommandStatus() : 0;
    }

    if (result.isSuccess()) {
        // On success, actions 1 and 2 report that a reset is needed and action 3 reports none.
        // Actions 0, 256 and 512 add no reset attribute.
        if (action == 1 || action == 2) {
            result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW,
                                                              ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET));
        } else if (action == ACTIVATE_WITHOUT_RESET) {
            result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW,
                                                              ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NONE));
        }
        return result;
    }
    // The drive took the image and names the reset that activates it: the
    // commit succeeded.
    const std::string reset = nvmeResetRequiredFor(completion);
    if (!reset.empty()) {
        // Example: completion 0x110 turns the failure into success, with command status "272" and
        // the NVM subsystem reset value. Any other failure is returned as published.
        result = Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
        result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_NVME_COMMAND_STATUS,
                                                          Core::AttributeValue(std::to_string(completion))));
        result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW, reset));
    }
    return result;
}

} // namespace Operations
