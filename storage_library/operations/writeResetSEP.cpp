/*
 * Resets a SEP with a data-less SCSI WRITE BUFFER in mode 0x0F. The filter decides where the reset
 * is offered: a device needs a parent controller without a running online firmware activation.
 * Behind an array controller, that controller must also pass its status check, and the first array
 * controller at or below it must reach a row of CONTROLLER_FIRMWARE_MINIMUMS. A device typed SEP
 * must in addition be a known product of mode 0xEF.
 */
#include "storage_library/operations/writeResetSEP.h"

#include "storage_library/commands/scsiWriteBuffer.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/filterControllerStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sepFlashProductTables.h"

namespace Operations {

namespace {

constexpr uint32_t ACTIVATE_DEFERRED_MICROCODE = 0x0F;

// A controller whose name (or family) and firmware version reach the row
// lets its SEPs be reset; a row without a minimum takes any version.
struct ControllerFirmwareMinimum {
    const char* attribute;
    const char* value;
    // When false, any firmware version matches the row and minimum is not read.
    bool hasMinimum;
    float minimum;
};

// Rows are tried in order, and the first match allows the reset. For example, a controller
// matching a 1.54 name row whose version leadingDecimal reads as 1.60 matches; one read as 1.50 is
// refused unless a later row fits.
const ControllerFirmwareMinimum CONTROLLER_FIRMWARE_MINIMUMS[] = {
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_TRAVOZ, true, 1.94f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_VINSKALO, true, 1.72f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_KOLMIR_Z, true, 1.94f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_ZUPRO, true, 1.94f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_GLEPO_VARNU, true, 1.94f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_OKTRA, true, 1.94f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_DROBU, true, 1.54f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_BRANUX, true, 1.54f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_QUELTA, true, 1.54f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_VENDRAK, true, 1.54f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PIKMOVA, true, 2.49f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_NOVRETH, true, 1.54f},
    {ATTR_NAME_CONTROLLER_NAME, ATTR_VALUE_CONTROLLER_NAME_PLENZA, true, 1.54f},
    {ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QLM_GUVELK, true, 1.54f},
    {ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KARDOMELT, true, 0.02f},
    {ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VORZAMUNTE, true, 0.01f},
    {ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TROSKEL, false, 0.0f},
    {ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA, false, 0.0f},
    {ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GASTRUVO, false, 0.0f},
};

class WriteResetSEPFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        Core::FilterReturn verdict;
        const Core::DevicePtr parent = findParentController(device);
        // Without a parent controller the reset does not apply.
        if (!parent) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            return verdict;
        }
        const bool behindHba = parent->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_HBA);
        FilterOFAStatus activation(true);
        // When applyFilter returns false, the verdict is returned as that filter left it.
        if (!applyFilter(activation, parent, verdict)) {
            return verdict;
        }
        FilterControllerStatus status;
        // The controller status check is skipped behind a host bus adapter.
        if (!behindHba && !applyFilter(status, parent, verdict)) {
            return verdict;
        }
        // The mode test includes the product's minimum firmware revision, so
        // a SEP below it is refused here too.
        if (device->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SEP) &&
            !(isKnownSEPProduct(device) && isModeEFSEP(device))) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_SEP_CANNOT_BE_RESET);
            return verdict;
        }
        // Behind a host bus adapter no firmware table applies.
        if (behindHba) {
            return verdict;
        }
        // Only the first array controller found at or below the parent is checked; finding none
        // makes the reset not applicable.
        const Core::DeviceList controllers =
            findDevicesByAttribute(parent, Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
        if (controllers.empty()) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        } else if (!WriteResetSEP::controllerFirmwareAllowsSEPReset(*controllers.front())) {
            verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE);
        }
        return verdict;
    }
};

} // namespace

WriteResetSEP::WriteResetSEP() : Core::DeviceOperation(7) {}

std::string WriteResetSEP::nameImpl() const
{
    return OPERATION_WRITE_RESET_SEP;
}

Common::shared_ptr<Core::Filter> WriteResetSEP::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteResetSEPFilter());
}

bool WriteResetSEP::controllerFirmwareAllowsSEPReset(const Core::Device& controller)
{
    // Without a firmware version, name rows are skipped and family rows compare against 0.0. So
    // only family rows without a minimum can match, since every listed minimum is above 0.0.
    const bool hasVersion = controller.hasAttribute(ATTR_NAME_FIRMWARE_VERSION);
    const float version = hasVersion ? leadingDecimal(controller.getAttributeString(ATTR_NAME_FIRMWARE_VERSION)) : 0.0f;
    for (const ControllerFirmwareMinimum& row : CONTROLLER_FIRMWARE_MINIMUMS) {
        const bool byName = std::string(row.attribute) == ATTR_NAME_CONTROLLER_NAME;
        if (byName && !hasVersion) {
            continue;
        }
        if (controller.attributeEquals(row.attribute, row.value) && (!row.hasMinimum || version >= row.minimum)) {
            return true;
        }
    }
    return false;
}

Core::OperationReturn WriteResetSEP::visit(Schema::SEP& sep)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    FlashSESFirmware command(ACTIVATE_DEFERRED_MICROCODE, nullptr, 0, 0, 0);
    // The SEP is driven through its SCSI transport. The command carries no image, length or buffer
    // id, and its outcome is published into result.
    SCSIDevice& transport = sep;
    executeCommandAndPublishStatus(command, transport, result);
    return result;
}

} // namespace Operations
