// The installer's hardware inventory, its flash candidates and their reports,
// the answers given to the host as properties, and discovery mode.
#include "os_common/file/fileHandler.h"
#include "os_common/flash/filter/restrictionFilter.h"
#include "os_common/flash/filter/statusFilters.h"
#include "os_common/flash/filter/supportFilter.h"
#include "os_common/flash/flashableFinder.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/generic/versionBase.h"
#include "os_common/hal/unreadDevices.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/installer/hardwareInterface.h"
#include "os_common/installer/installer.h"
#include "os_common/installer/installerSupport.h"
#include "os_common/installer/libraryContext.h"
#include "os_common/xml/file/discoveryXmlHandler.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace VelaComponent {

namespace {

const char* const kDeferredOption = "Use deferred update on selected devices";

bool IsMakerDrive(const hal::DeviceBase* device)
{
    return dynamic_cast<const hal::FlashDevice::Disk*>(device) != nullptr && Installer::IsMakerDevice(device);
}

// The version value of a text for the device: drive revisions for the
// maker's drives, dotted versions otherwise.
std::unique_ptr<VersionBase> MakeVersion(const hal::DeviceBase* device, const std::string& text)
{
    if (IsMakerDrive(device)) {
        return std::make_unique<ZVDriveVersion>(text);
    }
    return std::make_unique<SimpleVersion>(text);
}

std::string CountTitle(size_t count, const char* tail)
{
    return "The following " + ToString(static_cast<unsigned long long>(count)) + tail;
}

// The line that names a device the run could not read.
std::string UnreadLine(const std::string& name)
{
    return name + " could not be read; see the engineering log\n";
}

// The line that names a device left out for the way its flash would take
// effect: online when it takes neither a deferred nor an immediate flash,
// otherwise it does not take the one chosen.
std::string NotFlashableLine(const std::string& description, bool online)
{
    return "Device " + description +
           " will not be updated because it does not support deferred or immediate flashing" +
           (online ? " online\n" : "\n");
}

// The line that names a controller, an adapter or an expander the inventory
// read only in part, and what it left unread.
std::string PartlyReadLine(const hal::DeviceBase& device)
{
    return hal::DescribeUnreadDevice(device) + " could not be read completely; " + hal::DescribeUnreadPart(device) +
           "; see the engineering log\n";
}

// Of the devices read only in part, those whose lines tell of their drives:
// those lines stand for every device behind them.
std::vector<const hal::DeviceBase*> TellingOfTheirDrives(std::vector<const hal::DeviceBase*> found)
{
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const hal::DeviceBase* device) { return !hal::TellsOfItsDrives(*device); }),
                found.end());
    return found;
}

