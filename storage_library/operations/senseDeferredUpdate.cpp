/*
 * Decides whether the deferred-update operations are available for a drive, and senses a drive's
 * deferred-update status record. The verdict resolves the drive's array controller first. It then
 * checks, in order, the controller's status, its online firmware activation, and its
 * deferred-update version against the drive's protocol. The first failure decides the reason.
 * visit validates the caller's buffer size and address before it sends anything. After a
 * successful command it copies the reply into the caller's memory.
 */
#include "storage_library/operations/senseDeferredUpdate.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/bufferArguments.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/publishArgumentStatus.h"
#include "storage_library/operations/writeFlashPhysicalDrive.h"

#include <cstring>

namespace Operations {

namespace {

class SenseDeferredUpdateFilter : public Core::Filter {
private:
    // Passing false means an activation still in its initiate-pending state does not make sensing
    // unavailable.
    Core::FilterReturn filterImpl(Core::DevicePtr device) override { return deferredUpdateVerdict(device, false); }
};

} // namespace

Core::DevicePtr deferredUpdateArrayController(Core::DevicePtr drive)
{
    Core::DevicePtr controller = findParentController(drive);
    if (!controller) {
        return controller;
    }
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    return finder.findFirst(Core::DeviceFinder::DIRECTION_DOWN);
}

Core::FilterReturn deferredUpdateVerdict(Core::DevicePtr drive, bool pendingBlocks)
{
    Core::FilterReturn verdict;
    // A null drive skips the search, and both a null drive and a missing controller give the
    // DDFF-version reason.
    Core::DevicePtr controller = drive ? deferredUpdateArrayController(drive) : Core::DevicePtr();
    if (!controller) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE);
        return verdict;
    }
    FilterControllerStatus status;
    verdict = status.filter(controller);
    // The activation check runs only when the status check passed, so a failing status reason is
    // never replaced.
    if (verdict.isAvailable()) {
        FilterOFAStatus activation(pendingBlocks);
        verdict = activation.filter(controller);
    }
    if (!verdict.isAvailable()) {
        return verdict;
    }
    if (!controller->hasAttribute(ATTR_NAME_DDFF_VERSION)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE);
        return verdict;
    }
    const bool sas = drive->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SAS);
    const bool sata = drive->attributeEquals(ATTR_NAME_PROTOCOL, ATTR_VALUE_PROTOCOL_SATA);
    const std::string version = controller->getAttributeString(ATTR_NAME_DDFF_VERSION);
    // A SAS-only version admits only SAS drives, and the SAS-and-SATA version admits either
    // protocol; any other version string admits every drive. Example: a SATA drive under a
    // SAS-only controller is refused as not supported by DDFF.
    if ((version == ATTR_VALUE_DDFF_VERSION_SAS_ONLY && !sas) ||
        (version == ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA && !sas && !sata)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF);
    }
    return verdict;
}

SenseDeferredUpdate::SenseDeferredUpdate() : Core::DeviceOperation(7) {}

std::string SenseDeferredUpdate::nameImpl() const
{
    return OPERATION_SENSE_DEFERRED_UPDATE_STATUS;
}

Common::shared_ptr<Core::Filter> SenseDeferredUpdate::pFilterImpl() const
{
    // A new filter object is built on each call.
    return Common::shared_ptr<Core::Filter>(new SenseDeferredUpdateFilter());
}

Common::shared_ptr<Core::Capability> SenseDeferredUpdate::capabilityImpl(Core::DevicePtr)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    root->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_ADDRESS));
    root->addChild(bufferArgumentCapability(ATTR_NAME_BUFFER_SIZE));
    return root;
}

Core::OperationReturn SenseDeferredUpdate::visit(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result;
    if (!publishMissingArguments(*this, {ATTR_NAME_BUFFER_ADDRESS, ATTR_NAME_BUFFER_SIZE}, result)) {
        return result;
    }
    unsigned short number = 0;
    Common::fromString(drive.getAttributeString(ATTR_NAME_DEVICE_NUMBER), number);
    // The record has one size; the address must be a whole number.
    unsigned long long size = 0;
    unsigned long long address = 0;
    // The size is read with the record size as its limit and must then equal it exactly. For
    // example, 100 is refused as invalid and nothing is sent.
    if (!readBufferNumber(*this, ATTR_NAME_BUFFER_SIZE, STATUS_RECORD_SIZE, size, result)) {
        return result;
    }
    if (size != STATUS_RECORD_SIZE) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_BUFFER_SIZE, result);
        return result;
    }
    // The address is limited to UINTPTR_MAX so it can be turned into a pointer further down.
    if (!readBufferNumber(*this, ATTR_NAME_BUFFER_ADDRESS, UINTPTR_MAX, address, result)) {
        return result;
    }
    SensePhysicalDriveCommand<SenseDeferredUpdateStatusTrait, 0> command(number, STATUS_RECORD_SIZE);
    BMICDevice& transport = drive;
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    // The caller's memory is touched only after a successful command. It is zeroed first and the
    // copy is capped at 156 bytes. Example: a 100-byte reply fills bytes 0 to 99 and leaves bytes
    // 100 to 155 zero.
    if (result.isSuccess()) {
        // Precondition: the address must point to at least 156 writable bytes owned by the caller;
        // nothing here can check that.
        unsigned char* caller = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(address));
        std::memset(caller, 0, STATUS_RECORD_SIZE);
        std::memcpy(caller, command.getBuffer().bytes(), std::min<std::size_t>(command.replyLength(), STATUS_RECORD_SIZE));
    }
    return result;
}

} // namespace Operations
