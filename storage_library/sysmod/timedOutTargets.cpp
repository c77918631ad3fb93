#include "storage_library/sysmod/timedOutTargets.h"

#include <map>
#include <set>

#include "platform/windows.h"
#include "storage_library/sysmod/passAnswers.h"
#include "storage_library/common/trace.h"

namespace Core {
namespace SysMod {

namespace {

// The calling thread's pass.
struct CommandPass {
    // The targets that timed out, with the error.
    std::map<std::string, uint32_t> errors;
    // The targets that timed out and were let be asked once more.
    std::set<std::string> askedAgain;
    // Per target that timed out: its commands since (the one that timed out
    // included) that got no answer and took none from an earlier send.
    std::map<std::string, unsigned> unreadSinceTimeOut;
    // The targets that failed with another error that tells they did not
    // answer.
    std::set<std::string> unanswered;
    // What discovery gave up on and no later read recovered: per target,
    // the reason of each give-up and what it left unread.
    std::map<std::string, std::map<std::string, unsigned>> gaveUp;
    // What the pass read: per target, the reasons a give-up would have.
    std::map<std::string, std::set<std::string>> answered;
    // What each target's own listings reported: per target, part -> count.
    std::map<std::string, std::map<unsigned, unsigned>> listed;
    bool flashCommands = false;
};

CommandPass& currentPass()
{
    thread_local CommandPass pass;
    return pass;
}

// The target the transport address names.
std::string TargetOf(const std::string& address)
{
    return TargetIdentity(*ParsedTransportAddress(address));
}

} // namespace

std::string TargetIdentity(const TransportAddress& fields)
{
    if (fields[TA_INSTANCE_ID].empty() && fields[TA_OWN_ID].empty()) {
        return std::string();
    }
    return fields[TA_INSTANCE_ID] + "\n" + fields[TA_OWN_ID];
}

bool IsTimeOutError(uint32_t error)
{
    return error == ERROR_SEM_TIMEOUT || error == ERROR_TIMEOUT;
}

bool IsNoAnswerError(uint32_t error)
{
    return IsTimeOutError(error) || error == ERROR_IO_DEVICE || error == ERROR_GEN_FAILURE ||
           error == ERROR_DEV_NOT_EXIST || error == ERROR_DEVICE_NOT_CONNECTED;
}

void BeginCommandPass()
{
    currentPass().errors.clear();
    currentPass().askedAgain.clear();
    currentPass().unreadSinceTimeOut.clear();
    currentPass().unanswered.clear();
    currentPass().gaveUp.clear();
    currentPass().answered.clear();
    currentPass().listed.clear();
    KeepAnswers(false);
}

void NoteTimedOutTarget(const std::string& target, uint32_t error)
{
    if (target.empty()) {
        return;
    }
    currentPass().errors.emplace(target, error);
    // The command that timed out got no answer.
    NoteUnreadSinceTimeOut(target);
}

void NoteUnreadSinceTimeOut(const std::string& target)
{
    // Counted only while the target stands timed out, so that a count is
    // never left without its time-out.
    if (currentPass().errors.count(target) != 0) {
        ++currentPass().unreadSinceTimeOut[target];
    }
}

void NoteSettledFromPass(const std::string& target)
{
    const auto found = currentPass().unreadSinceTimeOut.find(target);
    if (found != currentPass().unreadSinceTimeOut.end() && found->second != 0) {
        --found->second;
    }
}

void NoteUnansweredTarget(const std::string& target)
{
    if (target.empty()) {
        return;
    }
    currentPass().unanswered.insert(target);
}

uint32_t TimedOutTargetError(const std::string& target)
{
    const std::map<std::string, uint32_t>& errors = currentPass().errors;
    const auto found = errors.find(target);
    return found != errors.end() ? found->second : 0;
}

void LetTimedOutTargetBeAskedAgain(const std::string& target)
{
    CommandPass& pass = currentPass();
    if (pass.errors.count(target) != 0 && pass.askedAgain.insert(target).second) {
        pass.errors.erase(target);
        pass.unreadSinceTimeOut.erase(target);
        Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY,
                               "A device that timed out in the pass is asked once more");
    }
}

bool IsUnansweredOutcome(const CommandOutcome& outcome)
{
    // A short (2) or long (3) transfer is a controller's success.
    if (outcome.commandStatus != 0 && outcome.commandStatus != 2 && outcome.commandStatus != 3) {
        return true;
    }
    if (outcome.sent) {
        return false;
    }
    return outcome.lowLevelStatus != 0 ||
           (outcome.routeStatus && outcome.commandStatus == 0 && !outcome.deviceStatus);
}

void NoteCommandOutcome(const std::string& target, const CommandOutcome& outcome)
{
    if (IsUnansweredOutcome(outcome)) {
        NoteUnansweredTarget(target);
    }
}

void NoteDiscoveryGaveUp(const std::string& address, const char* reason, UnreadPart part)
{
    NoteDiscoveryGaveUp(address, reason, Bit(part));
}

void NoteDiscoveryGaveUp(const std::string& address, const char* reason, unsigned parts)
{
    const std::string why = reason != nullptr ? reason : "a command failed";
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "Gave up on %s: %s", address.c_str(), why.c_str());
    const std::string target = TargetOf(address);
    if (target.empty()) {
        return;
    }
    currentPass().unanswered.insert(target);
    const auto answered = currentPass().answered.find(target);
    if (answered != currentPass().answered.end() && answered->second.count(why) != 0) {
        Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "(read before in the pass)");
        return;
    }
    currentPass().gaveUp[target][why] = parts;
}

