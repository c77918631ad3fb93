// The install run: the devices to flash, the final filters, the flash tasks
// on the task pool and the worst outcome.
#include "os_common/flash/diskFlashTask.h"
#include "os_common/flash/flashableFinder.h"
#include "os_common/flash/hostFlashTask.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/image/decoder.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/installer/installer.h"
#include "os_common/installer/installerSupport.h"
#include "os_common/threads/taskPool.h"
#include "os_common/threads/taskQueue.h"
#include "os_common/xml/file/selectionXmlHandler.h"
#include "os_dep_windows/threads/commonThread.h"

namespace VelaComponent {

namespace {

// Name of the selection file's user option. When its value is "true", every selected flash device
// is switched to deferred taking-effect.
const char* const kDeferredOption = "Use deferred update on selected devices";

// Builds the pointer list that the flash task constructors take, in the set's iteration order.
std::vector<hal::FlashDeviceBase*> FlashDevices(const hal::DeviceSet& devices)
{
    std::vector<hal::FlashDeviceBase*> list;
    for (hal::DeviceBase* device : devices) {
        list.push_back(dynamic_cast<hal::FlashDeviceBase*>(device));
    }
    return list;
}

} // namespace

// With -u the devices come from the selection file, otherwise they are all the candidates. Flash
// ends by throwing InstallerExitException, which Guard lets through unchanged.
void Installer::Run()
{
    InstallerSupport::Guard("exception while running installer", [&] {
        hal::DeviceSet devices = options.IsGiven('u') ? ReadSelection(options.GetArgument('u')) : candidates;
        Flash(devices);
    });
}

// The file is parsed under Guard, then the handler matches its entries against the candidates.
// UserSkipped grows by the number of candidates minus the number selected: 5 candidates with 3
// selected adds 2. Every selected device must be one of the candidates, or the run fails naming
// the pointer.
hal::DeviceSet Installer::ReadSelection(const std::string& path)
{
    SelectionXmlHandler selection;
    InstallerSupport::Guard("Error when parsing Selection XML file", [&] {
        selection.ReadFile(path.c_str());
        logger->Print(ComponentLogger::EngineeringLog, "%s", selection.ToString().c_str());
    });
    selection.AddCandidates(candidates);
    hal::DeviceSet selected;
    selection.SelectDevices(selected);
    logger->AddToCounter(ComponentLogger::UserSkipped,
                         static_cast<int>(candidates.size()) - static_cast<int>(selected.size()));
    for (hal::DeviceBase* device : selected) {
        if (!SetContains(candidates, device)) {
            INSTALLER_FAIL("Invalid device " << static_cast<const void*>(device));
        }
    }
    // The user options are applied after the candidate check, so only accepted devices get
    // TakesEffectDeferred, and devices that are not flash devices are left unchanged.
    for (const auto& option : selection.GetUserOptions()) {
        if (option.first == kDeferredOption && option.second == "true") {
            for (hal::DeviceBase* device : selected) {
                if (auto* flashDevice = dynamic_cast<hal::FlashDeviceBase*>(device)) {
                    flashDevice->takesEffect = hal::TakesEffectDeferred;
                }
            }
        }
    }
    return selected;
}

// The steps run in this order: filters (which can throw and end the run), grouping, one task per
// group, the run, combining the results, then the not-updated lines. The call always ends by
// throwing InstallerExitException with the chosen message and code.
void Installer::Flash(hal::DeviceSet devices)
{
    ApplyFinalFilters(devices);
    const DeviceGroups groups = GroupDevices(devices);
    TaskList list;
    // tasks owns the task objects while list holds raw pointers to them. firstOwned marks where
    // this call's tasks begin, so a failure while building drops only those tasks before
    // rethrowing.
    const size_t firstOwned = tasks.size();
    try {
        for (const auto& [kind, keyed] : groups) {
            for (const auto& [key, group] : keyed) {
                // Each task gets its own decoder. A malformed key fails the run before the
                // remaining tasks are built.
                const Decoder decoder = MakeDecoder();
                std::unique_ptr<FlashTask> task;
                // Kind 0 is the controller, HBA and SEP group from GroupDevices and gets a
                // HostFlashTask. Every other group gets a DiskFlashTask.
                if (kind == 0) {
                    task = std::make_unique<HostFlashTask>(FlashDevices(group), decoder, GetComponentFolder(),
                                                           &componentXml, &taskXml, logger, &options);
                } else {
                    task = std::make_unique<DiskFlashTask>(FlashDevices(group), decoder, GetComponentFolder(),
                                                           &componentXml, &taskXml, logger, &options);
                }
                // The raw pointer is taken before the move. The object stays owned by tasks, so
                // the pointer in list stays valid while tasks holds it.
                list.push_back(task.get());
                tasks.push_back(std::move(task));
            }
        }
    } catch (...) {
        tasks.resize(firstOwned);
        throw;
    }

    std::string message;
    const bool completed = RunTasks(list);
    const int code = CombineResults(completed, list, message);
    // This runs after the combined message is chosen, because each task compares its own status
    // message against it.
    NameDevicesNotUpdated(list, completed, message);
    throw InstallerExitException(message, code);
}

// A task is told its lines were already shown only when every task completed and its message is
// the one chosen for the exit. Each line is both stored in unreadDeviceLines and written to the
// setup and engineering logs.
void Installer::NameDevicesNotUpdated(const TaskList& list, bool completed, const std::string& message)
{
    for (const FlashTask* task : list) {
        const bool shown = completed && task->GetStatusMessage() == message;
        for (const std::string& line : task->DescribeDevicesNotUpdated(shown)) {
            unreadDeviceLines.push_back(line);
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "%s", line.c_str());
        }
    }
}