// Whether one of the devices is in the device's parent chain.
bool IsBehindAnyOf(const hal::DeviceBase& device, const std::vector<const hal::DeviceBase*>& parents)
{
    for (const hal::DeviceBase* above = device.GetParent(); above != nullptr; above = above->GetParent()) {
        if (std::find(parents.begin(), parents.end(), above) != parents.end()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string Installer::GetImageVersion(hal::DeviceBase* device) const
{
    return componentXml.GetImageVersion(dynamic_cast<hal::FlashDeviceBase*>(device), GetComponentFolder());
}

void Installer::BuildHardwareInventory()
{
    InstallerSupport::Guard("exception while building hardware inventory", [&] {
        logger->Print(ComponentLogger::EngineeringLog | ComponentLogger::Summary, "%s (%s), searching...\n",
                      componentXml.GetName("en").c_str(), GetComponentVersion().c_str());
        LibraryContext::Publish(logger->GetEngineeringLogStream(), logger->GetSetupLogStream(), &options);
        hal::StorageApiInterface* hwInterface = HardwareInterface::Create();
        // The inventory is one command pass: a device that did not answer
        // costs it one wait, and what any send of the pass answered, the
        // pass knows.
        hwInterface->BeginInventoryPass();
        systemRoot.BuildDeviceTree(hwInterface);
        std::string tree;
        systemRoot.PrintTree(tree);
        logger->Print(ComponentLogger::EngineeringLog, "%s", tree.c_str());
        // Such a device is neither up to date nor a candidate: it is named in
        // the logs, and again in the summary unless a device it is behind is
        // named there with a clause about its drives (its line tells of the
        // devices behind it, however many were found).
        unreadDeviceLines.clear();
        const std::vector<const hal::DeviceBase*> partlyRead = hal::FindPartlyReadDevices(systemRoot.GetRoot());
        const std::vector<const hal::DeviceBase*> tellingOfDrives = TellingOfTheirDrives(partlyRead);
        for (const hal::DeviceBase* device : hal::FindUnreadDevices(systemRoot.GetRoot())) {
            const std::string line = UnreadLine(hal::DescribeUnreadDevice(*device));
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "%s", line.c_str());
            if (!IsBehindAnyOf(*device, tellingOfDrives)) {
                unreadDeviceLines.push_back(line);
            }
        }
        for (const hal::DeviceBase* parent : partlyRead) {
            unreadDeviceLines.push_back(PartlyReadLine(*parent));
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "%s",
                          unreadDeviceLines.back().c_str());
        }
    });
}

void Installer::IdentifyCandidates()
{
    InstallerSupport::Guard("exception while identifying flash candidates", [&] {
        ApplyCandidateFilters();
        ResolveTakesEffect();
        hal::DeviceBase* oldest = GetOldestDevice();
        const std::string version = GetComponentVersion();
        const std::string description = oldest != nullptr ? oldest->GetDescription() : std::string("n/a");
        const std::string firmware = oldest != nullptr ? oldest->GetFirmwareVersion() : std::string("n/a");
        const std::string image = oldest != nullptr ? GetImageVersion(oldest) : version;
        const int state = GetInstallState();
        logger->Print(ComponentLogger::SetupLog,
                      "Any Supported?:        %s\nComponent Version:     %s\nOldest Device:         %s (%s)\n"
                      "Image Version:         %s\nInstaller State:       %d\n",
                      supported.empty() ? "no" : "yes", version.c_str(), description.c_str(), firmware.c_str(),
                      image.c_str(), state);
        logger->AddToCounter(ComponentLogger::ComponentSkipped,
                             static_cast<int>(supported.size()) - static_cast<int>(candidates.size()));
    });
}

void Installer::ApplyCandidateFilters()
{
    SupportFilter support(&componentXml);
    SpecFilter spec;
    RestrictionFilter restriction(&taskXml);
    StatusFilter status;
    HostStatusFilter hostStatus;
    SEPZoningFilter zoning;

    const bool host = componentXml.IsHostComponent();
    FlashableFinder finder;
    finder.AddFilter(&support);
    finder.AddFilter(&spec);
    finder.AddFilter(&restriction);
    if (!options.IsGiven("force-ignore-bad-dev-status")) {
        finder.AddFilter(host ? static_cast<FilterInterface*>(&hostStatus) : &status);
    }
    if (host) {
        finder.AddFilter(&zoning);
    }
    candidates = finder.Find(&systemRoot.GetRoot());
    supported = support.GetAcceptedDevices();

    const hal::DeviceSet restricted = SetIntersection(restriction.GetRejectedDevices(), supported);
    const hal::DeviceSet notAnswering = SetIntersection(spec.GetNotAnsweringDevices(), supported);
    hal::DeviceSet unspecified = SetIntersection(spec.GetRejectedDevices(), supported);
    // The summary names every one, whatever the package supports, as a device
    // the inventory could not read, unless it is behind a device named with
    // a clause about its drives; the logs list the supported ones
    // below and name the others here.
    const std::vector<const hal::DeviceBase*> tellingOfDrives =
        TellingOfTheirDrives(hal::FindPartlyReadDevices(systemRoot.GetRoot()));
    for (hal::DeviceBase* device : spec.GetNotAnsweringDevices()) {
        unspecified.erase(device);
        const std::string line = UnreadLine(device->GetDescription());
        if (!IsBehindAnyOf(*device, tellingOfDrives)) {
            unreadDeviceLines.push_back(line);
        }
        if (notAnswering.count(device) == 0) {
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "%s", line.c_str());
        }
    }
    const hal::DeviceSet unhealthy = SetIntersection(status.GetRejectedDevices(), supported);
    const hal::DeviceSet hostUnhealthy = SetIntersection(hostStatus.GetRejectedDevices(), supported);
    const hal::DeviceSet zoned = SetIntersection(zoning.GetRejectedDevices(), supported);

    auto report = [&](int level, const hal::DeviceSet& devices, const std::string& title, const std::string& reason) {
        const std::string text = FormatDeviceList(devices, title, reason);
        if (!text.empty()) {
            logger->Print(level, "%s\n", text.c_str());
        }
        // What is meant for the summary names its devices in the one the
        // host reads as well.
        if (!text.empty() && (level & ComponentLogger::Summary) != 0) {
            unreadDeviceLines.push_back(text);
        }
    };
    const int bothLogs = ComponentLogger::SetupLog | ComponentLogger::EngineeringLog;
    const int bothLogsAndSummary = bothLogs | ComponentLogger::Summary;
    // The tree's root (no interface) is no device: it is left out.
    hal::DeviceSet unsupported;
    for (hal::DeviceBase* device : support.GetRejectedDevices()) {
        if (device->GetHwInterface() != nullptr) {
            unsupported.insert(device);
        }
    }
    report(ComponentLogger::EngineeringLog, unsupported, "The following devices are not supported by this component",
           support.GetDescription());
    if (!restricted.empty() || !unspecified.empty() || !notAnswering.empty()) {
        const std::string description = taskXml.GetElement("dependencies/description")->GetValue();
        if (!description.empty()) {
            logger->Print(bothLogs, "%s\n", description.c_str());
        }
    }
    // Every device set apart with a reason is named to the host too; one that
    // did not answer is named there already as a device that could not be
    // read.
    report(bothLogsAndSummary, restricted, CountTitle(restricted.size(), " device(s) will not be updated"),
           restriction.GetDescription());
    report(bothLogs, notAnswering, CountTitle(notAnswering.size(), " device(s) will not be updated"),
           SpecFilter::NotAnsweringDescription());
    report(bothLogsAndSummary, unspecified, CountTitle(unspecified.size(), " device(s) will not be updated"),
           spec.GetDescription());
    report(bothLogsAndSummary, unhealthy, CountTitle(unhealthy.size(), " device(s) will not be updated"),
           status.GetDescription());
    report(bothLogsAndSummary, hostUnhealthy, CountTitle(hostUnhealthy.size(), " device(s) will not be updated"),
           hostStatus.GetDescription());
    report(bothLogsAndSummary, zoned, CountTitle(zoned.size(), " device(s) will not be updated"),
           zoning.GetDescription());
    report(ComponentLogger::EngineeringLog, candidates, CountTitle(candidates.size(), " devices are supported"),
           "Meet all requirements");
}

