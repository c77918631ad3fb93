// The temperature-sensor table of an array controller, read once with the
// BMIC sense-sensor-info command (78h) and kept as one record per sensor in
// reply order. A failing command leaves the table empty: its zero-filled
// buffer is never read. The object lives within one discovery visit and
// publishes nothing itself.
#pragma once

#include "storage_library/core/attributeSource.h"
#include "storage_library/core/device.h"
#include "storage_library/schema/arrayController.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SensorData : public Core::AttributePublisher {
public:
    // One sensor entry as the controller reported it (little-endian fields).
    struct SensorInfo {
        static constexpr std::size_t SIZE = 47;
        std::array<unsigned char, SIZE> bytes{};

        uint32_t currentValue() const { return word32(4); }
        uint8_t location() const { return bytes[10]; }
        // Non-zero when the reading may stand for the controller's own
        // temperatures.
        uint16_t validity() const { return static_cast<uint16_t>(bytes[13] | (bytes[14] << 8)); }
        uint32_t maxValueSincePowerOn() const { return word32(15); }

    private:
        uint32_t word32(std::size_t at) const
        {
            return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
                   (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
        }
    };

    // Reply layout: entry count at 0, entries of SensorInfo::SIZE bytes from
    // byte 12, at most MAX_SENSORS of them.
    static constexpr std::size_t REPLY_SIZE = 1516;
    static constexpr std::size_t FIRST_ENTRY = 12;
    static constexpr uint32_t MAX_SENSORS = 32;

    // Reads the table of the device when it is an array controller; any
    // other device gives an empty table and no command.
    explicit SensorData(Core::DevicePtr controller);
    SensorData(const SensorData&) = delete;
    SensorData& operator=(const SensorData&) = delete;

    // Fills the table from a received reply (what the constructor does with
    // the command's answer).
    void readSensorTable(Schema::ReplyBytes reply);

    // The record of the index, or null when there is none.
    const SensorInfo* getSensorInfo(uint32_t index) const;
    uint32_t sensorCount() const { return count_; }
    // The controller read, not owned; null for another device.
    Schema::ArrayController* controller() const { return controller_; }

private:
    Schema::ArrayController* controller_ = nullptr;
    uint32_t count_ = 0;
    std::vector<std::unique_ptr<SensorInfo>> sensors_;
};
