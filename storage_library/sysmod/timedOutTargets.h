// The devices that let a command time out during the current pass. A device
// that did not answer one command in time is not asked again in the pass:
// every further command to it fails at once with the error the timed-out
// command received. A flash's own commands are the exception (see
// MarkFlashCommands).
//
// The component begins a pass for its inventory, and for each check before
// and after a flash; a refresh, a reset, a re-enumeration of any device it
// asks for belongs to the pass it runs in. A library thread that
// re-enumerates on its own (the event poller) begins a pass for each round.
//
// Each thread keeps a pass of its own: the component sends the commands of
// one pass on one thread (the inventory on the host's thread, a flash task's
// checks and flashes on the task's worker), and flash tasks may run side by
// side on several workers, one per controller. So the check one task begins
// neither has another task's dead device asked again in the middle of that
// task's pass nor forgets what that task learned; and what one thread learned
// never refuses another thread's commands.
#pragma once

#include <cstdint>
#include <string>

#include "storage_library/sysmod/transportAddress.h"
#include "storage_library/sysmod/unreadPart.h"

namespace Core {
namespace SysMod {

// The identity of the device a transport address names: commands to drives
// behind a controller go through the controller's node, so the node does not
// name the device; instance id (field 3) and own id (field 21) do, or the
// instance id alone for an adapter (a host bus adapter, an NVMe controller).
// Empty when both are.
std::string TargetIdentity(const TransportAddress& fields);

// Whether a failed I/O control ended because the device did not answer in
// time (ERROR_SEM_TIMEOUT, ERROR_TIMEOUT).
bool IsTimeOutError(uint32_t error);
// Whether a failed I/O control tells that the device did not answer: it timed
// out, the transport failed it (ERROR_IO_DEVICE), or the device is not
// functioning or gone (ERROR_GEN_FAILURE, ERROR_DEV_NOT_EXIST,
// ERROR_DEVICE_NOT_CONNECTED). A device that refused the request (an
// unsupported or invalid request, a full buffer) or was busy did answer, and
// so did one whose reply carries a CHECK CONDITION.
bool IsNoAnswerError(uint32_t error);

// Begins a new pass on the calling thread: forgets every device its last
// pass noted.
void BeginCommandPass();
// Notes that a command to the target timed out with the error, in the calling
// thread's pass, and that it got no answer (NoteUnreadSinceTimeOut). An empty
// target is never noted.
void NoteTimedOutTarget(const std::string& target, uint32_t error);
// Notes that a command to the target failed with an error that tells it did
// not answer without timing out, in the calling thread's pass. Such a failure
// costs no wait: the target is still asked in the pass, but it counts as not
// answering (HasAddressNotAnswered). An empty target is never noted.
void NoteUnansweredTarget(const std::string& target);
// Notes a command to the target that got no answer because the target timed
// out in the calling thread's pass: the command that timed out, or one
// refused since. What it asked stays unread, and the target read in part
// (UnreadParts), unless an earlier send of the same request in the pass
// answered it (NoteSettledFromPass). An empty target is never noted.
void NoteUnreadSinceTimeOut(const std::string& target);
// Notes that the last such command to the target took the answer an earlier
// send of the same request in the pass got: it left nothing unread.
void NoteSettledFromPass(const std::string& target);
// The error a command to the target timed out with in the calling thread's
// pass; 0 when none did.
uint32_t TimedOutTargetError(const std::string& target);
// Lets a target that timed out in the calling thread's pass be asked once
// more, where it was not before in the pass: a later walk behind an adapter
// asks again what an earlier walk could not; a target that times out again
// is not asked again in the pass.
void LetTimedOutTargetBeAskedAgain(const std::string& target);
// Whether a command to the device the transport address names timed out, or
// failed with an error that tells it did not answer, in the calling thread's
// pass: the pass could not read it.
bool HasAddressNotAnswered(const std::string& address);
// What a command's request carried back when the transport returned.
struct CommandOutcome {
    // What the route answered: false when the command failed in any way.
    bool sent = false;
    // The I/O control's error (0 when it succeeded).
    uint32_t lowLevelStatus = 0;
    // The controller's command status (0 when the route carries none).
    uint16_t commandStatus = 0;
    // Whether the device answered with a status of its own (a SCSI status
    // such as CHECK CONDITION, an ATA or NVMe status).
    bool deviceStatus = false;
    // Whether a failure without any status is a refusal of the route (a
    // controller's CSMI return code) rather than the device's own answer.
    bool routeStatus = false;
};
// Whether the command got no answer of the device itself, so that the pass
// could not read what it asked: the I/O control failed (a time-out, an I/O
// error, a refusal), the controller failed it with a command status other
// than a short or long transfer, or the route refused it without any status.
// A status the device gave (a CHECK CONDITION of a command it does not
// support, say) is an answer: whoever sent the command judges it.
bool IsUnansweredOutcome(const CommandOutcome& outcome);
// Notes such a command against its target in the calling thread's pass: the
// target counts as not answering (HasAddressNotAnswered) for the rest of the
// pass, but is still asked. Every sender does this, except the one of a
// pause or resume of background activity, which reads nothing.
void NoteCommandOutcome(const std::string& target, const CommandOutcome& outcome);

// The one call of every place where discovery gives up on what it set out to
// read after a command failed, whatever the failure (no answer, a refusal, an
// error status of the device, a CHECK CONDITION, an SMP function result, a
// failed open): the device at the address counts as not read in the pass, or,
// where what failed was a listing, the parent at the address (a controller,
// an adapter, an expander) counts as read only in part, `part` telling what
// it did not list. The reason goes to the discovery trace with the address,
// so that no walk drops a device silently. A status that a retry clears (a
// unit attention, a device becoming ready, a busy device) is an answer: the
// caller retries it and does not call this.
void NoteDiscoveryGaveUp(const std::string& address, const char* reason, UnreadPart part = UnreadPart::Device);
// The same, for a failure that left several parts unread (bits of
// UnreadPart): an enclosure listing whose boxes hold the drives, say.
void NoteDiscoveryGaveUp(const std::string& address, const char* reason, unsigned parts);
// Notes that what a give-up with the reason would leave unread at the address
// was read in the pass, by this send or walk: a give-up of it before no
// longer counts (UnreadParts), nor does one after, since what the pass read
// stays read. Called where that read succeeds, whether or not it failed
// before. The trace keeps every give-up.
void NoteDiscoveryAnswered(const std::string& address, const char* reason);
// Notes that a later walk of the pass read again what a give-up with the
// reason left unread at the address, but that only some of it serves: what
// it still leaves unread is what the give-up left of `left` (bits of
// UnreadPart; a walk that lists the drives behind an adapter again after one
// that could not, while the enclosures the first walk would have built stay
// unlisted), together with `missed`: what the later read showed the give-up
// to have missed for certain, in place of what it could only say may have
// been there. Nothing is remembered for later give-ups.
void NoteDiscoveryReadAgain(const std::string& address, const char* reason, unsigned left, unsigned missed = 0);
// What the pass left unread of the device at the address: the parts of the
// give-ups no later read recovered (bits of UnreadPart), and the device
// itself when a command to it timed out (it was not asked again). 0 when the
// pass read all of it.
unsigned UnreadParts(const std::string& address);
// Notes how many devices of the part (drives, logical drives) the device's
// own listing reported in the pass: the drives a controller's report of its
// physical devices names, the logical drives its identification counts. The
// last answer stands. The inventory holds what it built against it: where
// it holds them all, a give-up of that part left nothing out.
void NoteListedCount(const std::string& address, UnreadPart part, unsigned count);
// What the device's own listing of the part reported in the pass; -1 when
// no listing of it answered.
long ListedCount(const std::string& address, UnreadPart part);

// Marks (true) or unmarks (false) the commands the calling thread sends from
// now on as a flash's own: each image write, its retry in another mode, the
// activation and the confirmation after it. They are always sent, each under
// its own time-out, whatever the pass learned; a time-out among them is noted
// all the same. Returns the mark it replaced, for the caller to set back.
bool MarkFlashCommands(bool flash);
// Whether the calling thread's commands are marked as a flash's own.
bool AreFlashCommands();

} // namespace SysMod
} // namespace Core
