#include "storage_library/sysmod/timedOutTargets.h"

#include <map>
#include <set>

#include "platform/windows.h"
#include "storage_library/common/trace.h"

namespace Core {
namespace SysMod {

namespace {

// The calling thread's pass.
struct CommandPass {
    // The targets that timed out, with the error.
    std::map<std::string, uint32_t> errors;
    // The targets that failed with another error that tells they did not
    // answer.
    std::set<std::string> unanswered;
    bool flashCommands = false;
};

CommandPass& currentPass()
{
    thread_local CommandPass pass;
    return pass;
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
    currentPass().unanswered.clear();
}

void NoteTimedOutTarget(const std::string& target, uint32_t error)
{
    if (target.empty()) {
        return;
    }
    currentPass().errors.emplace(target, error);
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

void NoteAddressNotRead(const std::string& address)
{
    NoteUnansweredTarget(TargetIdentity(*ParsedTransportAddress(address)));
}

void NoteDiscoveryGaveUp(const std::string& address, const char* reason)
{
    Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY, "Gave up on %s: %s", address.c_str(),
                           reason != nullptr ? reason : "a command failed");
    NoteAddressNotRead(address);
}

bool HasAddressNotAnswered(const std::string& address)
{
    const std::string target = TargetIdentity(*ParsedTransportAddress(address));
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
