/*
 * Models one array as a composite device holding its drive maps, number, spare rebuild mode and
 * I/O bypass byte. It publishes the type and number as attributes, and the spare rebuild mode when
 * it is 0 or 1. Equals decides whether a newly discovered Array is the same array as an existing
 * one. Update then copies the new data into the existing object. GetUniqueIdImpl joins the parent
 * controller's id with the array number.
 */
#include "storage_library/schema/array.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/schemaDevice.h"

#include <cstring>

namespace Schema {

namespace {

// Maps match only with equal length and equal bytes; memcmp is never called for zero-length maps.
bool sameBytes(const DriveMap& first, const DriveMap& second)
{
    return first.length() == second.length()
        && (first.length() == 0 || std::memcmp(first.bytes(), second.bytes(), first.length()) == 0);
}

} // namespace

Array::Array(uint16_t arrayNumber, const LogicalDriveMap& logicalDrives, const PhysicalDriveMap& dataDrives,
             const PhysicalDriveMap& transientDataDrives, const PhysicalDriveMap& spareDrives,
             const PhysicalDriveMap& statusDrives, const PhysicalDriveMap& failedDrives,
             const LogicalDriveList& logicalDriveList, uint32_t spareRebuildMode, uint8_t ioBypass)
    : logicalDriveList_(logicalDriveList),
      arrayNumber_(arrayNumber),
      logicalDrives_(logicalDrives),
      dataDrives_(dataDrives),
      transientDataDrives_(transientDataDrives),
      spareDrives_(spareDrives),
      statusDrives_(statusDrives),
      failedDrives_(failedDrives),
      spareRebuildMode_(spareRebuildMode),
      ioBypass_(ioBypass)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY));
    setAttribute(Core::AttributePair(ATTR_NAME_ARRAY_NUMBER, Common::toString(static_cast<unsigned int>(arrayNumber))));
    // Any mode other than 0 or 1 leaves the spare rebuild mode attribute unset.
    if (spareRebuildMode == 0) {
        setAttribute(Core::AttributePair(ATTR_NAME_SPARE_REBUILD_MODE, ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED));
    } else if (spareRebuildMode == 1) {
        setAttribute(Core::AttributePair(ATTR_NAME_SPARE_REBUILD_MODE, ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING));
    }
}

// Only the composite base and the fields are copied; the BMICForwardDevice and registry bases are
// default-constructed afresh.
Array::Array(const Array& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Array>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<Array>(),
      logicalDriveList_(other.logicalDriveList_),
      arrayNumber_(other.arrayNumber_),
      logicalDrives_(other.logicalDrives_),
      dataDrives_(other.dataDrives_),
      transientDataDrives_(other.transientDataDrives_),
      spareDrives_(other.spareDrives_),
      statusDrives_(other.statusDrives_),
      failedDrives_(other.failedDrives_),
      spareRebuildMode_(other.spareRebuildMode_),
      ioBypass_(other.ioBypass_),
      discoverySkipped_(other.discoverySkipped_)
{
}

Array::~Array() = default;

bool Array::Equals(const Core::Device& other) const
{
    const Array* array = asSameClass<Array>(other);
    if (array == nullptr) {
        return false;
    }
    // Identical data drive maps decide equality on their own, even when the logical drive maps
    // differ.
    if (sameBytes(dataDrives_, array->dataDrives_)) {
        return true;
    }
    if (!sameBytes(logicalDrives_, array->logicalDrives_)) {
        return false;
    }
    // Example: data maps {1,2} and {2,3} with equal logical maps share drive 2, so the arrays
    // count as equal; with no drive in common they do not.
    PhysicalDriveMap shared(dataDrives_);
    shared.intersect(array->dataDrives_);
    return shared.countSet() > 0;
}

void Array::Update(Core::DevicePtr device)
{
    // A null device, or one of another class, leaves this array unchanged.
    const Array* other = device ? asSameClass<Array>(*device) : nullptr;
    if (other == nullptr) {
        return;
    }
    arrayNumber_ = other->arrayNumber_;
    logicalDrives_ = other->logicalDrives_;
    dataDrives_ = other->dataDrives_;
    transientDataDrives_ = other->transientDataDrives_;
    spareDrives_ = other->spareDrives_;
    statusDrives_ = other->statusDrives_;
    failedDrives_ = other->failedDrives_;
    spareRebuildMode_ = other->spareRebuildMode_;
    logicalDriveList_ = other->logicalDriveList_;
    ioBypass_ = other->ioBypass_;
    // Always cleared, whatever the other array's flag holds.
    discoverySkipped_ = false;
}

std::string Array::GetUniqueIdImpl() const
{
    // Example: array number 3 under a controller whose id is P gives "P,A:3".
    return parentControllerId(*this) + ",A:" + Common::toString(static_cast<unsigned int>(arrayNumber_));
}

Core::OperationReturn Array::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorArray>(visitor, *this);
}

} // namespace Schema
