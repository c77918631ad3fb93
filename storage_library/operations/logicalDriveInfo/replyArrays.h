// Per-drive arrays of the controller's replies: one entry (a byte, a 16-bit
// or a 32-bit word) per logical or physical drive, kept in a record either
// in a fixed legacy place or at a position that an offset field of the
// record holds. Each array knows its layout in one record type, sizes itself
// from the controller's limits or the record's own count, and copies its
// entries out of the bytes received: an array that does not lie wholly
// inside them is not loaded, and every entry then reads as absent.
#pragma once

#include "storage_library/commands/bmicDevice.h"
#include "storage_library/commands/bmicRecords.h"
#include "storage_library/common/copy_ptr.h"
#include "storage_library/operations/driveMap.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The common part: entry width, whether the array was found, entry lookup.
template <class RecordPtr>
class DriveArrayTemplateBase : public DriveMapTemplateBase<RecordPtr> {
public:
    ~DriveArrayTemplateBase() override = default;

    uint64_t entryCount() const override { return m_width == 0 ? 0 : this->m_length / m_width; }
    unsigned width() const { return m_width; }
    bool loaded() const { return m_loaded; }
    // Entry n, little-endian; none when the array was not loaded or has no
    // such entry.
    std::optional<uint32_t> entry(uint64_t n) const
    {
        if (!m_loaded || n >= entryCount()) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (unsigned i = 0; i < m_width; ++i) {
            value |= static_cast<uint32_t>(this->bytes()[n * m_width + i]) << (8 * i);
        }
        return value;
    }

protected:
    // Takes the layout (position or offset field, entries, width) and loads
    // the entries from the first `available` bytes of the record.
    void load(const uint8_t* record, std::size_t available, uint64_t offset, uint8_t offsetWidth, uint64_t count,
              unsigned width)
    {
        this->m_scalar = 0;
        this->m_offset = offset;
        this->m_offsetWidth = offsetWidth;
        this->m_length = count * width;
        m_width = width;
        this->clear();
        // A position field of 0 places no array in the record.
        const bool placed = offsetWidth == 0 || field(record, available, offset, offsetWidth).value_or(0) != 0;
        m_loaded = count != 0 && placed && this->loadFromReply(record, available);
    }
    static std::optional<uint64_t> field(const uint8_t* record, std::size_t available, std::size_t offset,
                                         unsigned width)
    {
        uint64_t value = 0;
        if (!readLittleEndian(record, available, offset, width, value)) {
            return std::nullopt;
        }
        return value;
    }

    unsigned m_width = 1;
    bool m_loaded = false;
};

// One byte per physical drive at the position the OffField field holds,
// only on controllers of more than 128 physical drives (as many entries as
// the controller supports); empty on others.
template <class RecordPtr, std::size_t OffField, std::size_t WidthField>
class PhysicalDriveByteArrayTemplate1 : public DriveArrayTemplateBase<RecordPtr> {
public:
    PhysicalDriveByteArrayTemplate1(BMICDevice& controller, const uint8_t* record, std::size_t available)
    {
        const uint16_t drives = controller.getMaxPhysicalDrives();
        this->load(record, available, OffField, WidthField, drives > 128 ? drives : 0, 1);
    }
    ~PhysicalDriveByteArrayTemplate1() override = default;
    void clearInRecord(RecordPtr&) const override {}
};

// The per-logical-drive arrays of the surface status record: the record's
// header length (32 bits at 1430) says which offset fields it holds, and
// the extended arrays have as many entries as the 16-bit count at 1426.
namespace SurfaceStatusRecord {
constexpr std::size_t EXTENDED_COUNT = 1426;
constexpr std::size_t HEADER_LENGTH = 1430;
} // namespace SurfaceStatusRecord

