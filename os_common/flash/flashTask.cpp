/*
 * Flashes a list of devices one after another on a heartbeat-watched task, pausing background
 * activity on the first device's host while it works. For each device it logs the start, checks
 * presence and status, and calls the virtual Flash inside a FlashCommandsScope; Flash must end by
 * throwing one of the outcome exceptions. Each outcome is mapped to a logger counter and a
 * per-device result. CompleteFlash then re-checks the device, asks a failed device which firmware
 * it holds, and escalates the task status to the highest code seen. The vectors outcomeReported,
 * results and descriptions run parallel to devices; resultMutex guards results and statusDevice,
 * and activityMutex guards the activity text that GetMessage returns.
 */
#include "os_common/flash/flashTask.h"

#include "os_common/file/fileHandler.h"
#include "os_common/flash/commandHeartbeat.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/flashCommandsScope.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/image/fwImage.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/timing/commonTime.h"
#include "os_common/ui/optionParser.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "os_dep_windows/signal/commonSignalHandler.h"
#include "os_dep_windows/signal/interruptFlag.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace VelaComponent {

namespace {

// Separator line used in the engineering-log banners printed at the start and end of each flash.
const char* const Rule = "===========================================================";

// If formatting the time throws, "ERROR" is returned in its place, so a bad clock never aborts a
// log line.
std::string Now()
{
    try {
        return CommonTime().ToString();
    } catch (const std::exception&) {
        return "ERROR";
    }
}

bool HasInterfaces(const hal::FlashDeviceBase* device)
{
    return device != nullptr && device->GetHwInterface() != nullptr && device->GetHost() != nullptr &&
           device->GetHost()->GetHwInterface() != nullptr;
}

// The text is appended to a local object first, and a copy carrying it is what gets thrown.
[[noreturn]] void ThrowNullInterface(const char* file, int line)
{
    FlashTaskOutcomes::InternalErrorException e(file, line);
    e << "Invalid NULL device node or HW interface\n";
    throw FlashTaskOutcomes::InternalErrorException(e);
}

// The status text with a note of the post-flash check added. A note whose
// first line the text already holds (the same check failing for an earlier
// device) adds only the detail lines that line's block lacks, below it: no
// two lines of the text are the same.
std::string WithNote(const std::string& text, const std::string& note)
{
    const std::vector<std::string> added = Split(note, "\n", false);
    // An empty note leaves the text exactly as it was.
    if (added.empty()) {
        return text;
    }
    std::vector<std::string> lines = Split(Trim(text), "\n", true);
    const std::size_t before = lines.size();
    // Only an exact match of the note's first line counts as the same check.
    const auto head = std::find(lines.begin(), lines.end(), added.front());
    if (head == lines.end()) {
        // A new check is appended whole at the end of the text.
        lines.insert(lines.end(), added.begin(), added.end());
    } else {
        // The block of that first line: the tab-indented lines below it.
        const auto isDetail = [](const std::string& line) { return !line.empty() && line.front() == '\t'; };
        const std::ptrdiff_t first = head - lines.begin() + 1;
        // The block ends at the first line that does not start with a tab.
        auto end = std::find_if_not(head + 1, lines.end(), isDetail);
        for (auto detail = added.begin() + 1; detail != added.end(); ++detail) {
            if (std::find(lines.begin() + first, end, *detail) == end) {
                // Each inserted line extends the block, so a detail repeated later in the same
                // note is found and skipped. Example: text "A\n\tx\nB" with note "A\n\tx\n\ty"
                // becomes "A\n\tx\n\ty\nB".
                end = lines.insert(end, *detail) + 1;
            }
        }
    }
    // When nothing was added, the caller's text is returned untouched rather than re-joined.
    return lines.size() == before ? text : Join(lines, "\n") + "\n";
}

} // namespace

