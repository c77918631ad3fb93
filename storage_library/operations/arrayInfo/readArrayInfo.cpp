/*
 * Computes and publishes an array's derived attributes: its type, label, status, spare-size check,
 * predictive-spare-rebuild flag and boot-connector flag. visit branches on the pass: the bottom-up
 * pass runs only publishArrayType, and every other pass runs the geometry step first. The geometry
 * step's drivesGood and erasing results feed the space step and arrayStatus. When the space step
 * puts a failure into the result, the status is not written, but the rebuild and boot-connector
 * flags still are. The anonymous-namespace helpers walk either the array's logical drives or the
 * controller's physical drives, filtered through the array's drive maps.
 */
#include "storage_library/operations/arrayInfo/readArrayInfo.h"

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/arrayInfo/logicalDriveLookups.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/schema/physicalDrive.h"
#include "storage_library/operations/setText.h"

#include <functional>

namespace Operations {

namespace {

// The array type a logical drive's type gives when it is the first one with
// a type; empty for a text that leaves the type as it is.
std::string firstDriveArrayType(const std::string& t, bool& primarySeen)
{
    if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA) return ATTR_VALUE_ARRAY_TYPE_DATA;
    if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY) {
        // Recording the primary here lets publishArrayType run the pairing check even if a later
        // drive changes the type.
        primarySeen = true;
        return ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY;
    }
    if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP) return ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
    if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN) {
        return ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
    }
    if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE) return ATTR_VALUE_ARRAY_TYPE_CACHE;
    // An unknown type gives empty, so the caller keeps its default of data.
    return std::string();
}

// How a later logical drive's type changes the array type.
void laterDriveArrayType(const std::string& t, std::string& type, bool& primarySeen)
{
    // The flags make each change one-way by rank: a later orphan always wins, a backup overrides
    // anything but an orphan, and a primary acts only when neither is set.
    const bool orphan = type == ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
    const bool backup = type == ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
    const bool primary = type == ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY;
    if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN && !orphan) {
        type = ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
    } else if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP && !backup && !orphan) {
        type = ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
    } else if (t == ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY && !primary && !backup && !orphan) {
        // A primary after a first drive of another kind, e.g. data then primary, makes the array
        // data rather than primary, but primarySeen still sends it through the pairing check.
        type = ATTR_VALUE_ARRAY_TYPE_DATA;
        primarySeen = true;
    }
}

// Calls visit for each present physical drive of the type below the array's
// controller whose drive index is set in the map, until visit answers true.
void forEachArrayDrive(Schema::Array& array, const char* driveType, const DriveMap& map,
                       const std::function<bool(Core::Device&)>& visit)
{
    // Drives are searched below the controller, not the array, so membership comes only from the
    // map's drive-index bits; with no controller, visit is never called.
    const Core::DevicePtr controller = findParentController(array.GetSharedSelf());
    if (!controller) {
        return;
    }
    Core::DeviceFinder finder(controller);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    finder.addAttribute(Core::AttributePair(ATTR_NAME_DRIVE_TYPE, driveType));
    Core::DeviceList drives;
    finder.find(drives, Core::DeviceFinder::DIRECTION_DOWN);
    for (const Core::DevicePtr& device : drives) {
        const auto* drive = dynamic_cast<const Schema::PhysicalDrive*>(device.get());
        // Devices that are not Schema::PhysicalDrive are skipped even when their attributes match.
        if (drive != nullptr && map.isSet(drive->GetDriveIndex()) && visit(*device)) {
            return;
        }
    }
}

} // namespace

// Registered for several phases, but visit only tells the bottom-up pass apart from the rest, so
// all other phases do the full read.
ReadArrayInfo::ReadArrayInfo()
    : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION | PHASE_BOTTOM_UP)
{
}

std::string ReadArrayInfo::nameImpl() const
{
    return OPERATION_READ_ARRAY_INFO;
}

