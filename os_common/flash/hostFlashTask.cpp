/*
 * Flashes one controller group per task. The constructor reorders the device list so that each
 * array controller comes before the devices behind it, and Flash sends each device down the
 * controller path or the SEP path. Both paths load the image, refuse to write when the
 * ZvCISSS3.sys driver reports a guarded version, and write through the device's
 * StorageApiInterface. They always end by throwing: DeferredFlashSuccessException on success,
 * FlashFailedException otherwise. The controller path then adjusts two boot-strap bytes from the
 * host's device counts, and the SEP path pauses the controller's background activity and hot-plug
 * events around the write and resumes them on every exit.
 */
#include "os_common/flash/hostFlashTask.h"

#include "os_common/file/fileHandler.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/ui/optionParser.h"
#include "os_common/xml/file/componentXmlHandler.h"
#include "platform/windows.h"

#include <algorithm>
#include <utility>

namespace VelaComponent {

namespace {

// Compared for equality with the node's CtrlAttrDriverName; a driver with any other name never
// counts as refused, whatever its version.
const char* const kGuardedDriver = "ZvCISSS3.sys";
const char* const kRefusedVersions[] = {"100.18.2.64", "6.18.2.64", "6.18.2.32"};
const char* const kRefusedVersion100 = "100.18.2.64";
const char* const kChipVendorDevice = "9005028F";
const DWORD kRewriteDelayMs = 500;

// True only when the device, its hardware interface, its host and the host's hardware interface
// are all non-null, so callers may then dereference all four.
bool HasInterfaces(const hal::DeviceBase* device)
{
    return device != nullptr && device->GetHwInterface() != nullptr && device->GetHost() != nullptr &&
           device->GetHost()->GetHwInterface() != nullptr;
}

// The caller passes its own __FILE__ and __LINE__, so the exception points at the method that
// needed the interfaces rather than at this helper.
void RequireInterfaces(const hal::DeviceBase* device, const char* file, int line)
{
    if (!HasInterfaces(device)) {
        FlashTaskOutcomes::InternalErrorException e(file, line);
        e << "Invalid NULL device node or HW interface\n";
        throw FlashTaskOutcomes::InternalErrorException(e);
    }
}

std::string TypeNumber(const hal::DeviceBase& device)
{
    return std::to_string(static_cast<int>(hal::GetDeviceType(device)));
}

} // namespace

const std::vector<std::string> HostFlashTask::DriverGuardIds = {
    "1E5A0A1E", "1E5A3243", "1E5A3245", "1E5A3247", "1E5A3249", "1E5A324A", "1E5A324B",
    "1E5A3350", "1E5A3351", "1E5A3352", "1E5A3353", "1E5A3354", "1E5A3355",
};

const std::vector<std::string> HostFlashTask::DriverGuardIds100 = {
    "1E5A1920", "1E5A1921", "1E5A1922", "1E5A1923", "1E5A1924", "1E5A1925", "1E5A1926", "1E5A1928",
    "1E5A1929", "1E5A192A", "1E5A192B", "1E5A192C", "1E5A192D", "1E5A21BD", "1E5A21BE", "1E5A21BF",
};

const std::vector<std::string> HostFlashTask::BootStrapIds = {"1E5A0A1E", "1E5A3245"};

const std::vector<std::string> HostFlashTask::StorageBladeProducts = {"SB40c SAS Blade", "D2220sb Blade"};

const HostFlashTask::BladeImageMap HostFlashTask::BladeImageTable = {
    {{"1E5A3245", "SB40c SAS Blade"}, "zv_sb40c_ctrl.bin.fw"},
};

HostFlashTask::HostFlashTask(const std::vector<hal::FlashDeviceBase*>& devices, const Decoder& decoder,
                             const std::string& imageFolder, ComponentXmlHandler* componentXml,
                             TaskXmlHandler* taskXml, ComponentLogger* logger, OptionParser* options)
    : FlashTask(devices, decoder, imageFolder, componentXml, taskXml, logger, options)
{
    // Runs inside the constructor, so a device without interfaces throws before the task exists,
    // and the list is reordered before any flash starts.
    GroupDevicesByController();
}

HostFlashTask::~HostFlashTask() = default;

void HostFlashTask::GroupDevicesByController()
{
    // Groups in the order their first device appears in the list.
    std::vector<std::pair<hal::DeviceBase*, std::vector<hal::FlashDeviceBase*>>> groups;
    for (hal::FlashDeviceBase* device : devices) {
        RequireInterfaces(device, __FILE__, __LINE__);
        const bool controller = dynamic_cast<hal::FlashDevice::Ctrl*>(device) != nullptr;
        // A controller groups under itself and any other device under its host, so a device joins
        // its controller's group only when its host is the same object as that controller.
        hal::DeviceBase* key = controller ? device : device->GetHost();
        auto group = std::find_if(groups.begin(), groups.end(), [key](const auto& g) { return g.first == key; });
        if (group == groups.end()) {
            groups.emplace_back(key, std::vector<hal::FlashDeviceBase*>());
            group = groups.end() - 1;
        }
        // A controller moves to the front of its group even when another device of that group came
        // first. Example: [drive of C1, C2, C1, SEP of C2] gives C1:[C1, drive] and C2:[C2, SEP],
        // so the list becomes C1, drive, C2, SEP.
        if (controller) {
            group->second.insert(group->second.begin(), device);
        } else {
            group->second.push_back(device);
        }
    }
    std::vector<hal::FlashDeviceBase*> ordered;
    ordered.reserve(devices.size());
    for (const auto& group : groups) {
        ordered.insert(ordered.end(), group.second.begin(), group.second.end());
    }
    // Replaced only after every device has passed RequireInterfaces, so a throw leaves the
    // original list unchanged.
    devices = std::move(ordered);
}

bool HostFlashTask::IsRefusedDriver(const hal::DeviceBase& driverNode, bool withIds, std::string& version)
{
    const hal::StorageApiInterface& api = *driverNode.GetHwInterface();
    // The version is handed back before the name check, so callers can log it whatever the driver
    // is.
    version = driverNode.GetAttribute(api.CtrlAttrDriverVersion);
    if (driverNode.GetAttribute(api.CtrlAttrDriverName) != kGuardedDriver) {
        return false;
    }
    bool refusedVersion = false;
    for (const char* refused : kRefusedVersions) {
        if (StringContains(version, refused, true)) {
            refusedVersion = true;
            break;
        }
    }
    // Without ids, any refused version is enough; the SEP path uses this form.
    if (!withIds) {
        return refusedVersion;
    }
    const std::string subsystemId = driverNode.GetAttribute(api.CtrlAttrSubSystemIdHex);
    if (refusedVersion && ListContainsString(DriverGuardIds, subsystemId)) {
        return true;
    }
    return StringContains(version, kRefusedVersion100, true) && ListContainsString(DriverGuardIds100, subsystemId);
}

void HostFlashTask::LogRefusedDriver(const std::string& version)
{
    logger->Print(3,
                  "This component cannot be installed with the Windows ZVCISSS3.sys driver version %s.  Please "
                  "update the ZVCISSS3.sys driver and restart the operating system before installing this "
                  "component\n",
                  version.c_str());
}

void HostFlashTask::Flash(hal::FlashDeviceBase* device)
{
    RequireInterfaces(device, __FILE__, __LINE__);
    // Ctrl is tested before SEP; any other kind of device is an internal error rather than a flash
    // failure.
    if (dynamic_cast<hal::FlashDevice::Ctrl*>(device) != nullptr) {
        FlashCtrl(device);
        return;
    }
    if (dynamic_cast<hal::FlashDevice::SEP*>(device) != nullptr) {
        FlashSEP(device);
        return;
    }
    InternalErrorException e(__FILE__, __LINE__);
    e << "Device " << device->GetDescription() << " of type " << TypeNumber(*device)
      << " is not a flashable Ctrl or SEP device";
    throw InternalErrorException(e);
}

void HostFlashTask::FlashCtrl(hal::FlashDeviceBase* controller)
{
    // A Ctrl device whose type is not Controller is left alone, and the call returns normally
    // without a success or failure exception.
    if (hal::GetDeviceType(*controller) == hal::Controller) {
        FlashController(controller);
    }
}

void HostFlashTask::FlashController(hal::FlashDeviceBase* controller)
{
    RequireInterfaces(controller, __FILE__, __LINE__);
    hal::StorageApiInterface* hw = controller->GetHwInterface();

    Beat();
    ImageInterface* loaded = LoadImage(controller);
    Beat();

    std::string version;
    // Runs after loading, so image errors surface first; a refused driver fails the flash before
    // any write.
    if (IsRefusedDriver(*controller, true, version)) {
        LogRefusedDriver(version);
        throw FlashFailedException(__FILE__, __LINE__);
    }

    const unsigned char* data = loaded->GetData();
    const unsigned long long size = loaded->GetSize();
    // Only this first write decides ok; the result of the second write never changes it.
    const bool ok = hw->FlashController(controller->GetId(), data, size);
    if (ok) {
        // The image is written twice. The controller takes a collected image
        // only when its flash command succeeds, so once the first write has
        // succeeded the image stays staged whatever the second one does: a
        // failed rewrite is reported, and the next reboot activates the image.
        Beat();
        Sleep(kRewriteDelayMs);
        if (!hw->FlashController(controller->GetId(), data, size)) {
            logger->Print(3,
                          "The second write of the image failed; the image of the first write stays staged and "
                          "the next reboot activates it\n");
        }
    }
    logger->Print(3, "%s\n", ok ? "success" : "failure");

    // Runs whether or not the flash succeeded, and before the outcome exception is thrown.
    UpdateBootStrap(controller);
    Beat();

    if (ok) {
        logger->Print(3, "Vela Array flash confirmed successfully\n");
        // Success is reported by throwing rather than by returning, so callers must treat this
        // exception as the deferred-success outcome.
        throw DeferredFlashSuccessException(__FILE__, __LINE__);
    }
    FlashFailedException e(__FILE__, __LINE__);
    e << "Device " << controller->GetDescription() << " of type " << TypeNumber(*controller) << " failed to flash ";
    throw FlashFailedException(e);
}

void HostFlashTask::UpdateBootStrap(hal::FlashDeviceBase* controller)
{
    RequireInterfaces(controller, __FILE__, __LINE__);
    hal::StorageApiInterface* hw = controller->GetHwInterface();
    // Only a Controller whose cache status reads the OK value and whose subsystem id is in
    // BootStrapIds is touched; a failed read below also leaves the area as it was.
    if (hal::GetDeviceType(*controller) != hal::Controller ||
        controller->GetAttribute(hw->CtrlCacheAttrStatus) != hw->CtrlCacheAttrStatusValueOk ||
        !ListContainsString(BootStrapIds, controller->GetAttribute(hw->CtrlAttrSubSystemIdHex))) {
        return;
    }
    // The whole kBootStrapSize area is read, but only the bytes at kDownshiftOffset and
    // kDownshiftChecksumOffset are used.
    unsigned char area[kBootStrapSize] = {};
    if (!hw->ReadBootStrap(controller->GetId(), area, sizeof(area))) {
        return;
    }
    logger->Print(2, "BootStrap values: DOWNSHIFT_BIT [%x]:%x CHECKSUM_DOWNSHIFT_BIT [%x]:%x\n",
                  static_cast<unsigned>(kDownshiftOffset), area[kDownshiftOffset],
                  static_cast<unsigned>(kDownshiftChecksumOffset), area[kDownshiftChecksumOffset]);
    uint8_t downshift = 0;
    uint8_t checksum = 0;
    const bool change = ComputeBootStrapValues(controller, area[kDownshiftOffset], downshift, checksum);
    logger->Print(2, "%d: New BootStrap values: DOWNSHIFT_BIT_VALUE:%x CHECKSUM_DOWNSHIFT_BIT_VALUE:%x\n",
                  change ? 1 : 0, downshift, checksum);
    // The checksum byte is written only after the downshift byte was written, so a failed first
    // write leaves both bytes unchanged.
    if (change && hw->WriteBootStrap(controller->GetId(), &downshift, 1, kDownshiftOffset)) {
        hw->WriteBootStrap(controller->GetId(), &checksum, 1, kDownshiftChecksumOffset);
    }
}

bool HostFlashTask::ComputeBootStrapValues(hal::FlashDeviceBase* controller, uint8_t current, uint8_t& downshift,
                                           uint8_t& checksum)
{
    RequireInterfaces(controller, __FILE__, __LINE__);
    const hal::StorageApiInterface& api = *controller->GetHwInterface();
    hal::DeviceBase* host = controller->GetHost();

    // All three counts come from the host's FindDevices: SSDs match either solid-state interface
    // value, while drives and SEPs match by type.
    hal::DeviceBase::OrDeviceFinder ssdFinder;
    ssdFinder.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSSSAS, 1);
    ssdFinder.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSSSATA, 1);
    hal::DeviceBase::DeviceFinder driveFinder;
    driveFinder.AddMatcher(api.AttrType, api.PhysicalDriveAttrNameType, 1);
    hal::DeviceBase::DeviceFinder sepFinder;
    sepFinder.AddMatcher(api.AttrType, api.SEPAttrNameType, 1);
    const unsigned ssds = static_cast<unsigned>(host->FindDevices(ssdFinder).size());
    const unsigned drives = static_cast<unsigned>(host->FindDevices(driveFinder).size());
    const unsigned seps = static_cast<unsigned>(host->FindDevices(sepFinder).size());
    logger->Print(2, "Number of SSDs: %u Drives: %u SEPs: %u\n", ssds, drives, seps);

    // The host fits with one to eight drives, at most one SEP and no SSD. Example: 4 drives, 1 SEP
    // and 0 SSDs fit; 9 drives or any SSD do not.
    const bool fits = drives >= 1 && drives <= 8 && seps <= 1 && ssds == 0;
    // A current value of 1 is never changed. A value of 2 is cleared to 0/0 when the host does not
    // fit, and 0 is set to 2/0xFE when it fits. Any other value is always rewritten to the pair
    // matching fits. Example: current 0 with 4 drives, 1 SEP and no SSD returns true with 2 and
    // 0xFE.
    switch (current) {
    case 1:
        return false;
    case 2:
        if (fits) {
            return false;
        }
        downshift = 0;
        checksum = 0;
        return true;
    case 0:
        if (!fits) {
            return false;
        }
        downshift = 2;
        checksum = 0xFE;
        return true;
    default:
        downshift = fits ? 2 : 0;
        checksum = fits ? 0xFE : 0;
        return true;
    }
}