// Descriptions are taken once here, and a null device gets an empty one; DescribeDevicesNotUpdated
// prints these saved strings.
FlashTask::FlashTask(const std::vector<hal::FlashDeviceBase*>& devices, const Decoder& decoder,
                     const std::string& imageFolder, ComponentXmlHandler* componentXml, TaskXmlHandler* taskXml,
                     ComponentLogger* logger, OptionParser* options)
    : SafeTask<CommonMutex>(DefaultTimeout), devices(devices), decoder(decoder), imageFolder(imageFolder),
      componentXml(componentXml), taskXml(taskXml), logger(logger), options(options), status(0),
      outcomeReported(devices.size(), false), results(devices.size(), Result::NotTried)
{
    descriptions.reserve(devices.size());
    for (const hal::FlashDeviceBase* device : devices) {
        descriptions.push_back(device != nullptr ? device->GetDescription() : std::string());
    }
}

FlashTask::~FlashTask() = default;

void FlashTask::Run()
{
    // The heartbeat watch stays installed for all of Run, including the resume and the final
    // reporting.
    CommandHeartbeat commands(*this);
    const Core::SysMod::CommandWatch::Installed watching(&commands);
    std::string cause;
    try {
        std::unique_ptr<BackgroundActivityControl> control;
        hal::DeviceBase* host = nullptr;
        // Only the first device's host has its background activity paused; when the list is empty
        // or starts with a null device or host, nothing is paused.
        if (!devices.empty() && devices[0] != nullptr && devices[0]->GetHost() != nullptr) {
            host = devices[0]->GetHost();
            SetBackgroundActivity(host, true);
            control = std::make_unique<BackgroundActivityControl>(host);
            SetActivity(std::string());
            // A refused pause is reported, and the flash goes on anyway.
            if (control->PauseFailed()) {
                ReportBackgroundActivity(host, true);
            }
        }
        // Exceptions derived from std::exception that are thrown while flashing a device are
        // caught inside FlashDevices; only other kinds leave it.
        FlashDevices();
        if (control) {
            SetBackgroundActivity(host, false);
        }
        // A controller that refused the pause was never paused by this task:
        // its refused resume leaves nothing paused, so it is neither asked
        // again nor reported. One that offers no pause (a host bus adapter)
        // is asked neither.
        if (control && !control->Release() && !control->PauseFailed() && !RetryResume(host)) {
            ReportBackgroundActivity(host, false);
        }
        SetActivity(std::string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unexpected exception in FlashTask::run(): %s\n", e.what());
        std::fflush(stderr);
        // The text is kept as the cause shown for each device that got no outcome.
        cause = e.what();
    } catch (...) {
        // An exception of another kind, or the worker being stopped after a
        // heartbeat time-out: the devices left still count, then it goes on.
        EndWithoutOutcomes("the flash task was stopped");
        throw;
    }
    // This also runs after a normal end, with an empty cause; devices that all have outcomes add
    // nothing.
    EndWithoutOutcomes(cause);
}

bool FlashTask::RetryResume(hal::DeviceBase* controller)
{
    // A controller that vanished during the flash (a reset, for instance) is
    // given the time a device has to come back after a reset, asked again
    // every interval.
    for (uint32_t waited = 0; waited < ResumeRetryLimitMs; waited += ResumeRetryIntervalMs) {
        // Beats before and after each sleep keep the heartbeat from timing out during the wait.
        Beat(DefaultTimeout);
        Sleep(ResumeRetryIntervalMs);
        Beat(DefaultTimeout);
        if (BackgroundActivityControl::Resume(controller)) {
            if (logger != nullptr) {
                logger->Print(2, "Background activity on controller %s resumed after %u ms\n",
                              controller->GetDescription().c_str(),
                              static_cast<unsigned>(waited + ResumeRetryIntervalMs));
            }
            return true;
        }
    }
    return false;
}

void FlashTask::ReportBackgroundActivity(hal::DeviceBase* controller, bool pause)
{
    if (logger == nullptr) {
        return;
    }
    // A refused pause leaves the controller running; a refused resume may
    // leave it paused.
    const std::string line =
        pause ? "Pausing background activity on controller " + controller->GetDescription() +
                    " failed; the flash goes on with background activity running\n"
              : BackgroundActivityControl::ResumeFailedLine(controller->GetDescription());
    // The line goes to the setup log, the engineering log and the summary.
    logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog | ComponentLogger::Summary, "%s",
                  line.c_str());
}

