// Drive maps: one bit per drive (bit n is bit n mod 8 of byte n / 8), as the
// controller's records carry them. A map knows where its bits live in one
// record type, sizes itself from the controller's limits, copies its bits
// out of a reply and clears its places in a record before a new map is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/common/copy_ptr.h"

class DriveMap {
public:
    // A map of `length` clear bytes whose bits live at `offset` of a record,
    // or, with a non-zero offset width, at the position that the unsigned
    // little-endian field of that width at `offset` holds.
    explicit DriveMap(uint64_t length = 0, uint64_t offset = 0, uint8_t scalar = 0, uint8_t offsetWidth = 0);
    DriveMap(const DriveMap& other);
    DriveMap& operator=(const DriveMap& other);
    virtual ~DriveMap();
    // Number of entries; for a bitmap, length x 8.
    virtual uint64_t entryCount() const;

    // Replaces the bytes with `length` zero bytes.
    void clear();
    // Copies the map out of the first `available` bytes of a reply. A map (or
    // its position field) that does not lie wholly inside them is absent:
    // the map stays clear and the answer is false.
    bool loadFromReply(const uint8_t* record, std::size_t available);
    template <class RecordPtr>
    bool loadFromReply(const RecordPtr& reply)
    {
        return loadFromReply(reply.bytes(), reply.byteSize());
    }

    uint64_t countSet() const;
    // The lowest set bit at or above `from`, or -1 when there is none.
    int64_t firstSet(uint64_t from = 0) const;
    bool isSet(uint64_t bit) const;
    // Bits at or beyond length x 8 are not set.
    void set(uint64_t bit);

    // Byte by byte over the shorter of the two lengths.
    void unite(const DriveMap& other);
    void intersect(const DriveMap& other);
    // Clears the bits set in the other map.
    void subtract(const DriveMap& other);
    // Every bit of the map's own length inverted.
    void complement();

    const uint8_t* bytes() const { return m_heap ? m_heap.get() : m_inline; }
    uint64_t length() const { return m_length; }
    uint64_t offset() const { return m_offset; }
    uint8_t offsetWidth() const { return m_offsetWidth; }

protected:
    uint8_t* mutableBytes() { return m_heap ? m_heap.get() : m_inline; }

    uint64_t m_offset;
    uint64_t m_length;
    uint8_t m_scalar;
    uint8_t m_offsetWidth;

private:
    // Zero-filled storage of `size` bytes.
    void allocate(uint64_t size);

    // Maps are made, cleared and copied often and are mostly a few bytes
    // long: those up to kInlineBytes live in the map itself, longer ones on
    // the heap.
    static constexpr uint64_t kInlineBytes = 64;
    uint64_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_heap;
    uint8_t m_inline[kInlineBytes] = {};
};

// Logical drives of one controller: 4 bytes up to 32 drives, else
// (maximum + 7) / 8 bytes.
class LogicalDriveMap : public DriveMap {
public:
    LogicalDriveMap();
    explicit LogicalDriveMap(BMICDevice& controller);
    LogicalDriveMap& operator=(const DriveMap& other);
    ~LogicalDriveMap() override;
    static uint64_t lengthFor(uint16_t maxLogicalDrives);
};

// Physical drives of one controller: 16 bytes up to 128 drives, else
// (maximum + 7) / 8 bytes.
class PhysicalDriveMap : public DriveMap {
public:
    PhysicalDriveMap();
    explicit PhysicalDriveMap(BMICDevice& controller);
    PhysicalDriveMap(const DriveMap& other);
    ~PhysicalDriveMap() override;
    static uint64_t lengthFor(uint16_t maxPhysicalDrives);
};