void HostFlashTask::CheckDevice(hal::FlashDeviceBase* device)
{
    RequireInterfaces(device, __FILE__, __LINE__);
    CheckPresence(device);
    std::string deviceStatus;
    bool healthy = device->IsHostStatusOk(deviceStatus);
    // The host is checked only when the device itself is healthy, so deviceStatus holds the text
    // of the check that failed.
    if (healthy) {
        healthy = device->GetHost()->IsHostStatusOk(deviceStatus);
    }
    CheckAssociateStatus(device, healthy, deviceStatus);
}

std::string HostFlashTask::FindImageFile(hal::FlashDeviceBase* device)
{
    RequireInterfaces(device, __FILE__, __LINE__);
    // Only Controller devices can get a blade image. Every other device, and a controller with no
    // matching row or no matching SEP below its host, falls back to the base lookup.
    if (hal::GetDeviceType(*device) == hal::Controller) {
        const hal::StorageApiInterface& api = *device->GetHwInterface();
        // Both sides are upper-cased, so table ids match whatever case the attribute reports.
        const std::string subsystemId = ToUpper(device->GetAttribute(api.CtrlAttrSubSystemIdHex));
        for (const auto& row : BladeImageTable) {
            if (subsystemId != ToUpper(row.first.first)) {
                continue;
            }
            hal::DeviceBase::DeviceFinder blades;
            blades.AddMatcher(api.AttrType, api.SEPAttrNameType, 1);
            blades.AddMatcher(api.SEPAttrProduct, row.first.second, 0);
            // The SEP is searched below the controller's host rather than the controller, matching
            // SEP type and the row's product.
            if (!device->GetHost()->FindDevices(blades).empty()) {
                logger->Print(2, "'%s' is associated with '%s'\n", row.first.second.c_str(),
                              device->GetDescription().c_str());
                return FileManager::JoinPath(2, imageFolder.c_str(), row.second.c_str());
            }
        }
    }
    return FlashTask::FindImageFile(device);
}