void FlashTask::EndWithoutOutcomes(const std::string& cause)
{
    // A task must not end looking successful when some of its devices got no
    // outcome (for example because pausing background activity failed).
    try {
        ReportDevicesWithoutOutcome(cause);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unexpected exception in FlashTask::run(): %s\n", e.what());
        // Reporting that fails still leaves the status at InternalError or above.
        if (status < InternalError) {
            status = InternalError;
        }
    }
}

void FlashTask::ReportDevicesWithoutOutcome(const std::string& cause)
{
    for (size_t i = 0; i < devices.size(); ++i) {
        if (outcomeReported[i]) {
            continue;
        }
        InternalErrorException e(__FILE__, __LINE__);
        e << "Flash did not report any status";
        if (!cause.empty()) {
            e << ": " << cause;
        }
        const InternalErrorException raised(e);
        // The device is marked before escalating, so a second call does not report it again.
        outcomeReported[i] = true;
        if (logger != nullptr) {
            // Each device without an outcome is counted as a failed flash.
            logger->AddToCounter(ComponentLogger::FlashFailed, 1);
        }
        EscalateStatus(devices[i], raised.GetCode(), raised.what());
    }
}

void FlashTask::HandleOutcome(size_t index, int counter, int code, const std::string& text, bool complete)
{
    outcomeReported[index] = true;
    // A failed flash's device may still tell that it holds the image: the
    // report after the flash asks it (ReadHeldFirmware).
    const bool updated = counter == ComponentLogger::Activated || counter == ComponentLogger::RebootNeeded ||
                         counter == ComponentLogger::PowerCycleNeeded;
    SetResult(devices[index], updated ? Result::Updated : Result::NotUpdated);
    if (logger != nullptr) {
        logger->AddToCounter(counter, 1);
    }
    // A complete outcome goes through the post-flash check and the report; an incomplete one, an
    // interrupt, is only escalated, and any error in doing so is swallowed.
    if (complete) {
        CompleteFlash(devices[index], code, text);
        return;
    }
    try {
        EscalateStatus(devices[index], code, text);
    } catch (const std::exception&) {
    }
}

void FlashTask::SetActivity(const std::string& text)
{
    // GetMessage reads the same text under this lock.
    CommonLock lock(&activityMutex);
    activity = text;
}

void FlashTask::SetFlashing(const std::string& description)
{
    // An empty description clears the activity text.
    SetActivity(description.empty() ? description : "Flashing <" + description + ">");
}

void FlashTask::SetBackgroundActivity(const hal::DeviceBase* controller, bool pause)
{
    SetActivity(std::string(pause ? "Pausing" : "Resuming") + " background activity on controller <" +
                controller->GetDescription() + ">");
}

std::string FlashTask::GetMessage()
{
    // The base task's message takes precedence; the activity text is shown only when that message
    // is empty.
    std::string location = SafeTask<CommonMutex>::GetMessage();
    if (!location.empty()) {
        return location;
    }
    CommonLock lock(&activityMutex);
    return activity;
}