// Base of the maps tied to a place in one record type.
template <class RecordPtr>
class DriveMapTemplateBase : public DriveMap {
public:
    using DriveMap::DriveMap;
    ~DriveMapTemplateBase() override = default;
    // Zeroes the map's places in a record that goes back to the controller.
    virtual void clearInRecord(RecordPtr& record) const = 0;

protected:
    static void zero(RecordPtr& record, uint64_t position, uint64_t count)
    {
        const uint64_t size = record.byteSize();
        if (position >= size) {
            return;
        }
        const uint64_t end = position + count < size ? position + count : size;
        for (uint64_t i = position; i < end; ++i) {
            record.bytes()[i] = 0;
        }
    }
};

// A physical-drive map kept in a record in three forms: 4 bytes at Off32 (32
// drives), 16 bytes at Off128 (128 drives) and an extended map whose 16-bit
// position is stored at OffExt. The 32-drive form is never read.
template <class RecordPtr, std::size_t Off32, std::size_t Len32, std::size_t Off128, std::size_t Len128,
          std::size_t OffExt, std::size_t WidthExt>
class PhysicalDriveDriveMapTemplate3 : public DriveMapTemplateBase<RecordPtr> {
public:
    // Chooses the layout for the controller, clears, then loads from the
    // reply (its first `available` bytes, all of them by default).
    PhysicalDriveDriveMapTemplate3(BMICDevice& controller, const RecordPtr& reply)
        : PhysicalDriveDriveMapTemplate3(controller, reply, reply.byteSize())
    {
    }
    PhysicalDriveDriveMapTemplate3(BMICDevice& controller, const RecordPtr& reply, std::size_t available)
    {
        selectLayout(controller.getMaxPhysicalDrives());
        this->clear();
        this->loadFromReply(reply.bytes(), available < reply.byteSize() ? available : reply.byteSize());
    }
    ~PhysicalDriveDriveMapTemplate3() override = default;

    void selectLayout(uint16_t maxPhysicalDrives)
    {
        this->m_scalar = 0;
        if (maxPhysicalDrives <= 128) {
            this->m_offset = Off128;
            this->m_length = Len128;
            this->m_offsetWidth = 0;
        } else {
            this->m_offset = OffExt;
            this->m_length = (static_cast<uint64_t>(maxPhysicalDrives) + 7) / 8;
            this->m_offsetWidth = WidthExt;
        }
    }

    void clearInRecord(RecordPtr& record) const override
    {
        this->zero(record, Off32, Len32);
        if (this->m_offsetWidth != 0) {
            this->zero(record, Off128, Len128);
        } else {
            this->zero(record, OffExt, this->m_length);
        }
    }
};

// A per-drive number array kept in a record in three forms: Len32 bytes at
// Off32 (never read), one byte per drive at OffByte (LenByte entries, for
// controllers of at most 128 drives), and one 16-bit little-endian entry per
// drive the controller supports at the position that the field at OffExt
// holds.
template <class RecordPtr, std::size_t Off32, std::size_t Len32, std::size_t OffByte, std::size_t LenByte,
          std::size_t OffExt, std::size_t WidthExt>
class PhysicalDriveByteByteWordArrayTemplate3 : public DriveMapTemplateBase<RecordPtr> {
public:
    // Chooses the layout for the controller, clears, then loads from the
    // first `available` bytes of the reply; an array that does not lie
    // wholly inside them stays all zero.
    PhysicalDriveByteByteWordArrayTemplate3(BMICDevice& controller, const RecordPtr& reply, std::size_t available)
    {
        selectLayout(controller.getMaxPhysicalDrives());
        this->clear();
        this->loadFromReply(reply.bytes(), available < reply.byteSize() ? available : reply.byteSize());
    }
    ~PhysicalDriveByteByteWordArrayTemplate3() override = default;

    void selectLayout(uint16_t maxPhysicalDrives)
    {
        this->m_scalar = 0;
        if (maxPhysicalDrives <= 128) {
            this->m_offset = OffByte;
            this->m_length = LenByte;
            this->m_offsetWidth = 0;
            m_entryWidth = 1;
        } else {
            this->m_offset = OffExt;
            this->m_length = 2 * static_cast<uint64_t>(maxPhysicalDrives);
            this->m_offsetWidth = WidthExt;
            m_entryWidth = 2;
        }
    }

