#include "storage_library/sysmod/timedOutTargets.h"

#include <map>

#include "platform/windows.h"

namespace Core {
namespace SysMod {

namespace {

// The calling thread's pass.
struct CommandPass {
    std::map<std::string, uint32_t> errors;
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

void BeginCommandPass()
{
    currentPass().errors.clear();
}

void NoteTimedOutTarget(const std::string& target, uint32_t error)
{
    if (target.empty()) {
        return;
    }
    currentPass().errors.emplace(target, error);
}

uint32_t TimedOutTargetError(const std::string& target)
{
    const std::map<std::string, uint32_t>& errors = currentPass().errors;
    const auto found = errors.find(target);
    return found != errors.end() ? found->second : 0;
}

bool HasAddressTimedOut(const std::string& address)
{
    const std::string target = TargetIdentity(*ParsedTransportAddress(address));
    return !target.empty() && TimedOutTargetError(target) != 0;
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
