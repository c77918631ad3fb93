#include "storage_library/sysmod/timedOutTargets.h"

#include <map>
#include <mutex>

#include "platform/windows.h"

namespace Core {
namespace SysMod {

namespace {

// Commands to several devices may be in flight on several threads.
struct TimedOutTargets {
    std::mutex mutex;
    std::map<std::string, uint32_t> errors;
};

TimedOutTargets& timedOutTargets()
{
    static TimedOutTargets targets;
    return targets;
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
    TimedOutTargets& targets = timedOutTargets();
    const std::lock_guard<std::mutex> lock(targets.mutex);
    targets.errors.clear();
}

void NoteTimedOutTarget(const std::string& target, uint32_t error)
{
    if (target.empty()) {
        return;
    }
    TimedOutTargets& targets = timedOutTargets();
    const std::lock_guard<std::mutex> lock(targets.mutex);
    targets.errors.emplace(target, error);
}

uint32_t TimedOutTargetError(const std::string& target)
{
    TimedOutTargets& targets = timedOutTargets();
    const std::lock_guard<std::mutex> lock(targets.mutex);
    const auto found = targets.errors.find(target);
    return found != targets.errors.end() ? found->second : 0;
}

bool HasAddressTimedOut(const std::string& address)
{
    const std::string target = TargetIdentity(*ParsedTransportAddress(address));
    return !target.empty() && TimedOutTargetError(target) != 0;
}

} // namespace SysMod
} // namespace Core