void FlashTask::FlashDevices()
{
    for (size_t i = 0; i < devices.size(); ++i) {
        hal::FlashDeviceBase* device = devices[i];
        SetFlashing(device != nullptr ? device->GetDescription() : std::string());
        // A device still marked Flashing when the task stops is later reported as not known to
        // hold the new firmware.
        SetResult(device, Result::Flashing);
        Beat();
        try {
            // The interrupt is checked only before each device starts, never during a flash.
            if (IsInterrupted()) {
                if (logger != nullptr) {
                    logger->Print(2, "Canceling Flash of <%s>\n",
                                  device != nullptr ? device->GetDescription().c_str() : "");
                }
                Beat();
                throw FlashingInterruptException(__FILE__);
            }
            // Saved so that ReadHeldFirmware can tell a version that was already running from one
            // the flash installed.
            firmwareBefore = device != nullptr ? device->GetFirmwareVersion() : std::string();
            BeginFlash(device);
            Beat();
            // Virtual: a derived task may add its own refusals, thrown as outcomes like any other.
            CheckDevice(device);
            {
                // The flash's own commands go to the device whatever the
                // check before it learned.
                const hal::FlashCommandsScope flashCommands(*device->GetHwInterface());
                Flash(device);
            }
            Beat();
            // Reached only when Flash returns normally, which is itself treated as an internal
            // error.
            InternalErrorException e(__FILE__, __LINE__);
            e << "Flash did not report any status";
            throw InternalErrorException(e);
        } catch (const DeferredFlashSuccessPowerCycleException& e) {
            HandleOutcome(i, ComponentLogger::PowerCycleNeeded, e.GetCode(), e.what(), true);
        } catch (const FlashDeferredGenericSuccessException& e) {
            HandleOutcome(i, ComponentLogger::RebootNeeded, e.GetCode(), e.what(), true);
        } catch (const FlashSuccessException& e) {
            HandleOutcome(i, ComponentLogger::Activated, e.GetCode(), e.what(), true);
        } catch (const FlashingInterruptException& e) {
            HandleOutcome(i, ComponentLogger::InterruptedFailed, e.GetCode(), e.what(), false);
        } catch (const FlashException& e) {
            HandleOutcome(i, ComponentLogger::FlashFailed, e.GetCode(), e.what(), true);
        } catch (const std::exception& e) {
            // A non-outcome std exception is reported with the UnexpectedError code.
            HandleOutcome(i, ComponentLogger::FlashFailed, UnexpectedError, e.what(), true);
        } catch (...) {
            // Any other kind of exception sets the status and leaves the loop, so the remaining
            // devices are reported by Run's catch-all.
            status = UnexpectedError;
            Beat();
            throw;
        }
        Beat();
    }
    SetFlashing(std::string());
}

void FlashTask::BeginFlash(hal::FlashDeviceBase* device)
{
    if (!HasInterfaces(device)) {
        ThrowNullInterface(__FILE__, __LINE__);
    }
    const std::string description = device->GetDescription();
    const std::string current = device->GetFirmwareVersion();
    const std::string next = GetImageVersion(device);
    std::string details;
    device->PrintFlashDetails(details);
    logger->Print(4, "Flashing %s [ %s -> %s ]\n", description.c_str(), current.c_str(), next.c_str());
    logger->Print(2, "\n%s\n%s\nFlashing device: %s\n%s\n", Rule, Rule, details.c_str(), Rule);
    logger->Print(1, "%s Begin flash\nModel: %s\nLocation: %s\nCurrent firmware %s, flashing to %s\n", Now().c_str(),
                  device->GetModel().c_str(), description.c_str(), current.c_str(), next.c_str());
}

void FlashTask::CheckPresence(hal::FlashDeviceBase* device)
{
    hal::StorageApiInterface* hw = device->GetHwInterface();
    // A new command pass is begun before the descendants are refreshed and the device is
    // re-enumerated; CompleteFlash relies on this to read the not-answering state before the check
    // runs.
    hw->BeginCommandPass();
    device->RefreshDescendants();
    hw->ReenumerateDevice(device->GetId());

    if (!hw->DeviceExists(device->GetId())) {
        logger->Print(2, "Device %s is no longer detected on system\n", device->GetDescription().c_str());
        FlashNotAllowedException e(__FILE__, __LINE__);
        e << "Device is no longer detected on system.";
        // A device that vanished is refused with FlashNotAllowed.
        throw FlashNotAllowedException(e);
    }
}

void FlashTask::CheckAssociateStatus(hal::FlashDeviceBase* device, bool healthy, const std::string& status)
{
    if (healthy) {
        return;
    }
    // The "force-ignore-bad-dev-status" option turns the refusal into a logged warning.
    if (options == nullptr || !options->IsGiven(std::string("force-ignore-bad-dev-status"))) {
        logger->Print(2, "Status of device %s associate is now %s\n", device->GetDescription().c_str(), status.c_str());
        FlashNotAllowedException e(__FILE__, __LINE__);
        e << "Usually this is because an Array/LUN has become degraded.";
        throw FlashNotAllowedException(e);
    }
    logger->Print(2, "Status of device %s associate is now %s, ignoring...\n", device->GetDescription().c_str(),
                  status.c_str());
}