std::string Installer::FormatDeviceList(const hal::DeviceSet& devices, const std::string& title,
                                        const std::string& reason)
{
    if (devices.empty()) {
        return std::string();
    }
    std::string text = title + "\n";
    for (const hal::DeviceBase* device : devices) {
        text += " * " + device->GetDescription() + "\n";
    }
    text += "Reason:\n" + reason + "\n";
    return text;
}

void Installer::ResolveTakesEffect()
{
    const hal::DeviceSet all = candidates;
    for (hal::DeviceBase* node : all) {
        auto* device = dynamic_cast<hal::FlashDeviceBase*>(node);
        if (device == nullptr) {
            candidates.erase(node);
            continue;
        }
        const int32_t chosen = device->GetTakesEffect();
        if (chosen == hal::TakesEffectImmediate || chosen == hal::TakesEffectDeferred) {
            if (!device->SupportsTakesEffect(chosen)) {
                logger->Print(ComponentLogger::EngineeringLog, "%s", NotFlashableLine(device->GetId(), false).c_str());
                unreadDeviceLines.push_back(NotFlashableLine(device->GetDescription(), false));
                candidates.erase(node);
            }
        } else if (device->SupportsTakesEffect(hal::TakesEffectImmediate)) {
            device->takesEffect = hal::TakesEffectImmediate;
        } else if (device->SupportsTakesEffect(hal::TakesEffectDeferred)) {
            device->takesEffect = hal::TakesEffectDeferred;
        } else {
            unreadDeviceLines.push_back(NotFlashableLine(device->GetDescription(), true));
            logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "%s",
                          unreadDeviceLines.back().c_str());
            candidates.erase(node);
        }
    }
}

