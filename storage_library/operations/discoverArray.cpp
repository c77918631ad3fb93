/*
 * Lists the arrays of one array controller: the identify reply gives the count of configured
 * logical drives, then each logical drive's configuration and status replies become an _ArrayInfo
 * record. mergeArrayInfo folds records that share a data drive into one. Kept arrays of the tree
 * that have no logical drive left are added after them, and each logical drive's operating-system
 * address is attached to its array. Every record is then published as a Schema::Array. A command
 * failure notes the listing as given up and publishes nothing.
 */
#include "storage_library/operations/discoverArray.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/map.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/listingGaveUp.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/schema/logicalDrive.h"
#include "storage_library/sysmod/deviceMaps.h"

namespace Operations {

namespace {

using ReplyFields::receivedReply;

// Byte offsets into the logical-drive configuration reply and the masks tested there. The byte at
// kSpareFlags holds the roaming-spare and I/O bypass bits, and the byte at kOriginalFlags tells
// whether an original configuration can be read. A 16-bit word of 0 at kConfiguredDriveCount marks
// a logical drive that is not configured.
constexpr std::size_t kSpareFlags = 26;
constexpr uint8_t kRoamingSpares = 0x01;
constexpr uint8_t kIoBypass = 0x08;
constexpr std::size_t kOriginalFlags = 57;
constexpr uint8_t kHasOriginalConfiguration = 0x02;
constexpr std::size_t kConfiguredDriveCount = 10;

class DiscoverArrayFilter : public Core::CompositeFilter {
public:
    DiscoverArrayFilter()
    {
        add(Common::shared_ptr<Core::Filter>(new FilterControllerStatusNoEncryptionLockoutCheck()));
        add(Common::shared_ptr<Core::Filter>(new FilterOFAStatus(false)));
        add(Common::shared_ptr<Core::Filter>(new FilterControllerStatusHBAMode()));
    }
};

// Both readers work on the bytes actually received, and callers turn an empty optional into 0 with
// value_or.
template <class Command>
std::optional<uint8_t> replyByte(const Command& command, std::size_t offset)
{
    return ReplyFields::byteAt(receivedReply(command), offset);
}

template <class Command>
std::optional<uint16_t> replyWord(const Command& command, std::size_t offset)
{
    return ReplyFields::word16At(receivedReply(command), offset);
}

// A map of a reply, read from the bytes the controller returned.
template <class Map, class Command>
Map replyMap(BMICDevice& bmic, const Command& command)
{
    return Map(bmic, command.getBuffer(), command.replyLength());
}

// A logical drive number at or past entryCount is dropped silently, which leaves the record with
// no logical-drive bit.
void setBit(DriveMap& map, uint16_t bit)
{
    if (bit < map.entryCount()) {
        map.set(bit);
    }
}

// Intersects a copy, so neither argument changes; maps with no drive in common give false.
bool sharesADrive(const DriveMap& first, const DriveMap& second)
{
    PhysicalDriveMap shared(first);
    shared.intersect(second);
    return shared.countSet() > 0;
}

// The record of a kept array that no longer has a logical drive.
_ArrayInfo keptArrayInfo(Schema::Array& array, BMICDevice& bmic)
{
    // Only the data and spare maps and the I/O bypass setting come from the kept array; its
    // logical-drive, transient, active-spare and failed maps and its address list start empty.
    _ArrayInfo info{LogicalDriveMap(bmic), array.GetDataDriveMap(), PhysicalDriveMap(bmic), array.GetSpareDriveMap(),
                    PhysicalDriveMap(bmic), PhysicalDriveMap(bmic), {}, 0, array.IsIoBypassEnabled()};
    // The array's spare rebuild mode is kept only while it still has spares; with none it is 0.
    info.spareRebuildMode = info.spareDrives.countSet() > 0 ? array.GetSpareRebuildMode() : 0;
    return info;
}

} // namespace

DiscoverArray::DiscoverArray() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string DiscoverArray::nameImpl() const
{
    return OPERATION_DISCOVER_ARRAYS;
}

Common::shared_ptr<Core::Filter> DiscoverArray::pFilterImpl() const
{
    return sharedFilter<DiscoverArrayFilter>();
}

Core::OperationReturn DiscoverArray::visit(Schema::ArrayController& controller)
{
    // The controller serves as its own BMIC transport, and its own address serves as the
    // operating-system address.
    return discoverArrays(controller, controller, controller.getAddress());
}

Core::OperationReturn DiscoverArray::discoverArrays(Schema::ArrayController& controller, BMICDevice& bmic,
                                                    const std::string& scsiAddress)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    // allData and allSpares gather the drives of every logical drive read, so that transient
    // drives can later be limited to drives no logical drive uses.
    PhysicalDriveMap allData(bmic);
    PhysicalDriveMap allSpares(bmic);