// If any task did not complete, the result is DependencyOrTool with a fixed message, whatever the
// tasks' own statuses are.
int Installer::CombineResults(bool completed, TaskList& list, std::string& message)
{
    if (completed) {
        return GetWorstStatus(list, message);
    }
    message = "Not all threads completed successfully. "
              "Any active/pending flashes could have timed-out and can not be confirmed successful. "
              "See log for details";
    return DependencyOrTool;
}

// An empty input throws NoFlashAttemptMade at once. Without --force the vendor filter applies. The
// rewrite and downgrade filters apply only in silent mode, and only when neither their own option
// nor --force is given. Example: "-s -e" adds the vendor and downgrade filters but not rewrite.
void Installer::ApplyFinalFilters(hal::DeviceSet& devices)
{
    if (devices.empty()) {
        VELA_THROW(NoFlashAttemptMadeException);
    }
    const size_t entering = devices.size();
    const bool force = options.IsGiven("force");
    const bool silent = options.IsGiven("silent");
    DeviceVendorFilter vendor;
    RewriteFilter rewrite(&componentXml, GetComponentFolder());
    DowngradeFilter downgrade(&componentXml, GetComponentFolder());
    FlashableFinder finder;
    if (!force) {
        finder.AddFilter(&vendor);
    }
    if (silent && !options.IsGiven("rewrite") && !force) {
        finder.AddFilter(&rewrite);
    }
    if (silent && !options.IsGiven("downgrade") && !force) {
        finder.AddFilter(&downgrade);
    }
    devices = finder.Find(devices);

    const int bothLogs = ComponentLogger::SetupLog | ComponentLogger::EngineeringLog;
    // All three filters are reported, whether or not they were added to the finder, and only
    // non-empty text is printed.
    for (FilterInterface* filter : std::vector<FilterInterface*>{&vendor, &downgrade, &rewrite}) {
        const hal::DeviceSet refused = filter->GetRejectedDevices();
        const std::string text = FormatDeviceList(
            refused, "The following " + ToString(static_cast<unsigned long long>(refused.size())) +
                         " device(s) will not be updated",
            filter->GetDescription());
        if (!text.empty()) {
            logger->Print(bothLogs, "%s\n", text.c_str());
        }
    }
    // Deferred selection runs after the filters, so any devices it drops are also counted in
    // ComponentSkipped below.
    if (options.IsGiven("deferred")) {
        for (hal::DeviceBase* device : SelectDeferred(devices)) {
            logger->Print(bothLogs, "Device %s will not be updated because it does not support deferred flashing\n",
                          device->GetDescription().c_str());
        }
    }
    logger->AddToCounter(ComponentLogger::ComponentSkipped,
                         static_cast<int>(entering) - static_cast<int>(devices.size()));
    // When no device is left, downgrade rejects make the outcome NoFlashAttemptMade, and anything
    // else gives FlashNotRequired.
    if (devices.empty()) {
        if (!downgrade.GetRejectedDevices().empty()) {
            VELA_THROW(NoFlashAttemptMadeException);
        }
        VELA_THROW(FlashNotRequiredException);
    }
}

