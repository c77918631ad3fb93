#include "storage_library/operations/listingGaveUp.h"

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/operations/parentController.h"
#include "storage_library/sysmod/timedOutTargets.h"

namespace Operations {

void NoteListingGaveUp(const Core::Device& device, const char* reason)
{
    // A device outside the tree stands for itself.
    const Core::DevicePtr self = device.GetSharedSelf();
    const Core::DevicePtr controller = self ? findParentController(self) : Core::DevicePtr();
    const auto* scsi = dynamic_cast<const ConcreteSCSIDevice*>(controller ? controller.get() : &device);
    if (scsi != nullptr) {
        Core::SysMod::NoteDiscoveryGaveUp(scsi->getAddress(), reason);
    }
}

} // namespace Operations
