// The frame every sender shares: parse the address, open its node for reading
// and writing, run the worker, close the node; and tell the calling thread's
// command pass what the request carried back (a node that cannot be opened is
// told by the node itself).
#pragma once

#include <memory>
#include <string>

#include "storage_library/sysmod/passAnswers.h"
#include "storage_library/sysmod/requestRecords.h"
#include "storage_library/sysmod/timedOutTargets.h"
#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

// What each kind of request carries back. BMIC and SCSI requests may travel a
// route (CSMI) that refuses a request with a return code of its own and no
// status; the others fail without a status only when the device gave one
// that the worker read (an ATA task file, an NVMe completion, an SMP result).
inline CommandOutcome OutcomeOf(const Interface::SysMod::Command::BMICRequest& request, bool sent)
{
    return {sent, request.lowLevelStatus, request.commandStatus, request.scsiStatus != 0, true};
}
inline CommandOutcome OutcomeOf(const Interface::SysMod::Command::SCSIRequest& request, bool sent)
{
    return {sent, request.lowLevelStatus, request.commandStatus, request.scsiStatus != 0, true};
}
inline CommandOutcome OutcomeOf(const Interface::SysMod::Command::ATARequest& request, bool sent)
{
    return {sent, request.lowLevelStatus, 0, request.scsiStatus != 0, false};
}
inline CommandOutcome OutcomeOf(const Interface::SysMod::Command::SMPRequest& request, bool sent)
{
    return {sent, request.lowLevelStatus, 0, request.functionResult != 0, false};
}
inline CommandOutcome OutcomeOf(const Interface::SysMod::Command::NVMERequest& request, bool sent)
{
    return {sent, request.lowLevelStatus, 0, request.completionStatus != 0, false};
}
inline CommandOutcome OutcomeOf(const Interface::SysMod::Command::LogicalIORequest& request, bool sent)
{
    return {sent, request.lowLevelStatus, 0, false, false};
}

// A request without a record of its own (a bus rescan), or one that reads
// nothing of the device (a pause or resume of its background activity, whose
// failure its caller reports).
template <typename Worker>
bool withDeviceNode(const std::string& address, Worker worker)
{
    // Held here: a worker that sends to another address meanwhile leaves
    // these fields as they are.
    const std::shared_ptr<const TransportAddress> fields = ParsedTransportAddress(address);
    DeviceNode node(*fields, false);
    return worker(*fields, node);
}

// A request to the device at the address: its outcome counts for the device
// the node's commands reached, and a read that got no answer takes the
// answer an earlier send of it in the pass got, where one did.
template <typename Request, typename Worker>
bool withDeviceNode(const std::string& address, Request& request, Worker worker)
{
    return withDeviceNode(address, [&request, &worker](const TransportAddress& fields, DeviceNode& node) {
        const PassRead read = PassReadOf(request);
        const bool sent = worker(fields, node);
        const CommandOutcome outcome = OutcomeOf(request, sent);
        // A read another send of the pass answered is not a loss.
        const bool answered = sent && !outcome.deviceStatus && !IsUnansweredOutcome(outcome);
        if (SettleFromPass(node.target(), read, request, answered)) {
            return true;
        }
        NoteCommandOutcome(node.target(), outcome);
        return sent;
    });
}

} // namespace SysMod
} // namespace Core
