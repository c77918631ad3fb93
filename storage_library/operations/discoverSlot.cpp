/*
 * Publishes one Slot under the server for each SMBIOS System Slot record (structure type 9). The
 * designation string at offset 04h names the slot. Current usage at 07h decides in-use, and the
 * numeric fields come from offsets 05h, 09h, 0Dh, 0Fh and 10h.
 */
#include "storage_library/operations/discoverSlot.h"

#include "storage_library/operations/serverSMBIOSInfoPublisher.h"
#include "storage_library/schema/slot.h"

#include <optional>

namespace Operations {

namespace {

constexpr uint8_t kTypeSystemSlot = 9;
// The SMBIOS current-usage value for a slot in use.
constexpr uint8_t kUsageInUse = 4;

// A numeric field of the slot record; a record too short to hold it (an
// older SMBIOS version) publishes nothing for it.
template <class Value>
void publishField(Core::Device& slot, const char* name, const std::optional<Value>& value)
{
    if (value) {
        slot.setAttribute(Core::AttributePair(name, Core::AttributeValue(*value)));
    }
}

} // namespace

DiscoverSlot::DiscoverSlot() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

Core::OperationReturn DiscoverSlot::visit(Schema::Server& server)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    const ServerSMBIOSInfoPublisher publisher;
    std::optional<std::size_t> cursor;
    // Loops until findStructure yields no record, passing cursor on each call.
    while (const std::optional<SmbiosStructure> record = publisher.findStructure(kTypeSystemSlot, cursor)) {
        const std::string designation = publisher.stringField(*record, 0x04);
        Common::shared_ptr<Schema::Slot> slot(new Schema::Slot(designation));
        slot->setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_SLOT_DESIGNATION, designation));
        // In-use is always published. A missing usage byte compares unequal to kUsageInUse and
        // gives false.
        slot->setAttribute(Core::AttributePair(ATTR_NAME_SLOT_IN_USE, publisher.byteField(*record, 0x07) == kUsageInUse
                                                                          ? ATTR_VALUE_SLOT_IN_USE_TRUE
                                                                          : ATTR_VALUE_SLOT_IN_USE_FALSE));
        // Each optional field is published only when the record is long enough to hold it.
        publishField(*slot, ATTR_NAME_SLOT_TYPE, publisher.byteField(*record, 0x05));
        publishField(*slot, ATTR_NAME_SLOT_ID, publisher.wordField(*record, 0x09));
        publishField(*slot, ATTR_NAME_SLOT_BUS, publisher.byteField(*record, 0x0F));
        publishField(*slot, ATTR_NAME_SLOT_DEVICE_FUNCTION, publisher.byteField(*record, 0x10));
        publishField(*slot, ATTR_NAME_SLOT_SEGMENT_NUMBER, publisher.wordField(*record, 0x0D));
        // Each slot is published under the visited server.
        publishDevice(server, slot);
    }
    return result;
}

} // namespace Operations
