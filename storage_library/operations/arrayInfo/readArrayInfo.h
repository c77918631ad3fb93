// OPERATION_READ_ARRAY_INFO on arrays: what an array is made of and how full
// it is. In the bottom-up pass of a re-enumeration the visit only types the
// array (data, cache, or one side of a split-mirror set) from its logical
// drives; in the other passes it asks every data drive for its identify
// record (geometry), labels the array, reads each logical drive's status and
// configuration (space, gaps, alignment), checks the spares' sizes and
// publishes the array's status, the predictive-spare-rebuild flag and
// whether the array holds a drive on the boot connector.
//
// The geometry and space steps live in arraySpace.cpp.
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/schema/array.h"

#include <cstdint>
#include <string>

namespace Operations {

class ReadArrayInfo : public Schema::VisitorArray, public Core::CapabilityPublisher, public Core::DeviceOperation {
public:
    ReadArrayInfo();

    // Successful unless a logical-drive command of the space step failed;
    // the result then carries that failure.
    Core::OperationReturn visit(Schema::Array& array) override;
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override;
    int kindImpl() const override { return KIND_READ; }

    // --- the visit's own rules (readArrayInfo.cpp) ---
    // Types the array from its logical drives (bottom-up pass); may retype
    // the logical drives of an unpaired split-mirror set.
    static void publishArrayType(Schema::Array& array);
    // Bijective base 26: 0 "A", 25 "Z", 26 "AA", 701 "ZZ", 702 "AAA".
    static std::string arrayLabel(uint16_t number);
    // No spare of the array is smaller than its data drives.
    static bool areSpareDrivesLargeEnough(Schema::Array& array);
    // The array's status from the steps' findings (the first that holds).
    static std::string arrayStatus(Schema::Array& array, bool drivesGood, bool erasing, bool sparesLargeEnough,
                                   bool initialising);
    static void publishPredictiveSpareRebuild(Schema::Array& array);
    static void publishBootConnector(Schema::Array& array);

    // --- geometry, space and alignment (arraySpace.cpp) ---
    // Identifies the data drives and publishes the smallest drive's size,
    // the block and alignment sizes, interface and shingled recording. True
    // when every data drive answered and is online; sets erasing when one
    // is erasing.
    static bool publishPhysicalDriveGeometry(Schema::Array& array, bool& erasing);
    // Reads the logical drives' status and configuration and publishes
    // transformation, fault tolerance, gaps, alignment, free and used
    // space; sets erasing / initialising from the logical drives' states.
    // A failed command goes into the result and ends the walk.
    static void publishSpaceAndAlignment(Schema::Array& array, bool drivesBad, bool& erasing, bool& initialising,
                                         Core::OperationReturn& result);
};

} // namespace Operations
