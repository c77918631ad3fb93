// The port records of the subsystem-information reply (BMIC 66h) and the
// pending connector modes of the controller-parameters reply (64h), turned
// into attributes of one port device. Port discovery and the port
// information read hand both replies in; these publishers send nothing.
#pragma once

#include "storage_library/core/device.h"
#include "storage_library/schema/arrayController.h"

#include <cstdint>
#include <string>

namespace Operations {

// Layout of the subsystem-information reply: room for eight internal and
// eight external port records.
namespace PortRecords {
constexpr std::size_t INTERNAL_COUNT = 492;
constexpr std::size_t EXTERNAL_COUNT = 493;
constexpr std::size_t VALID_LENGTH = 704;
constexpr std::size_t INTERNAL_RECORDS = 708;
constexpr std::size_t EXTERNAL_RECORDS = 964;
constexpr std::size_t RECORD_SIZE = 32;
constexpr unsigned PER_KIND = 8;
constexpr std::size_t MANAGED_CABLES = 1260;
constexpr std::size_t MANAGED_CABLE_SIZE = 40;
// Where record i of its kind lies in the reply.
constexpr std::size_t recordOffset(bool internal, unsigned index)
{
    return (internal ? INTERNAL_RECORDS : EXTERNAL_RECORDS) + RECORD_SIZE * index;
}
} // namespace PortRecords

// Mode, pending mode, support bit map, boot connector and connection number
// of a port from its 32-byte record (bytes beyond the record are not read);
// a controller without mixed mode gets only the fallback connection number.
void publishPortModeAttributes(Core::DevicePtr controller, Core::DevicePtr port, Schema::ReplyBytes record,
                               Schema::ReplyBytes identify, Schema::ReplyBytes parameters,
                               uint8_t fallbackConnection);
void publishPortPhyRateAttributes(Core::DevicePtr port, Schema::ReplyBytes subsystem, bool internal, unsigned index);
void publishManagedCableAttributes(Core::DevicePtr controller, Core::DevicePtr port, Schema::ReplyBytes subsystem,
                                   unsigned externalIndex);
std::string portPhyRateName(uint8_t code);

} // namespace Operations
