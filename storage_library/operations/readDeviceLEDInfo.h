// Drive identification by LED: the controller's maintenance record (BMIC 17h
// sense, 16h set) with the identify duration and the identify map, one byte
// per drive position, and OPERATION_READ_DEVICE_LED_INFO, which reports on an
// array controller how long the current identification was set to last, how
// long it has run, and which drives identify.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/bmicRecords.h"
#include "storage_library/common/copy_ptr.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/schema/arrayController.h"

#include <cstddef>
#include <string>

// Fields of the maintenance record (little-endian).
namespace MaintenanceRecord {
// Identify duration as last set: blink interval in seconds x 10 + 1.
constexpr std::size_t IDENTIFY_DURATION = 0;
constexpr std::size_t IDENTIFY_ELAPSED = 4;
// The identify map of controllers of at most 128 drives.
constexpr std::size_t DIRECT_MAP = 8;
constexpr std::size_t DIRECT_MAP_LENGTH = 256;
// 16-bit position of the identify map of larger controllers; 0: none.
constexpr std::size_t EXTENDED_MAP_POSITION = 264;
} // namespace MaintenanceRecord

// A physical-drive map of one byte per drive position (non-zero: set),
// kept in a record either directly at OffDirect (controllers of at most 128
// drives) or at the position that the field at OffExt holds. The map has as
// many entries as the controller has drive positions.
template <class RecordPtr, std::size_t OffDirect, std::size_t LenDirect, std::size_t OffExt, std::size_t WidthExt>
class PhysicalDriveByteArrayTemplate2 : public DriveMapTemplateBase<RecordPtr> {
public:
    // Chooses the layout for the controller and loads the map from the first
    // `available` bytes of the reply. An extended position of 0 places no map
    // in the record: the map then stays clear and loaded() is false.
    PhysicalDriveByteArrayTemplate2(BMICDevice& controller, const RecordPtr& reply, std::size_t available)
    {
        selectLayout(controller.getMaxPhysicalDrives());
        this->clear();
        const std::size_t usable = available < reply.byteSize() ? available : reply.byteSize();
        uint64_t position = 0;
        m_loaded = positionIn(reply.bytes(), usable, position) && this->loadFromReply(reply.bytes(), usable);
    }
    ~PhysicalDriveByteArrayTemplate2() override = default;

    void selectLayout(uint16_t maxPhysicalDrives)
    {
        this->m_scalar = 0;
        this->m_length = maxPhysicalDrives;
        if (maxPhysicalDrives <= 128) {
            this->m_offset = OffDirect;
            this->m_offsetWidth = 0;
        } else {
            this->m_offset = OffExt;
            this->m_offsetWidth = WidthExt;
        }
    }

    uint64_t entryCount() const override { return this->m_length; }
    bool loaded() const { return m_loaded; }
    bool isEntrySet(uint64_t position) const { return position < this->m_length && this->bytes()[position] != 0; }
    uint8_t entry(uint64_t position) const { return position < this->m_length ? this->bytes()[position] : 0; }
    void setEntry(uint64_t position, uint8_t value)
    {
        if (position < this->m_length) {
            this->mutableBytes()[position] = value;
        }
    }

    // In the extended layout the direct area is zeroed; in the direct layout
    // the map's bytes at a stored extended position are.
    void clearInRecord(RecordPtr& record) const override
    {
        if (this->m_offsetWidth != 0) {
            this->zero(record, OffDirect, LenDirect);
            return;
        }
        uint64_t position = 0;
        if (readLittleEndian(record.bytes(), record.byteSize(), OffExt, WidthExt, position) && position != 0) {
            this->zero(record, position, this->m_length);
        }
    }

    // Writes the map into a record that clearInRecord has prepared: at a
    // stored extended position (and, in the direct layout, also directly),
    // else directly. False, with nothing written, when the map has no place
    // in the record.
    bool storeInRecord(RecordPtr& record) const
    {
        uint64_t extended = 0;
        readLittleEndian(record.bytes(), record.byteSize(), OffExt, WidthExt, extended);
        if (extended == 0 && this->m_offsetWidth != 0) {
            return false;
        }
        const uint64_t primary = extended != 0 ? extended : OffDirect;
        const bool alsoDirect = extended != 0 && this->m_offsetWidth == 0;
        if (!fits(record, primary) || (alsoDirect && !fits(record, OffDirect))) {
            return false;
        }
        copyTo(record, primary);
        if (alsoDirect) {
            copyTo(record, OffDirect);
        }
        return true;
    }

private:
    bool positionIn(const uint8_t* record, std::size_t available, uint64_t& position) const
    {
        position = OffDirect;
        if (this->m_offsetWidth == 0) {
            return true;
        }
        return readLittleEndian(record, available, OffExt, WidthExt, position) && position != 0;
    }
    bool fits(const RecordPtr& record, uint64_t position) const
    {
        return position <= record.byteSize() && record.byteSize() - position >= this->m_length;
    }
    void copyTo(RecordPtr& record, uint64_t position) const
    {
        for (uint64_t i = 0; i < this->m_length; ++i) {
            record.bytes()[position + i] = this->bytes()[i];
        }
    }

    bool m_loaded = false;
};

typedef PhysicalDriveByteArrayTemplate2<Common::copy_ptr<_MAINTENANCE_OPERATION>, MaintenanceRecord::DIRECT_MAP,
                                        MaintenanceRecord::DIRECT_MAP_LENGTH, MaintenanceRecord::EXTENDED_MAP_POSITION, 2>
    IdentifyMap;

namespace Operations {

// Reads the controller's current maintenance record (sense maintenance,
// neither looked up in nor stored in the read cache). On failure the result
// carries the command's failure and the answer is false; else the record
// holds a copy of the reply cut to the bytes the controller returned.
bool senseMaintenanceRecord(BMICDevice& transport, Common::copy_ptr<_MAINTENANCE_OPERATION>& record,
                            Core::OperationReturn& result);

class ReadDeviceLEDInfo : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    ReadDeviceLEDInfo();

    // Publishes into the result only: the duration as set, the elapsed time
    // (when a duration is set), the number of identifying drives and their
    // positions joined by ",".
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_WRITE; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations
