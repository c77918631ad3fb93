/*
 * Reads an array controller's sensor table through its BMIC transport and splits the reply into
 * fixed-size records. readSensorTable parses and bounds-checks the reply. It is public, so a reply
 * received by other means goes through the same checks.
 */
#include "storage_library/operations/sensorData.h"

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/boxSensing.h"
#include "storage_library/schema/arrayControllerFunctions.h"

#include <algorithm>
#include <cstring>

SensorData::SensorData(Core::DevicePtr controller)
{
    controller_ = dynamic_cast<Schema::ArrayController*>(controller.get());
    auto* transport = dynamic_cast<BMICDevice*>(controller.get());
    // When the device is an array controller but has no BMIC transport, controller_ stays set
    // while the table stays empty.
    if (controller_ == nullptr || transport == nullptr) return;
    SenseSensorInfoTemps command(1);
    // A failure is not reported: the table stays empty.
    if (!command.execute(*transport)) return;
    readSensorTable(Operations::ReceivedReply(command));
}

void SensorData::readSensorTable(Schema::ReplyBytes reply)
{
    sensors_.clear();
    count_ = 0;
    // A reply shorter than 4 bytes carries no count and leaves the table empty.
    if (reply.size() < 4) return;
    const uint32_t reported = Schema::replyWord32(reply, 0);
    // A reported count above 32 discards the whole table rather than trusting part of it.
    if (reported > MAX_SENSORS) return;
    // Only entries that arrived whole are kept.
    const std::size_t received =
        reply.size() > FIRST_ENTRY ? (std::min(reply.size(), REPLY_SIZE) - FIRST_ENTRY) / SensorInfo::SIZE : 0;
    count_ = static_cast<uint32_t>(std::min<std::size_t>(reported, received));
    for (uint32_t i = 0; i < count_; ++i) {
        auto record = std::make_unique<SensorInfo>();
        std::memcpy(record->bytes.data(), reply.data() + FIRST_ENTRY + SensorInfo::SIZE * i, SensorInfo::SIZE);
        sensors_.push_back(std::move(record));
    }
}

const SensorData::SensorInfo* SensorData::getSensorInfo(uint32_t index) const
{
    return index < sensors_.size() ? sensors_[index].get() : nullptr;
}