void NoteDiscoveryAnswered(const std::string& address, const char* reason)
{
    const std::string target = TargetOf(address);
    const std::string why = reason != nullptr ? reason : "";
    if (target.empty()) {
        return;
    }
    currentPass().answered[target].insert(why);
    const auto found = currentPass().gaveUp.find(target);
    if (found == currentPass().gaveUp.end() || found->second.erase(why) == 0) {
        return;
    }
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "Read %s after all: %s", address.c_str(), why.c_str());
    if (found->second.empty()) {
        currentPass().gaveUp.erase(found);
    }
}

void NoteDiscoveryReadAgain(const std::string& address, const char* reason, unsigned left, unsigned missed)
{
    const std::string target = TargetOf(address);
    const auto found = currentPass().gaveUp.find(target);
    if (found == currentPass().gaveUp.end()) {
        return;
    }
    const auto entry = found->second.find(reason != nullptr ? reason : "");
    if (entry == found->second.end()) {
        return;
    }
    // Only what the give-up left unread can stay so.
    entry->second = (entry->second & left) | missed;
    if (entry->second == 0) {
        found->second.erase(entry);
        if (found->second.empty()) {
            currentPass().gaveUp.erase(found);
        }
    }
}

unsigned UnreadParts(const std::string& address)
{
    const std::string target = TargetOf(address);
    if (target.empty()) {
        return 0;
    }
    // A target that timed out was read in part where a command got no answer
    // since and no earlier send answered what it asked.
    const auto unread = currentPass().unreadSinceTimeOut.find(target);
    unsigned parts =
        unread != currentPass().unreadSinceTimeOut.end() && unread->second != 0 ? Bit(UnreadPart::Device) : 0;
    const auto found = currentPass().gaveUp.find(target);
    if (found != currentPass().gaveUp.end()) {
        for (const auto& [reason, part] : found->second) {
            parts |= part;
        }
    }
    return parts;
}

void NoteListedCount(const std::string& address, UnreadPart part, unsigned count)
{
    const std::string target = TargetOf(address);
    if (!target.empty()) {
        currentPass().listed[target][Bit(part)] = count;
    }
}

long ListedCount(const std::string& address, UnreadPart part)
{
    const auto found = currentPass().listed.find(TargetOf(address));
    if (found == currentPass().listed.end()) {
        return -1;
    }
    const auto count = found->second.find(Bit(part));
    return count == found->second.end() ? -1 : static_cast<long>(count->second);
}

bool HasAddressNotAnswered(const std::string& address)
{
    const std::string target = TargetOf(address);
    return !target.empty() && (TimedOutTargetError(target) != 0 || currentPass().unanswered.count(target) != 0);
}

bool MarkFlashCommands(bool flash)
{
    const bool previous = currentPass().flashCommands;
    currentPass().flashCommands = flash;
    return previous;
}

bool AreFlashCommands()
{
    return currentPass().flashCommands;
}

} // namespace SysMod
} // namespace Core