std::string HostFlashTask::GetImageVersion(hal::FlashDeviceBase* device)
{
    const std::string version = FlashTask::GetImageVersion(device);
    // Only Ctrl images must match the component XML version exactly; SEP image versions are
    // returned unchecked.
    if (dynamic_cast<hal::FlashDevice::Ctrl*>(device) != nullptr) {
        const std::string expected = componentXml->GetVersion();
        if (version != expected) {
            InternalErrorException e(__FILE__, __LINE__);
            e << "Firmware file version mismatch with configuration XML file\n"
              << "Expecting " << expected << " but was " << version;
            throw InternalErrorException(e);
        }
    }
    return version;
}

void HostFlashTask::FlashSEP(hal::FlashDeviceBase* sep)
{
    RequireInterfaces(sep, __FILE__, __LINE__);
    hal::StorageApiInterface* hw = sep->GetHwInterface();
    Beat();

    hal::DeviceBase* host = sep->GetHost();
    // Events are paused only when the SEP's host is a Controller. Otherwise controller stays null,
    // and resume succeeds without making any call.
    hal::DeviceBase* controller = hal::GetDeviceType(*host) == hal::Controller ? host : nullptr;
    // The driver is the one of the adapter that reaches the SEP's parent.
    hal::DeviceBase* driverNode = sep->GetParent() != nullptr ? sep->GetParent()->GetHost() : nullptr;
    // Falls back to the host when the SEP has no parent or the parent's host has no interface;
    // RequireInterfaces has already ensured that the host has one.
    if (driverNode == nullptr || driverNode->GetHwInterface() == nullptr) {
        driverNode = host;
    }

    if (controller != nullptr && !controller->GetHwInterface()->PauseBackgroundActivityAndHotplugEvents(
                                     controller->GetId())) {
        // Thrown before the try block: nothing was paused yet, so nothing needs resuming.
        throw FailedPauseHotplugEvents(__FILE__);
    }
    const auto resume = [controller]() {
        return controller == nullptr ||
               controller->GetHwInterface()->ResumeBackgroundActivityAndHotplugEvents(controller->GetId());
    };

    bool ok = false;
    try {
        Beat();
        ImageInterface* loaded = LoadImage(sep);
        // The flash operation waits for the processors it restarted, up to
        // minutes without a command, and may download to several of them
        // on threads of its own.
        Beat(ImageWriteTimeout);
        const hal::StorageApiInterface& driverApi = *driverNode->GetHwInterface();
        std::string version;
        // A refused driver does not throw here. ok stays false, so events are still resumed and
        // FlashFailedException follows.
        if (IsRefusedDriver(*driverNode, false, version)) {
            LogRefusedDriver(version);
            ok = false;
        } else if (StringContains(driverNode->GetAttribute(driverApi.CtrlAttrPciDeviceID), kChipVendorDevice, true)) {
            const std::string product = sep->GetAttribute(hw->EnclosureAttrProduct);
            logger->Print(3, "Expander device id: %s\n", product.c_str());
            if (ListContainsString(StorageBladeProducts, product)) {
                ok = hw->FlashSEP(sep->GetId(), loaded->GetData(), loaded->GetSize());
            } else {
                logger->Print(3, "This component cannot be installed for the target device specified.\n");
                ok = false;
            }
        } else {
            ok = hw->FlashSEP(sep->GetId(), loaded->GetData(), loaded->GetSize());
        }
        logger->Print(3, "%s\n", ok ? "success" : "failure");
    } catch (const std::exception& e) {
        Beat(DefaultTimeout);
        logger->Print(3, "ERROR %s\n", e.what());
        // A failed resume replaces the original error with FailedResumeHotplugEvents; otherwise
        // the original exception propagates unchanged.
        if (!resume()) {
            throw FailedResumeHotplugEvents(__FILE__, __LINE__);
        }
        throw;
    } catch (...) {
        // Resumed whatever stops the flash, a killed worker included.
        bool resumed = true;
        // If Beat itself throws, resume still runs and Beat's exception propagates in place of the
        // original.
        try {
            Beat(DefaultTimeout);
        } catch (...) {
            resume();
            throw;
        }
        resumed = resume();
        // Here a failed resume is only logged, so the original exception keeps propagating.
        if (!resumed) {
            logger->Print(3, "%s\n", "A failure occurred when resuming hot-plug events on the controller");
        }
        throw;
    }

    Beat(DefaultTimeout);
    // On the normal path a failed resume outranks the flash result: it throws before either
    // success or failure is reported.
    if (!resume()) {
        throw FailedResumeHotplugEvents(__FILE__, __LINE__);
    }
    Beat();
    if (ok) {
        logger->Print(3, "SEP flash confirmed successfully\n");
        throw DeferredFlashSuccessException(__FILE__, __LINE__);
    }
    FlashFailedException e(__FILE__, __LINE__);
    e << "Device " << sep->GetDescription() << " of type " << TypeNumber(*sep) << " failed to flash ";
    throw FlashFailedException(e);
}

} // namespace VelaComponent
