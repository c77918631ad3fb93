/*
 * Keeps a table from each internal code to one host exit status. Add refuses to replace an
 * existing entry, so Unmap must come before a remap, and Map and Unmap throw for codes not in the
 * table. AddDefaultMapping adds 14 pairs and throws InvalidMapOverrideException at the first pair
 * already present, leaving the earlier pairs in place.
 */
#include "os_common/installer/zvruxStatus.h"

#include "os_common/installer/internalStatus.h"

namespace VelaComponent {

int ZVRUXStatus::Map(int internal) const
{
    auto found = map.find(internal);
    if (found == map.end()) {
        VELA_THROW_DETAIL(UnknownExitStatusException, "Attempted to map status " << internal);
    }
    return found->second;
}

void ZVRUXStatus::Add(int internal, int exitStatus)
{
    auto found = map.find(internal);
    if (found != map.end()) {
        VELA_THROW_DETAIL(InvalidMapOverrideException,
                          "Existing map: " << internal << " => " << found->second);
    }
    map.emplace(internal, exitStatus);
}

void ZVRUXStatus::Unmap(int internal)
{
    auto found = map.find(internal);
    if (found == map.end()) {
        VELA_THROW_DETAIL(UnknownExitStatusException, "Attempted to map status " << internal);
    }
    map.erase(found);
}

bool ZVRUXStatus::Contains(int internal) const
{
    return map.count(internal) != 0;
}

std::string ZVRUXStatus::GetText(int exitStatus) const
{
    // Example: GetText(Map(DeferredFlashSuccess)) gives the reboot sentence, because 21 maps to
    // RebootRequired.
    switch (exitStatus) {
    case FatalError:
        return "A fatal error occurred. See engineering log for details.";
    case Updated:
        return "Selected devices updated successfully.";
    case RebootRequired:
        return "A reboot is required to complete update.";
    case NotAttempted:
        return "Update not attempted (or interrupted). All selected devices are either up-to-date or have newer "
               "versions installed.";
    default:
        return "Unknown";
    }
}

void ZVRUXStatus::AddDefaultMapping()
{
    // Every InternalStatus code gets a pair here, so Map throws only for values outside that enum,
    // or for codes later removed with Unmap.
    Add(Success, Updated);
    Add(FlashNotRequired, NotAttempted);
    Add(NoFlashAttemptMade, NotAttempted);
    // DependencyOrTool and every code from FlashFailed up, plus FlashNotAllowed, map to
    // FatalError. EarlyReturnSuccess and FlashingInterrupted give NotAttempted, like the two
    // no-flash codes.
    Add(DependencyOrTool, FatalError);
    Add(EarlyReturnSuccess, NotAttempted);
    Add(FlashingInterrupted, NotAttempted);
    Add(DeferredFlashSuccess, RebootRequired);
    Add(DeferredFlashSuccessWithLog, RebootRequired);
    Add(ImmediateFlashSuccess, Updated);
    Add(FlashFailed, FatalError);
    Add(FlashNotAllowed, FatalError);
    Add(CommandFailure, FatalError);
    Add(UnexpectedError, FatalError);
    Add(InternalError, FatalError);
}

} // namespace VelaComponent
