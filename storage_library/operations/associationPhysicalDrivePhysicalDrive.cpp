/*
 * Links a spare drive with the data drive it replaces. The filter admits only spare physical
 * drives on a configured controller, and visit runs one ActiveSparePredicate over the drives under
 * that controller. The predicate learns spare-to-drive pairs from each logical drive's status
 * record through buildActiveSpareMap. Logical drives are collected on the first test and their
 * maps are built lazily, so each status command runs at most once per visit, and only when a test
 * reaches it.
 */
#include "storage_library/operations/associationPhysicalDrivePhysicalDrive.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/driveMap.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/operations/sharedFilter.h"
#include "storage_library/schema/logicalDrive.h"

#include <optional>

namespace Operations {

namespace {

// The device's ATTR_NAME_DEVICE_NUMBER as a 16-bit number; none when absent.
std::optional<unsigned short> deviceNumber(const Core::Device& device)
{
    if (!device.hasAttribute(constantText(ATTR_NAME_DEVICE_NUMBER))) {
        return std::nullopt;
    }
    unsigned short number = 0;
    Common::fromString(device.getAttributeString(constantText(ATTR_NAME_DEVICE_NUMBER)), number);
    return number;
}

} // namespace

ActiveSpareMap buildActiveSpareMap(Core::Device& logicalDrive)
{
    ActiveSpareMap spares;
    auto* transport = dynamic_cast<BMICDevice*>(&logicalDrive);
    if (transport == nullptr) {
        return spares;
    }
    // The status command is addressed by the logical drive's drive number; its single reply feeds
    // both the active-spare bitmap and the replaced-drive table.
    SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(Schema::GetDriveNumberAttribute(logicalDrive));
    // The published status is kept only to detect failure, and any failure leaves the map empty.
    Core::OperationReturn discarded(ATTR_VALUE_STATUS_SUCCESS);
    if (!executeCommandAndPublishStatus(status, *transport, discarded) || !discarded.isSuccess()) {
        return spares;
    }
    const DriveMaps::ActiveSpareDrives active(*transport, status.getBuffer(), status.replyLength());
    const DriveMaps::ReplacedDrives replaced(*transport, status.getBuffer(), status.replyLength());
    // Walks the set bits of the active-spare map. With bits 2 and 5 set, i is 2, then firstSet(3)
    // gives 5, then firstSet(6) gives a negative value and ends the loop. Each spare number keys
    // the entry in its slot of the replaced table.
    for (int64_t i = active.firstSet(); i >= 0; i = active.firstSet(static_cast<uint64_t>(i) + 1)) {
        spares.insert(ActiveSpareMap::value_type(static_cast<unsigned short>(i),
                                                 replaced.entry(static_cast<uint64_t>(i))));
    }
    return spares;
}

Core::FilterReturn AssociationPhysicalDrivePhysicalDriveFilter::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    const Core::DevicePtr controller = findParentController(device);
    // This check comes before the device type, so any device under a controller that lacks the
    // count or reports 0 logical drives gets the not-configured reason.
    if (!controller || !controller->hasAttribute(constantText(ATTR_NAME_LOGICAL_DRIVE_COUNT)) ||
        Common::toInt(controller->getAttributeString(constantText(ATTR_NAME_LOGICAL_DRIVE_COUNT))) == 0) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_NOT_CONFIGURED);
        return verdict;
    }
    if (!hasValue(*device, ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        return verdict;
    }
    if (!hasValue(*device, ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_SPARE)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        verdict.setUnavailableComment("Device is not a spare drive - ATTR_NAME_DRIVE_TYPE != ATTR_VALUE_DRIVE_TYPE_SPARE");
    }
    return verdict;
}

ActiveSparePredicate::ActiveSparePredicate() : AssociationPredicate(ASSOCIATION_ACTIVE_SPARE, BOTH) {}

const ActiveSpareMap& ActiveSparePredicate::mapAt(std::size_t position)
{
    // Builds maps in position order, so mapAt(2) on an empty cache reads logical drives 0, 1 and
    // 2. Use the returned reference before the next call, because a later push_back may move the
    // vector's elements.
    while (maps_.size() <= position) {
        maps_.push_back(buildActiveSpareMap(*logicalDrives_[maps_.size()]));
    }
    return maps_[position];
}

bool ActiveSparePredicate::test(Core::DevicePtr source, Core::DevicePtr candidate)
{
    // A drive is never its own active spare.
    if (!source || !candidate || source.get() == candidate.get()) {
        return false;
    }
    if (!hasValue(*source, ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_SPARE) ||
        !hasValue(*candidate, ATTR_NAME_DRIVE_TYPE, ATTR_VALUE_DRIVE_TYPE_DATA)) {
        return false;
    }
    const Core::DevicePtr controller = findParentController(source);
    // collected_ forces the first collection even when the controller is null and so equals the
    // initial controller_. A different controller discards the old drives and maps.
    if (!collected_ || controller.get() != controller_) {
        collected_ = true;
        controller_ = controller.get();
        const Core::DeviceList found =
            findDevicesByAttribute(controller, Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_LOGICAL_DRIVE));
        logicalDrives_.assign(found.begin(), found.end());
        maps_.clear();
    }
    const std::optional<unsigned short> spare = deviceNumber(*source);
    const std::optional<unsigned short> replaced = deviceNumber(*candidate);
    if (!spare || !replaced) {
        return false;
    }
    // Stops at the first logical drive whose map has this spare replacing this candidate; maps
    // past that one are never read.
    for (std::size_t n = 0; n < logicalDrives_.size(); ++n) {
        const ActiveSpareMap& spares = mapAt(n);
        const auto it = spares.find(*spare);
        if (it != spares.end() && it->second == *replaced) {
            return true;
        }
    }
    return false;
}

AssociationPhysicalDrivePhysicalDrive::AssociationPhysicalDrivePhysicalDrive()
    : Core::DeviceAssociationOperation(ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}

std::string AssociationPhysicalDrivePhysicalDrive::nameImpl() const
{
    return OPERATION_ASSOCIATION_PHYSICAL_DRIVE_PHYSICAL_DRIVE;
}

Common::shared_ptr<Core::Filter> AssociationPhysicalDrivePhysicalDrive::pFilterImpl() const
{
    return sharedFilter<AssociationPhysicalDrivePhysicalDriveFilter>();
}

Core::OperationReturn AssociationPhysicalDrivePhysicalDrive::visit(Core::Device& drive)
{
    const Core::DevicePtr self = drive.GetSharedSelf();
    const Core::DevicePtr searchRoot = findParentController(self);
    if (searchRoot) {
        ActiveSparePredicate predicate;
        associateAll(self, PredicateList{&predicate}, searchRoot);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

} // namespace Operations