    SenseControllerCommand<IdentifyControllerTrait> identify;
    const char* const identifyFailed = "Identify Controller failed; its arrays were not listed";
    if (!executeCommandAndPublishStatus(identify, bmic, result)) {
        // The result is returned as executeCommandAndPublishStatus left it, and no array is
        // published.
        NoteListingGaveUp(controller, identifyFailed, Core::SysMod::UnreadPart::LogicalDrives);
        return result;
    }
    NoteListingAnswered(controller, identifyFailed);
    // A reply too short to hold the count configures nothing.
    const uint16_t configured = ReplyFields::logicalDriveCount(receivedReply(identify)).value_or(0);
    Core::SysMod::NoteListedCount(controller.getAddress(), Core::SysMod::UnreadPart::LogicalDrives, configured);
    const bool rpiSupported = controller.attributeEquals(ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED,
                                                         ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE);
    const bool bypassSupported = controller.attributeEquals(
        ATTR_NAME_IO_BYPASS_SUPPORTED, ReplyFields::booleanValue(ATTR_NAME_IO_BYPASS_SUPPORTED, true));

    ArrayInfoList arrays;
    Common::map<unsigned short, ArrayInfoList::iterator> arrayOfLogicalDrive;
    const uint16_t maxLogicalDrives = bmic.getMaxLogicalDrives();
    uint16_t found = 0;
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(0);
    SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(0);
    // Stops when result turns unsuccessful, at the controller's maximum, or once the configured
    // count is reached. For example, with configured 2 and drives at numbers 0 and 5, numbers 6
    // onward are never read.
    for (uint32_t n = 0; result.isSuccess() && n < maxLogicalDrives && found < configured; ++n) {
        const uint16_t number = static_cast<uint16_t>(n);
        config.retarget(number);
        status.retarget(number);
        if (!executeCommandAndPublishStatus(config, bmic, result) ||
            !executeCommandAndPublishStatus(status, bmic, result)) {
            continue;
        }
        const std::string statusText = Schema::GetLogicalDriveStatusText(receivedReply(status));
        // A drive skipped here, or skipped for a zero drive count, is not counted in found, so the
        // walk reads on past it.
        if ((statusText == ATTR_VALUE_STATUS_RPI_IN_PROGRESS || statusText == ATTR_VALUE_STATUS_RPI_QUEUED) &&
            !rpiSupported) {
            continue;
        }
        if (replyWord(config, kConfiguredDriveCount).value_or(0) == 0) {
            continue;
        }
        ++found;
        const auto data = replyMap<DriveMaps::DataDrives>(bmic, config);
        const auto spares = replyMap<DriveMaps::SpareDrives>(bmic, config);
        const auto activeSpares = replyMap<DriveMaps::ActiveSpareDrives>(bmic, status);
        const auto failed = replyMap<DriveMaps::FailedDrives>(bmic, status);
        allData.unite(data);
        allSpares.unite(spares);
        // Active spares count as spares in the controller-wide map that filters transient drives.
        allSpares.unite(activeSpares);

        PhysicalDriveMap transient(bmic);
        // Transient drives are the original configuration's data drives that are no longer data
        // drives of this logical drive: original {0,1,2,3} and current {0,1,4,5} give {2,3}. A
        // failed original read leaves the map empty.
        if ((replyByte(config, kOriginalFlags).value_or(0) & kHasOriginalConfiguration) != 0) {
            SenseLogicalDriveCommand<SenseOriginalLogicalDriveConfigurationTrait> original(number);
            if (executeCommandAndPublishStatus(original, bmic, result)) {
                PhysicalDriveMap current(data);
                current.complement();
                transient = replyMap<DriveMaps::DataDrives>(bmic, original);
                transient.intersect(current);
            }
        }

        const uint8_t flags = replyByte(config, kSpareFlags).value_or(0);
        _ArrayInfo info{LogicalDriveMap(bmic), data, transient, spares, activeSpares, failed, {}, 0, 0};
        setBit(info.logicalDrives, number);
        // Roaming rebuild needs spares in the record as well as the roaming bit; I/O bypass needs
        // the controller attribute as well as the flag bit.
        info.spareRebuildMode = spares.countSet() > 0 && (flags & kRoamingSpares) != 0 ? 1 : 0;
        info.ioBypass = bypassSupported && (flags & kIoBypass) != 0 ? 1 : 0;
        // Remembers which array took this logical drive, so that its address can be attached after
        // the kept arrays are merged.
        arrayOfLogicalDrive[number] = mergeArrayInfo(arrays, info, false);
    }
    const char* const listingFailed = "a logical drive's configuration or status failed; its arrays were not listed";
    // A failure anywhere in the walk discards every record read so far.
    if (!result.isSuccess()) {
        NoteListingGaveUp(controller, listingFailed, Core::SysMod::UnreadPart::LogicalDrives);
        return result;
    }
    NoteListingAnswered(controller, listingFailed);