int Installer::GetInstallState()
{
    // Each evaluation starts a list of its own: the answer is the same as
    // over an ever-growing list of the same set's states.
    bool older = false;
    bool same = false;
    bool newer = false;
    for (hal::DeviceBase* device : supported) {
        const std::unique_ptr<VersionBase> image = MakeVersion(device, GetImageVersion(device));
        const std::unique_ptr<VersionBase> current = MakeVersion(device, device->GetFirmwareVersion());
        const int32_t compared = current->Compare(*image);
        if (compared < 0) {
            older = true;
        } else if (compared == 0) {
            same = true;
        } else {
            newer = true;
        }
    }
    if (older) {
        return 1;
    }
    if (same) {
        return 2;
    }
    return newer ? 3 : 0;
}

hal::DeviceBase* Installer::GetOldestDevice()
{
    hal::DeviceBase* oldest[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<VersionBase> lowest[3];
    for (hal::DeviceBase* device : supported) {
        int group = 1;
        if (dynamic_cast<hal::FlashDevice::Ctrl*>(device) != nullptr) {
            group = 0;
        } else if (IsMakerDrive(device)) {
            group = 2;
        }
        std::unique_ptr<VersionBase> version;
        if (group == 2) {
            version = std::make_unique<ZVDriveVersion>(device->GetFirmwareVersion());
        } else {
            version = std::make_unique<SimpleVersion>(device->GetFirmwareVersion());
        }
        if (oldest[group] == nullptr || version->Compare(*lowest[group]) < 0) {
            oldest[group] = device;
            lowest[group] = std::move(version);
        }
    }
    for (hal::DeviceBase* device : oldest) {
        if (device != nullptr) {
            return device;
        }
    }
    return nullptr;
}

std::string Installer::GetCurrentVersionsText()
{
    std::string text(7, '\t');
    for (hal::DeviceBase* device : supported) {
        if (dynamic_cast<hal::FlashDevice::Ctrl*>(device) != nullptr ||
            dynamic_cast<hal::FlashDevice::SEP*>(device) != nullptr) {
            text += device->GetDescription() + ": " + device->GetFirmwareVersion() + std::string(4, '\t');
        }
    }
    return text;
}

void Installer::WriteDiscoveryXml(const std::string& requested)
{
    InstallerSupport::Guard("exception while generating discovery XML", [&] {
        std::string path = requested;
        if (path.empty()) {
            const std::string name = GetComponentName();
            char buffer[512];
            const int written = std::snprintf(buffer, sizeof(buffer), "%s%c%s_disc.xml", GetLogFolder().c_str(),
                                              '\\', name.c_str());
            if (!IsPlainFileName(name) || written <= 0 || static_cast<size_t>(written) >= sizeof(buffer)) {
                INSTALLER_FAIL("Unable to generate path to discovery file");
            }
            path.assign(buffer, static_cast<size_t>(written));
        }
        logger->Print(ComponentLogger::SetupLog | ComponentLogger::EngineeringLog, "Generating discovery file at %s\n",
                      path.c_str());

        DiscoveryXmlHandler discovery(&componentXml);
        for (hal::DeviceBase* device : candidates) {
            discovery.AddDevice(dynamic_cast<hal::FlashDeviceBase*>(device));
        }
        discovery.AddUserOption(kDeferredOption, "false");
        discovery.Generate();
        const std::string text = discovery.ToString();

        FileManager::FileHandler file(path.c_str(), FileManager::ModeWrite);
        if (!file.Open(path.c_str(), FileManager::ModeWrite)) {
            INSTALLER_FAIL("Failed to open discovery file at " << path);
        }
        if (!file.IsOpen() || file.Write(text.c_str()) < static_cast<int64_t>(text.size())) {
            INSTALLER_FAIL("Failed to write data to " << path);
        }
        file.Close();
        logger->Print(ComponentLogger::EngineeringLog, "%s", text.c_str());
    });
}

} // namespace VelaComponent