Core::OperationReturn ReadArrayInfo::visit(Schema::Array& array)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    if (getContext()->isBottomUp()) {
        publishArrayType(array);
        return result;
    }

    bool erasing = false;
    bool initialising = false;
    // Geometry runs first because its drivesGood and erasing results feed both the space step and
    // the status.
    const bool drivesGood = publishPhysicalDriveGeometry(array, erasing);
    if (array.hasAttribute(ATTR_NAME_ARRAY_NUMBER)) {
        // E.g. array number 27 gives the label "AB".
        setText(array, ATTR_NAME_ARRAY_LABEL, arrayLabel(attributeAsUnsignedShort(array, ATTR_NAME_ARRAY_NUMBER)));
    }
    if (result.isSuccess()) {
        publishSpaceAndAlignment(array, !drivesGood, erasing, initialising, result);
        const bool sparesLargeEnough = areSpareDrivesLargeEnough(array);
        // The status is written only when the space step left the result successful; after a
        // failed command it is not rewritten.
        if (result.isSuccess()) {
            setText(array, ATTR_NAME_STATUS,
                    arrayStatus(array, drivesGood, erasing, sparesLargeEnough, initialising));
        }
    }
    // These two flags are published whatever the space step returned.
    publishPredictiveSpareRebuild(array);
    publishBootConnector(array);
    return result;
}