// Every flash device in the set is switched to TakesEffectDeferred. Only without -u are the ones
// that do not support it removed and returned. The loop runs over a copy, because the set itself
// is erased from. Example: two devices, one without support, leaves one in the set and returns one
// without -u, and keeps both with -u.
hal::DeviceSet Installer::SelectDeferred(hal::DeviceSet& devices)
{
    hal::DeviceSet dropped;
    const bool selection = options.IsGiven('u');
    const hal::DeviceSet all = devices;
    for (hal::DeviceBase* node : all) {
        auto* device = dynamic_cast<hal::FlashDeviceBase*>(node);
        if (device == nullptr) {
            continue;
        }
        const bool supported = device->SupportsTakesEffect(hal::TakesEffectDeferred);
        device->takesEffect = hal::TakesEffectDeferred;
        if (!supported && !selection) {
            devices.erase(node);
            dropped.insert(node);
        }
    }
    return dropped;
}

// Devices are grouped by kind, then by key. The key is the host's id (empty without a host), and
// for kind 1 each Array associate's id is appended after "_". Example: a disk on host "H1" in
// array "A2" has the key "H1_A2". Disks with the same host and arrays share a group, and so share
// a task.
Installer::DeviceGroups Installer::GroupDevices(const hal::DeviceSet& devices)
{
    DeviceGroups groups;
    for (hal::DeviceBase* device : devices) {
        const hal::DeviceBase* host = device->GetHost();
        std::string key = host != nullptr ? host->GetId() : std::string();
        const hal::DeviceType type = hal::GetDeviceType(*device);
        int kind = 1;
        if (type == hal::Controller || type == hal::CsmiHba || type == hal::GenericHba || type == hal::SEP) {
            kind = 0;
        } else {
            for (const hal::DeviceBase* associate : device->GetAssociates()) {
                if (hal::GetDeviceType(*associate) == hal::Array) {
                    key += "_" + associate->GetId();
                }
            }
        }
        groups[kind][key].insert(device);
    }
    return groups;
}

// A malformed key becomes a DependencyOrTool failure, and any other std::exception is wrapped with
// this detail. Both handlers throw, so control does not reach the end.
Decoder Installer::MakeDecoder()
{
    try {
        return Decoder::FromKeySetting(logger);
    } catch (const Decoder::MalformedKeyException&) {
        INSTALLER_FAIL("Failed to decompose key");
    } catch (const std::exception& caught) {
        InstallerSupport::Wrap(caught, "exception while building firmware image decoder");
    }
}

// Interrupt handling is switched on for the run and off again on both the normal and the exception
// path. Errors from switching it off are swallowed, so they cannot replace the result or the
// exception being rethrown.
bool Installer::RunTasks(TaskList& list)
{
    FlashTask::EnableInterruptHandling();
    bool completed = false;
    try {
        TaskQueue queue;
        for (FlashTask* task : list) {
            queue.Push(task);
        }
        // The pool has one worker thread. The second argument is true unless
        // --force-ignore-timeouts is given.
        TaskPool<CommonThread> pool(1, !options.IsGiven("force-ignore-timeouts"));
        completed = pool.Run(&queue);
    } catch (...) {
        try {
            FlashTask::DisableInterruptHandling();
        } catch (const std::exception&) {
        }
        throw;
    }
    try {
        FlashTask::DisableInterruptHandling();
    } catch (const std::exception&) {
    }
    return completed;
}

// Logs every task and keeps the highest status together with its message, and on a tie the first
// task wins. If no status is above 0, the result is 0 and message is left untouched. Example:
// statuses 20, 107, 107 give 107 with the second task's message.
int Installer::GetWorstStatus(TaskList& list, std::string& message)
{
    int worst = 0;
    for (FlashTask* task : list) {
        logger->Print(ComponentLogger::EngineeringLog, "%s", task->ToString().c_str());
        if (task->GetStatus() > worst) {
            worst = task->GetStatus();
            message = task->GetStatusMessage();
        }
    }
    return worst;
}

} // namespace VelaComponent