void FlashTask::CheckDevice(hal::FlashDeviceBase* device)
{
    if (!HasInterfaces(device)) {
        ThrowNullInterface(__FILE__, __LINE__);
    }
    CheckPresence(device);

    std::string deviceStatus;
    if (!device->IsStatusOk(deviceStatus)) {
        // The same option lets a device whose own status is bad go ahead, with the status logged.
        if (options == nullptr || !options->IsGiven(std::string("force-ignore-bad-dev-status"))) {
            logger->Print(2, "Status of the device %s is now %s\n", device->GetDescription().c_str(),
                          deviceStatus.c_str());
            FlashNotAllowedException e(__FILE__, __LINE__);
            e << "The device status is no longer OK.";
            throw FlashNotAllowedException(e);
        }
        logger->Print(2, "Status of the device %s is now %s but ignoring....\n", device->GetDescription().c_str(),
                      deviceStatus.c_str());
    }
}

void FlashTask::CompleteFlash(hal::FlashDeviceBase* device, int code, const std::string& text)
{
    // Guards against escalating twice: once set, a failure inside EscalateStatus is not followed
    // by a second escalation with the raw text.
    bool escalated = false;
    try {
        if (!HasInterfaces(device)) {
            ThrowNullInterface(__FILE__, __LINE__);
        }
        std::string message = Trim(text);
        if (!message.empty()) {
            message += "\n";
        }

        // Whether the device left a command of the flash unanswered: the
        // check below begins a pass of its own.
        const bool unanswered = code >= FlashFailed && device->GetHwInterface()->IsNotAnswering(device->GetId());
        try {
            // A failed re-check never changes the outcome code; its message is merged into
            // statusText.
            CheckDevice(device);
        } catch (const FlashException& e) {
            const std::string note = Trim(e.what());
            logger->Print(4, "%s\n", note.c_str());
            // Example: when the same check fails for two devices, the second adds only the detail
            // lines the first did not already have.
            statusText = WithNote(statusText, note);
        } catch (const std::exception&) {
        }
        // Only failure codes lead to asking the device which firmware it holds.
        if (code >= FlashFailed) {
            message += ReadHeldFirmware(device, unanswered);
        }

        logger->Print(3, "%s Complete flash, status %d\n%s", Now().c_str(), code, message.c_str());
        std::string details;
        device->PrintFlashDetails(details);
        logger->Print(2, "\n%s\nCompleted flash of device: %s %s%s\n%s\n", Rule, details.c_str(), message.c_str(),
                      Rule, Rule);
        logger->Print(4, "%s", message.c_str());
        escalated = true;
        EscalateStatus(device, code, message);
    } catch (const std::exception&) {
        // The outcome still counts for the task's status: a device whose
        // report failed must not leave the task looking successful.
        if (!escalated) {
            try {
                EscalateStatus(device, code, text);
            } catch (const std::exception&) {
                // Last resort when even escalation throws: the code is still raised directly.
                if (code > status) {
                    status = code;
                }
            }
        }
        if (!statusText.empty() && statusText.back() != '\n') {
            statusText += "\n";
        }
        // Appended once per device whose report failed.
        statusText += "Error occurred while reporting flash end\n";
        try {
            logger->Print(2, "%s", statusText.c_str());
        } catch (const std::exception&) {
        }
    }
}

