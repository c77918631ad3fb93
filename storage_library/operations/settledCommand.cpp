#include "storage_library/operations/settledCommand.h"

namespace Operations {

Core::SysMod::SettledEnd sendSettledCommand(ScsiCommand& command, SCSIDevice& device)
{
    return Core::SysMod::SendSettledScsiCommand([&](uint8_t& scsiStatus, Core::SysMod::SenseCode& sense) {
        const bool good = command.execute(device);
        const Interface::SysMod::Command::SCSIRequest& request = command.getRequest();
        scsiStatus = good ? 0 : request.scsiStatus;
        // Not GOOD without a status of the device: the request itself failed.
        if (!good && scsiStatus == 0) return false;
        sense = Core::SysMod::SenseCodeOf(request.senseBuffer, command.getSenseDataLength());
        return true;
    });
}

} // namespace Operations
