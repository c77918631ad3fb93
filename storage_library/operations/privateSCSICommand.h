// The SCSI command the pass-through operations build around a caller's
// SCSIRequest record: the record is copied whole at send time, so what goes
// out is exactly what the caller filled in (direction, time-out, CDB, data
// and sense pointers); the transport's statuses land in the command's copy.
#pragma once

#include "storage_library/commands/scsiCommand.h"
#include "storage_library/commands/scsiDevice.h"

#include <cstring>

namespace Operations {

class PrivateSCSICommand : public ScsiCommand {
public:
    // bypassReadCache: neither looked up in nor stored by the read cache.
    PrivateSCSICommand(Interface::SysMod::Command::SCSIRequest* request, bool bypassReadCache) : request_(request)
    {
        setBypassReadCache(bypassReadCache);
        setNoCacheStore(bypassReadCache);
    }

    bool send(SCSIDevice& device) override
    {
        std::memcpy(&getRequest(), request_, sizeof(*request_));
        return device.send(*this) && getRequest().scsiStatus == 0;
    }

private:
    Interface::SysMod::Command::SCSIRequest* request_;
};

} // namespace Operations