std::string FlashTask::ReadHeldFirmware(hal::FlashDeviceBase* device, bool unanswered)
{
    // A flash command that failed (one answered after its time-out, for
    // one) may still have left the image with the device: what the device
    // reports is what runs after the next reboot. The failure stands.
    std::string version;
    try {
        version = GetImageVersion(device);
    } catch (const std::exception&) {
        // Without the image version there is nothing to compare against, so nothing is said.
        return std::string();
    }
    if (device == nullptr || device->GetHwInterface() == nullptr) {
        return std::string();
    }
    hal::FlashDeviceBase::HeldFirmware held = hal::FlashDeviceBase::HoldsUnknown;
    try {
        // The read is the flash's own: it is sent whatever the check after
        // the flash learned of the device.
        const hal::FlashCommandsScope flashCommands(*device->GetHwInterface());
        held = AskHeldFirmware(device, version);
    } catch (const std::exception&) {
    }
    // Example: before the flash the device ran "1.2" and the image is "1.2"; the device reports it
    // running, so the flash changed nothing and nothing is reported.
    if (held == hal::FlashDeviceBase::HoldsRunning && version == firmwareBefore) {
        held = hal::FlashDeviceBase::HoldsNeither;
    }
    if (held == hal::FlashDeviceBase::HoldsUntold) {
        // An untold answer becomes unknown only when the device left a flash command unanswered;
        // otherwise it counts as holding neither.
        held = unanswered ? hal::FlashDeviceBase::HoldsUnknown : hal::FlashDeviceBase::HoldsNeither;
    }
    if (held == hal::FlashDeviceBase::HoldsNeither) {
        return std::string();
    }
    // The result then feeds DescribeDevicesNotUpdated, which skips Updated devices and reports
    // NotKnown ones as uncertain.
    SetResult(device, held == hal::FlashDeviceBase::HoldsUnknown ? Result::NotKnown : Result::Updated);
    if (held == hal::FlashDeviceBase::HoldsUnknown) {
        return "The device could not be read after the failed flash: whether it holds firmware " + version +
               " is not known\n";
    }
    if (held == hal::FlashDeviceBase::HoldsAcceptedForReboot) {
        // This counter is added on top of the FlashFailed counter already counted by
        // HandleOutcome.
        logger->AddToCounter(ComponentLogger::RebootNeeded, 1);
        return "The device could not be read after the failed flash; its controller accepted firmware " + version +
               " for the next reboot\n";
    }
    const bool staged = held == hal::FlashDeviceBase::HoldsStaged;
    logger->AddToCounter(staged ? ComponentLogger::RebootNeeded : ComponentLogger::Activated, 1);
    return "The device reports firmware " + version +
           (staged ? " staged: the new firmware may run after the next reboot\n"
                   : " running: the new firmware runs although the flash was reported failed\n");
}

hal::FlashDeviceBase::HeldFirmware FlashTask::AskHeldFirmware(hal::FlashDeviceBase* device,
                                                              const std::string& version)
{
    // The default asks the device itself; derived tasks such as DiskFlashTask override this.
    return device->ReadHeldFirmware(version);
}

void FlashTask::EscalateStatus(hal::FlashDeviceBase* device, int code, const std::string& text)
{
    if (device != nullptr) {
        device->Write(text.c_str());
    }
    // An equal code keeps the earlier text. Example: two FlashFailed outcomes keep the first one's
    // text, and a later InternalError replaces it.
    if (code > status || statusText.empty()) {
        statusText = Trim(text);
        CommonLock lock(&resultMutex);
        // statusDevice is set under resultMutex because DescribeDevicesNotUpdated reads it under
        // that lock.
        statusDevice = device;
    }
    if (code > status) {
        if (logger != nullptr) {
            logger->Print(2, "Escalating flash error status\n");
        }
        status = code;
    }
}

void FlashTask::SetResult(const hal::FlashDeviceBase* device, Result result)
{
    CommonLock lock(&resultMutex);
    // Every entry holding this pointer is updated, so a device listed twice shares one result.
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] == device) {
            results[i] = result;
        }
    }
}

