/*
 * Reports which drive positions on an array controller are identifying, and for how long. A fresh
 * maintenance record is sensed, its identify map is read through IdentifyMap, and the duration
 * fields are taken from fixed little-endian offsets. The set positions are joined into one list.
 * Availability is left to FilterOFAStatus.
 */
#include "storage_library/operations/readDeviceLEDInfo.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"

namespace Operations {

namespace {

class ReadDeviceLEDInfoFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        // Availability is whatever FilterOFAStatus, built with false, answers for the device.
        FilterOFAStatus activation(false);
        return activation.filter(device);
    }
};

// Reads the 4-byte little-endian field at the offset within the record's recorded byte size.
uint32_t recordField(const Common::copy_ptr<_MAINTENANCE_OPERATION>& record, std::size_t offset)
{
    uint64_t value = 0;
    readLittleEndian(record.bytes(), record.byteSize(), offset, 4, value);
    return static_cast<uint32_t>(value);
}

} // namespace

bool senseMaintenanceRecord(BMICDevice& transport, Common::copy_ptr<_MAINTENANCE_OPERATION>& record,
                            Core::OperationReturn& result)
{
    // The read cache is bypassed in both directions, so each call asks the controller and leaves
    // no stale record behind.
    SenseControllerCommand<SenseMaintenanceTrait> command(0, 0, Common::copy_ptr<_MAINTENANCE_OPERATION>(), 0);
    command.setBypassReadCache(true);
    command.setNoCacheStore(true);
    executeCommandAndPublishStatus(static_cast<BmicCommand&>(command), transport, result);
    if (!result.isSuccess()) {
        return false;
    }
    // The copy is cut to the reply length so that later reads, the identify map included, see only
    // the bytes the controller returned.
    record = command.getBuffer();
    record.setByteSize(command.replyLength());
    return true;
}

ReadDeviceLEDInfo::ReadDeviceLEDInfo() : Core::DeviceOperation(7) {}

std::string ReadDeviceLEDInfo::nameImpl() const
{
    return OPERATION_READ_DEVICE_LED_INFO;
}

Common::shared_ptr<Core::Filter> ReadDeviceLEDInfo::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadDeviceLEDInfoFilter());
}

Core::OperationReturn ReadDeviceLEDInfo::visit(Schema::ArrayController& controller)
{
    // The result starts as success, and senseMaintenanceRecord then tests it after the command has
    // published its status.
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    BMICDevice& transport = controller;
    Common::copy_ptr<_MAINTENANCE_OPERATION> record;
    if (!senseMaintenanceRecord(transport, record, result)) {
        return result;
    }
    // The map's layout (direct or at the extended position) follows the controller's maximum drive
    // count.
    const IdentifyMap map(transport, record, record.byteSize());
    std::string positions;
    unsigned int count = 0;
    // Set positions are joined by commas in ascending order; for example, positions 0 and 5 set
    // give "0,5" and a count of 2.
    for (uint64_t position = 0; position < map.entryCount(); ++position) {
        if (!map.isEntrySet(position)) {
            continue;
        }
        positions += (count == 0 ? "" : ",") + Common::toString(static_cast<unsigned long long>(position));
        ++count;
    }
    const uint32_t duration = recordField(record, MaintenanceRecord::IDENTIFY_DURATION);
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_IDENTIFY_ORIGINAL_DURATION, Common::toString(duration)));
    // The elapsed time is published only when a duration has been set.
    if (duration != 0) {
        result.setAttributeIfNotEmpty(Core::AttributePair(
            ATTR_NAME_IDENTIFY_ELAPSED_DURATION, Common::toString(recordField(record, MaintenanceRecord::IDENTIFY_ELAPSED))));
    }
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_NUM_DEVICES_IDENTIFYING, Common::toString(count)));
    result.setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS, positions));
    return result;
}

} // namespace Operations
