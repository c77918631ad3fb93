#include "storage_library/operations/listingGaveUp.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/sysmod/timedOutTargets.h"

namespace Operations {

namespace {

// The nearest array controller or host bus adapter at or above the device; a
// device outside the tree stands for itself.
const ConcreteSCSIDevice* listingController(const Core::Device& device, Core::DevicePtr& holder)
{
    const Core::DevicePtr self = device.GetSharedSelf();
    holder = self ? findParentController(self) : Core::DevicePtr();
    return dynamic_cast<const ConcreteSCSIDevice*>(holder ? holder.get() : &device);
}

// The reason as the pass keeps it: a listing visited below the controller
// (from a drive cage, an enclosure, a drive) is told apart from the same
// listing of the controller itself or of another device below it.
std::string keyedReason(const Core::Device& device, const Core::DevicePtr& controller, const std::string& reason)
{
    if (!controller || controller.get() == &device) {
        return reason;
    }
    return reason + " (visiting " + device.GetUniqueId() + ")";
}

} // namespace

void NoteListingGaveUp(const Core::Device& device, const std::string& reason, Core::SysMod::UnreadPart part)
{
    NoteListingGaveUp(device, reason, Core::SysMod::Bit(part));
}

void NoteListingGaveUp(const Core::Device& device, const std::string& reason, unsigned parts)
{
    Core::DevicePtr holder;
    if (const ConcreteSCSIDevice* scsi = listingController(device, holder)) {
        Core::SysMod::NoteDiscoveryGaveUp(scsi->getAddress(), keyedReason(device, holder, reason).c_str(), parts);
    }
}

void NoteListingAnswered(const Core::Device& device, const std::string& reason)
{
    Core::DevicePtr holder;
    if (const ConcreteSCSIDevice* scsi = listingController(device, holder)) {
        Core::SysMod::NoteDiscoveryAnswered(scsi->getAddress(), keyedReason(device, holder, reason).c_str());
    }
}

} // namespace Operations