// One byte per logical drive at the position the OffField field holds, as
// many as the controller supports.
template <class RecordPtr, std::size_t OffField, std::size_t WidthField>
class LogicalDriveByteArrayTemplate1 : public DriveArrayTemplateBase<RecordPtr> {
public:
    LogicalDriveByteArrayTemplate1(BMICDevice& controller, const uint8_t* record, std::size_t available)
    {
        this->load(record, available, OffField, WidthField, controller.getMaxLogicalDrives(), 1);
    }
    ~LogicalDriveByteArrayTemplate1() override = default;
    void clearInRecord(RecordPtr&) const override {}
};

// Entries of `Width` bytes at the position the OffField field holds when the
// header length exceeds that field's position (the count field gives their
// number), else the legacy entries: LenLegacy bytes at OffLegacy, of
// LegacyWidth bytes each.
template <class RecordPtr, std::size_t OffLegacy, std::size_t LenLegacy, std::size_t OffField, std::size_t WidthField,
          unsigned Width, unsigned LegacyWidth>
class ExtendedLogicalDriveArray : public DriveArrayTemplateBase<RecordPtr> {
public:
    ExtendedLogicalDriveArray(BMICDevice&, const uint8_t* record, std::size_t available)
    {
        const auto header = this->field(record, available, SurfaceStatusRecord::HEADER_LENGTH, 4);
        m_extended = header && *header > OffField;
        if (m_extended) {
            const auto count = this->field(record, available, SurfaceStatusRecord::EXTENDED_COUNT, 2);
            this->load(record, available, OffField, WidthField, count.value_or(0), Width);
        } else {
            this->load(record, available, OffLegacy, 0, LenLegacy / LegacyWidth, LegacyWidth);
        }
    }
    ~ExtendedLogicalDriveArray() override = default;
    bool extended() const { return m_extended; }
    // In the extended layout the legacy entries are zeroed.
    void clearInRecord(RecordPtr& record) const override
    {
        if (m_extended) {
            this->zero(record, OffLegacy, LenLegacy);
        }
    }

private:
    bool m_extended = false;
};

// Surface flags: u16 entries in the extended layout, bytes in the legacy one.
template <class RecordPtr, std::size_t OffLegacy, std::size_t LenLegacy, std::size_t OffField, std::size_t WidthField>
using LogicalDriveByteWordArrayTemplate2 =
    ExtendedLogicalDriveArray<RecordPtr, OffLegacy, LenLegacy, OffField, WidthField, 2, 1>;

// Surface counters: u32 entries in both layouts.
template <class RecordPtr, std::size_t OffLegacy, std::size_t LenLegacy, std::size_t OffField, std::size_t WidthField>
using LogicalDriveDWordArrayTemplate2 =
    ExtendedLogicalDriveArray<RecordPtr, OffLegacy, LenLegacy, OffField, WidthField, 4, 4>;

namespace DriveArrays {
// Logical-drive status: per-drive rebuild progress on large controllers.
typedef PhysicalDriveByteArrayTemplate1<Common::copy_ptr<_LOGICAL_DRIVE_STATUS>, 1016, 2> RebuildingDrives;
// Surface status.
typedef LogicalDriveByteArrayTemplate1<Common::copy_ptr<_SURFACE_STATUS>, 1442, 4> ParityPercentages;
typedef LogicalDriveByteWordArrayTemplate2<Common::copy_ptr<_SURFACE_STATUS>, 1230, 32, 1394, 4> SurfaceFlags;
typedef LogicalDriveDWordArrayTemplate2<Common::copy_ptr<_SURFACE_STATUS>, 270, 128, 1398, 4> SurfacePassTimes;
typedef LogicalDriveDWordArrayTemplate2<Common::copy_ptr<_SURFACE_STATUS>, 398, 128, 1402, 4> SurfacePassCounts;
typedef LogicalDriveDWordArrayTemplate2<Common::copy_ptr<_SURFACE_STATUS>, 590, 128, 1410, 4> SurfaceBlocksReassigned;
} // namespace DriveArrays