void ReadArrayInfo::publishArrayType(Schema::Array& array)
{
    // A cache array keeps its type: it is neither removed nor recomputed.
    if (array.attributeEquals(ATTR_NAME_ARRAY_TYPE, ATTR_VALUE_ARRAY_TYPE_CACHE)) {
        return;
    }
    array.removeAttribute(constantText(ATTR_NAME_ARRAY_TYPE));

    // An array with no logical-drive children stays data.
    std::string type = ATTR_VALUE_ARRAY_TYPE_DATA;
    bool firstDrive = true;
    bool primarySeen = false;
    for (Core::DeviceIterator it = array.ChildrenBegin(); it != array.ChildrenEnd(); ++it) {
        const Core::DevicePtr& child = *it;
        if (!child->attributeEquals(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
            continue;
        }
        // A logical drive without a type ends the walk and forces data, discarding earlier types;
        // primarySeen may still be true and trigger the pairing check.
        if (!child->hasAttribute(ATTR_NAME_LOGICAL_DRIVE_TYPE)) {
            type = ATTR_VALUE_ARRAY_TYPE_DATA;
            break;
        }
        const std::string t = child->getAttributeString(ATTR_NAME_LOGICAL_DRIVE_TYPE);
        if (firstDrive) {
            firstDrive = false;
            const std::string first = firstDriveArrayType(t, primarySeen);
            if (!first.empty()) {
                type = first;
            }
        } else {
            laterDriveArrayType(t, type, primarySeen);
        }
    }

    const bool primary = type == ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_PRIMARY;
    const bool backup = type == ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP;
    // Pairing is checked for a primary or backup set and for a data array that saw a primary
    // drive; for the latter, paired starts false, so it is always demoted below.
    if ((primarySeen && type == ATTR_VALUE_ARRAY_TYPE_DATA) || primary || backup) {
        bool paired = primary || backup;
        const Core::DeviceList drives = findLogicalDrives(array.GetSharedSelf());
        if (paired && !drives.empty()) {
            // The set counts as paired only if the first drive's partner exists and its parent
            // holds exactly as many logical drives as this array; e.g. 2 here and 3 there is
            // unpaired.
            const Core::DevicePtr partner = findOtherLogicalDrive(drives.front());
            const std::size_t partnerCount =
                partner && partner->HasParent() ? findLogicalDrives(partner->GetParent()).size() : 0;
            paired = drives.size() == partnerCount;
        }
        if (!paired) {
            // An unpaired backup becomes an orphan; an unpaired primary becomes data. Every
            // logical drive at or below the array is retyped to match.
            std::string driveType = ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
            if (backup) {
                type = ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
                driveType = ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN;
            } else {
                type = ATTR_VALUE_ARRAY_TYPE_DATA;
            }
            for (const Core::DevicePtr& drive : drives) {
                drive->setAttribute(Core::AttributePair(ATTR_NAME_LOGICAL_DRIVE_TYPE, driveType));
            }
        }
    }
    setText(array, ATTR_NAME_ARRAY_TYPE, type);
}

std::string ReadArrayInfo::arrayLabel(uint16_t number)
{
    std::string label;
    uint32_t n = number;
    // Bijective base 26: each step takes the last letter from n % 26, then subtracts one after
    // dividing. E.g. 26 gives 'A', n becomes 26/26-1 = 0, then 'A', so "AA".
    for (;;) {
        label.insert(label.begin(), static_cast<char>('A' + n % 26));
        if (n < 26) {
            break;
        }
        n = n / 26 - 1;
    }
    return label;
}

bool ReadArrayInfo::areSpareDrivesLargeEnough(Schema::Array& array)
{
    // The requirement is the array's per-drive block count; if it is missing, it becomes 0, which
    // every spare meets.
    const uint64_t required = static_cast<uint64_t>(attributeAsLongLong(array, ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE));
    bool largeEnough = true;
    forEachArrayDrive(array, ATTR_VALUE_DRIVE_TYPE_SPARE, array.GetSpareDriveMap(), [&](Core::Device& spare) {
        // A spare without a size is skipped and leaves the verdict as it was.
        if (!spare.hasAttribute(ATTR_NAME_TOTAL_BLOCKS)) {
            return false;
        }
        largeEnough = static_cast<uint64_t>(attributeAsLongLong(spare, ATTR_NAME_TOTAL_BLOCKS)) >= required;
        // The walk stops at the first spare that is too small, so a false verdict is never
        // overwritten by a later spare.
        return !largeEnough;
    });
    return largeEnough;
}

std::string ReadArrayInfo::arrayStatus(Schema::Array& array, bool drivesGood, bool erasing, bool sparesLargeEnough,
                                       bool initialising)
{
    // A set bit in the failed-drive map outranks drivesGood, so that status is reported even when
    // the geometry step also failed.
    if (array.GetFailedDriveMap().countSet() != 0) return ATTR_VALUE_STATUS_HAS_FAILED_PHYSICAL_DRIVE;
    if (!drivesGood) return ATTR_VALUE_STATUS_FAILED;
    if (erasing) return ATTR_VALUE_STATUS_HAS_ERASING_DRIVE;
    if (array.attributeEquals(ATTR_NAME_ARRAY_HAS_GAPS, ATTR_VALUE_ARRAY_HAS_GAPS_TRUE)) {
        return ATTR_VALUE_STATUS_LOGICAL_DRIVES_NOT_CONTIGUOUS;
    }
    if (!sparesLargeEnough) return ATTR_VALUE_STATUS_SPARE_DRIVE_SIZE_TOO_SMALL;
    if (initialising) return ATTR_VALUE_STATUS_HAS_INITIALIZING_LOGICAL_DRIVE;
    return ATTR_VALUE_STATUS_OK;
}

void ReadArrayInfo::publishPredictiveSpareRebuild(Schema::Array& array)
{
    const Core::DevicePtr controller = findParentController(array.GetSharedSelf());
    // With no controller, or with the feature not enabled, the flag attribute is not written at
    // all rather than written false.
    if (!controller || !controller->attributeEquals(ATTR_NAME_PREDICTIVE_SPARE_REBUILD,
                                                    ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED)) {
        return;
    }
    bool found = false;
    forEachArrayDrive(array, ATTR_VALUE_DRIVE_TYPE_DATA, array.GetDataDriveMap(), [&](Core::Device& drive) {
        // found is overwritten for each drive, but the walk stops once it is true, so it ends true
        // exactly when some data drive has that status.
        found = drive.attributeEquals(ATTR_NAME_STATUS, ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA);
        return found;
    });
    setText(array, ATTR_NAME_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD,
            found ? ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_TRUE
                  : ATTR_VALUE_HAS_FAILED_DRIVES_FROM_PREDICTIVE_SPARE_REBUILD_FALSE);
}

void ReadArrayInfo::publishBootConnector(Schema::Array& array)
{
    bool found = false;
    // Unlike the rebuild flag, this one is always written; with no controller no drive is visited
    // and it is false.
    forEachArrayDrive(array, ATTR_VALUE_DRIVE_TYPE_DATA, array.GetDataDriveMap(), [&](Core::Device& drive) {
        found = drive.isAttributeTrue(ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR);
        return found;
    });
    setText(array, ATTR_NAME_ARRAY_ON_BOOT_CONNECTOR,
            found ? ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_TRUE : ATTR_VALUE_ARRAY_ON_BOOT_CONNECTOR_FALSE);
}

} // namespace Operations