    uint64_t entryCount() const override { return this->m_length / m_entryWidth; }
    // Entry i (a byte or a 16-bit number by layout); 0 beyond the array.
    uint16_t entry(uint64_t i) const
    {
        if (i >= entryCount()) {
            return 0;
        }
        const uint8_t* b = this->bytes() + i * m_entryWidth;
        return m_entryWidth == 1 ? b[0] : static_cast<uint16_t>(b[0] | (b[1] << 8));
    }

    void clearInRecord(RecordPtr& record) const override
    {
        this->zero(record, Off32, Len32);
        if (this->m_offsetWidth != 0) {
            this->zero(record, OffByte, LenByte);
        }
    }

private:
    uint8_t m_entryWidth = 1;
};

// A logical-drive map kept in a record as 4 bytes at Off or as an extended
// map whose 16-bit position is stored at OffExt.
template <class RecordPtr, std::size_t Off, std::size_t Len, std::size_t OffExt, std::size_t WidthExt>
class LogicalDriveDriveMapTemplate2 : public DriveMapTemplateBase<RecordPtr> {
public:
    LogicalDriveDriveMapTemplate2(BMICDevice& controller, const RecordPtr& reply)
        : LogicalDriveDriveMapTemplate2(controller, reply, reply.byteSize())
    {
    }
    LogicalDriveDriveMapTemplate2(BMICDevice& controller, const RecordPtr& reply, std::size_t available)
    {
        selectLayout(controller.getMaxLogicalDrives());
        this->clear();
        this->loadFromReply(reply.bytes(), available < reply.byteSize() ? available : reply.byteSize());
    }
    ~LogicalDriveDriveMapTemplate2() override = default;

    void selectLayout(uint16_t maxLogicalDrives)
    {
        this->m_scalar = 0;
        if (maxLogicalDrives <= 32) {
            this->m_offset = Off;
            this->m_length = Len;
            this->m_offsetWidth = 0;
        } else {
            this->m_offset = OffExt;
            this->m_length = (static_cast<uint64_t>(maxLogicalDrives) + 7) / 8;
            this->m_offsetWidth = WidthExt;
        }
    }

    void clearInRecord(RecordPtr& record) const override
    {
        if (this->m_offsetWidth != 0) {
            this->zero(record, Off, 4);
        }
    }
};

// The maps of the controller's records.
#include "storage_library/commands/bmicRecords.h"

namespace DriveMaps {
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>, 46, 4, 98, 16, 250, 2> DataDrives;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>, 52, 4, 114, 16, 252, 2> SpareDrives;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_LOGICAL_DRIVE_STATUS>, 1, 4, 539, 16, 1004, 2> FailedDrives;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_LOGICAL_DRIVE_STATUS>, 494, 4, 827, 16, 1008, 2>
    ActiveSpareDrives;
// Entry i: the drive that active spare i stands in for.
typedef PhysicalDriveByteByteWordArrayTemplate3<Common::copy_ptr<_LOGICAL_DRIVE_STATUS>, 499, 32, 843, 128, 1012, 2>
    ReplacedDrives;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_LOGICAL_DRIVE_STATUS>, 490, 4, 811, 16, 1006, 2>
    RebuildProgressDrives;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_SENSE_BUS_PARAMETERS>, 200, 4, 232, 16, 407, 2> BoxDrives;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_IDENTIFY_CONTROLLER>, 18, 4, 54, 16, 162, 2>
    ControllerDrives1;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_IDENTIFY_CONTROLLER>, 22, 4, 70, 16, 164, 2>
    ControllerDrives2;
typedef PhysicalDriveDriveMapTemplate3<Common::copy_ptr<_IDENTIFY_CONTROLLER>, 31, 4, 86, 16, 166, 2>
    ControllerDrives3;
typedef LogicalDriveDriveMapTemplate2<Common::copy_ptr<_CACHE_CONFIG_STATUS>, 0, 4, 9, 2> CachedLogicalDrives;
} // namespace DriveMaps