std::vector<std::string> FlashTask::DescribeDevicesNotUpdated(bool statusMessageShown) const
{
    std::vector<std::string> lines;
    CommonLock lock(&resultMutex);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] == nullptr || results[i] == Result::Updated) {
            continue;
        }
        const std::string& description = descriptions[i];
        // When the status message has been shown and it names this device, the device is not
        // listed a second time.
        if (statusMessageShown && devices[i] == statusDevice &&
            (statusText.find(description) != std::string::npos ||
             statusText.find(devices[i]->GetDescription()) != std::string::npos)) {
            continue;
        }
        // A device whose flash was stopped, or that could not be read after
        // its failed flash, may hold the image all the same.
        const bool notKnown = results[i] == Result::Flashing || results[i] == Result::NotKnown;
        lines.push_back("Device " + description +
                        (notKnown ? " failed to flash, and whether it holds the new firmware is not known"
                                  : " was not updated") +
                        "; see the engineering log\n");
    }
    return lines;
}

std::string FlashTask::FindImageFile(hal::FlashDeviceBase* device)
{
    FileManager::Directory directory(imageFolder);
    return componentXml->FindImageFile(directory, device);
}

std::string FlashTask::GetImageVersion(hal::FlashDeviceBase* device)
{
    // The version of the chosen image file is preferred; when it is empty, the component XML's own
    // version is used.
    const std::string version = componentXml->GetImageFileVersion(FindImageFile(device));
    if (!version.empty()) {
        return version;
    }
    return componentXml->GetVersion();
}

ImageInterface* FlashTask::LoadImage(hal::FlashDeviceBase* device)
{
    Beat();
    // One retry on a std exception; if the second read fails, its exception propagates to the
    // caller.
    try {
        ReadImage(device);
    } catch (const std::exception&) {
        Beat();
        logger->Print(2, "WARNING: First attempt to read/decode FW failed! Trying again...\n");
        ReadImage(device);
    }
    Beat();
    return image.get();
}

ImageInterface* FlashTask::ReadImage(hal::FlashDeviceBase* device)
{
    try {
        const std::string path = FindImageFile(device);
        if (path.empty() || !FileManager::FileExists(path)) {
            InternalErrorException e(__FILE__, __LINE__);
            e << "Failed to find FW Image " << path;
            throw InternalErrorException(e);
        }
        logger->Print(3, "Using firmware image %s\n", path.c_str());
        // An image already loaded from the same path is reused without reading the file again.
        if (path != imagePath || !image) {
            image.reset();
            imagePath.clear();
            image = std::make_unique<FwImage<FileManager::FileHandler>>(path);
            // An image with no data or a size of zero is treated as a read failure.
            if (image->GetData() == nullptr || image->GetSize() == 0) {
                InternalErrorException e(__FILE__, __LINE__);
                e << "Failed to read FW Image";
                throw InternalErrorException(e);
            }
            logger->Print(3, "Firmware Image Size %d\n", static_cast<int>(image->GetSize()));
            imagePath = path;
        }
        return image.get();
    } catch (...) {
        // On any failure the cache is cleared, so the next call reads the file afresh.
        image.reset();
        imagePath.clear();
        throw;
    }
}

std::string FlashTask::ToString() const
{
    std::string text = "Devices [";
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) {
            // Nine spaces line each further device up under the first, after "Devices [".
            text += "\n         ";
        }
        if (devices[i] != nullptr) {
            text += devices[i]->GetDescription();
        }
    }
    text += "]: " + std::to_string(status);
    if (!statusText.empty()) {
        // Each line of the status text is indented by two spaces.
        text += "\n  " + ReplaceAll(Trim(statusText), "\n", "\n  ");
    }
    text += "\n";
    return text;
}

void FlashTask::OnInterrupt(int signalNumber)
{
    VelaComponent::OnInterrupt(signalNumber);
}

void FlashTask::EnableInterruptHandling()
{
    // Clearing the flag first keeps an earlier interrupt from cancelling the next task.
    ClearInterrupted();
    CommonSignalHandler& handler = CommonSignalHandler::Instance();
    handler.InstallSaved();
    handler.InstallInterruptHandler();
}

void FlashTask::DisableInterruptHandling()
{
    // Cleared here as well, so an interrupt seen during this task does not carry over once the
    // handler is restored.
    ClearInterrupted();
    CommonSignalHandler::Instance().RestoreHandler();
}

bool FlashTask::IsInterrupted()
{
    return VelaComponent::IsInterrupted();
}

} // namespace VelaComponent