    // Arrays of the tree (this pass's deleted marks included) that have no
    // logical drive left stay, unless their drives now belong to another.
    const Core::DevicePtr self = controller.GetSharedSelf();
    Core::DeletedDeviceFinder finder(self);
    finder.addAttribute(typeCriterion(ATTR_VALUE_TYPE_ARRAY));
    Core::DeviceList kept;
    finder.find(kept, Core::DeviceFinder::DIRECTION_DOWN);
    for (Core::DeviceList::iterator it = kept.begin(); it != kept.end(); ++it) {
        auto* array = dynamic_cast<Schema::Array*>(it->get());
        // With noMerge set, a kept array that shares a data drive with a record already in the
        // list is dropped unchanged; one sharing none is appended.
        if (array != nullptr && array->GetLogicalDriveMap().countSet() == 0) {
            mergeArrayInfo(arrays, keptArrayInfo(*array, bmic), true);
        }
    }

    Core::SysMod::LogicalDeviceMap addresses(scsiAddress);
    for (auto it = arrayOfLogicalDrive.begin(); it != arrayOfLogicalDrive.end(); ++it) {
        Schema::ArrayLogicalDriveRecord record;
        record.address = addresses.find(it->first)->second;
        record.number = it->first;
        it->second->logicalDriveList.push_back(record);
    }

    // Arrays are numbered from 0 in list order, so kept arrays follow the live ones.
    uint16_t arrayNumber = 0;
    for (ArrayInfoList::iterator it = arrays.begin(); it != arrays.end(); ++it, ++arrayNumber) {
        _ArrayInfo& info = *it;
        // Drives that are data or spare drives (active spares included) of any logical drive are
        // removed from each transient map.
        PhysicalDriveMap configured(allData);
        configured.unite(allSpares);
        configured.complement();
        info.transientDataDrives.intersect(configured);
        Core::DevicePtr array(new Schema::Array(arrayNumber, info.logicalDrives, info.dataDrives,
                                                info.transientDataDrives, info.spareDrives, info.activeSpareDrives,
                                                info.failedDrives, info.logicalDriveList, info.spareRebuildMode,
                                                info.ioBypass));
        controller.AddDevice(array);
    }
    return result;
}

// Only the first array that shares a data drive is joined, even when the record also shares drives
// with a later array; those two arrays stay separate. When merging, the maps are united, roaming
// mode wins over dedicated, and I/O bypass stays 1 only when both are 1 (1 & 0 gives 0).
ArrayInfoList::iterator DiscoverArray::mergeArrayInfo(ArrayInfoList& arrays, const _ArrayInfo& info, bool noMerge)
{
    for (ArrayInfoList::iterator it = arrays.begin(); it != arrays.end(); ++it) {
        if (!sharesADrive(it->dataDrives, info.dataDrives)) {
            continue;
        }
        if (!noMerge) {
            it->logicalDrives.unite(info.logicalDrives);
            it->dataDrives.unite(info.dataDrives);
            it->transientDataDrives.unite(info.transientDataDrives);
            it->spareDrives.unite(info.spareDrives);
            it->activeSpareDrives.unite(info.activeSpareDrives);
            it->failedDrives.unite(info.failedDrives);
            if (info.spareRebuildMode == 1) {
                it->spareRebuildMode = 1;
            }
            it->ioBypass = static_cast<uint8_t>(it->ioBypass & info.ioBypass);
        }
        return it;
    }
    arrays.push_back(info);
    return --arrays.end();
}

} // namespace Operations
