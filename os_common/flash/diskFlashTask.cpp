/*
 * Flashes one disk's firmware either directly or as a deferred DDFF buffer written through its
 * controller, trying each offered download mode in turn. A direct flash sends WRITE BUFFER, or ATA
 * DOWNLOAD MICROCODE for SATA behind an HBA. Every path out of FlashDisk throws: a success outcome
 * or a failure exception. markedPending records the disk whose controller accepted a pending
 * buffer and was not told to cancel it, and AskHeldFirmware asks that controller again when the
 * base answer is HoldsNeither. Image versions must match the configuration XML, and CheckDevice
 * adds a serial-number and associate-status check around the base check.
 */
#include "os_common/flash/diskFlashTask.h"

#include "os_common/flash/muvra/muvraDump.h"
#include "os_common/flash/muvra/muvraFormat.h"
#include "os_common/flash/muvra/vcMuvra.h"
#include "os_common/generic/hexDump.h"
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/storageApiInterface.h"
#include "os_common/installer/componentLogger.h"
#include "os_common/ui/optionParser.h"
#include "os_common/xml/file/componentXmlHandler.h"

namespace VelaComponent {

namespace {

// Each mode gets at most three DOWNLOAD MICROCODE attempts before the next mode is tried; WRITE
// BUFFER is sent once per mode.
const int kDownloadMicrocodeAttempts = 3;
const std::size_t kStatusReplySize = VelaComponent::Ddff::kResidentSize;
// The pending request's sComponentROMVersion in a status reply.
const std::size_t kReplyRomVersionOffset = VelaComponent::Ddff::kStatusSize +
                                           offsetof(VelaComponent::DDFF_REQUEST, sComponentROMVersion);
// The check on the reply's length needs the reply to reach the end of this field.
const std::size_t kRomVersionWidth = sizeof(VelaComponent::DDFF_REQUEST::sComponentROMVersion);
// The status block's dwStatus in a status reply.
const std::size_t kReplyStatusOffset = offsetof(VelaComponent::DDFF_STATUS, dwStatus);

int TypeNumber(const hal::DeviceBase& device)
{
    return static_cast<int>(hal::GetDeviceType(device));
}

// WRITE BUFFER modes as the ATA DOWNLOAD MICROCODE modes that do the same.
uint8_t AtaModeFor(uint8_t mode)
{
    switch (mode) {
    case 0x07:
        return 0x03;
    case 0x05:
        return 0x07;
    default:
        // Every other mode passes unchanged, so 0x0E stays 0x0E.
        return mode;
    }
}

const char* Outcome(bool ok)
{
    return ok ? "success" : "failure";
}

} // namespace

DiskFlashTask::~DiskFlashTask() = default;

void DiskFlashTask::FlashDisk(hal::FlashDevice::Disk* disk)
{
    // Cleared first, so a mark left by an earlier disk cannot make AskHeldFirmware ask about this
    // one.
    markedPending = nullptr;
    RequireInterfaces(disk, __FILE__, __LINE__);
    const hal::StorageApiInterface& api = *disk->GetHwInterface();
    const unsigned bufferSize = StringToUnsigned(disk->GetAttribute(api.PhysicalDriveAttrDevBufSize));
    ImageInterface* loaded = LoadImage(disk);
    const unsigned long long imageSize = loaded->GetSize();
    // A buffer size of 0 skips the check; a buffer of 1048576 with an image of 2097152 bytes
    // throws.
    if (bufferSize != 0 && bufferSize < imageSize) {
        InternalErrorException e(__FILE__, __LINE__);
        e << "Device " << disk->GetDescription() << " buffer size of " << bufferSize
          << " is too small for FW image of size " << imageSize;
        throw InternalErrorException(e);
    }
    // Non-Vela drives always go direct; the others go through the controller only when it can
    // flash for the disk's takes-effect setting.
    if (hal::GetDeviceType(*disk) == hal::NonVelaDrive) {
        FlashDirect(disk);
    } else if (disk->CanFlashThroughController(disk->GetTakesEffect())) {
        FlashDeferred(disk);
    } else {
        FlashDirect(disk);
    }
}

std::vector<hal::FlashDevice::Disk::FlashMode> DiskFlashTask::ChooseDownloadModes(hal::FlashDevice::Disk* disk)
{
    RequireInterfaces(disk, __FILE__, __LINE__);
    std::vector<hal::FlashDevice::Disk::FlashMode> modes;
    disk->GetCurrentFlashModes(modes);
    // Callers loop over the result, so an empty list throws here and they always have at least one
    // mode to try.
    if (modes.empty()) {
        UnexpectedErrorException e(__FILE__, __LINE__);
        e << "no Write Buffer modes available for "
          << "online " << (disk->GetTakesEffect() != 0 ? "deferred flash\n" : "immediate flash\n");
        throw UnexpectedErrorException(e);
    }
    return modes;
}

void DiskFlashTask::FlashDirect(hal::FlashDevice::Disk* disk)
{
    RequireInterfaces(disk, __FILE__, __LINE__);
    hal::StorageApiInterface* hw = disk->GetHwInterface();
    const std::string id = disk->GetId();
    const bool deferred = disk->GetTakesEffect() != 0;
    const bool immediate = !deferred;
    const bool physicalDrive = hal::GetDeviceType(*disk) == hal::PhysicalDrive;

    // Each Beat between slow steps keeps the heartbeat moving, so the supervision does not stop
    // the task mid-flash.
    Beat();
    if (physicalDrive) {
        // The result is ignored; any earlier deferred update on a physical drive is cancelled
        // before the direct download.
        hw->BMIC_SetDeferredUpdateStatus(id, kStatusCancel);
    }
    Beat();
    const std::vector<hal::FlashDevice::Disk::FlashMode> modes = ChooseDownloadModes(disk);
    Beat();
    ImageInterface* loaded = LoadImage(disk);
    Beat();
    const unsigned char* data = loaded->GetData();
    const unsigned long long size = loaded->GetSize();
    const bool sataBehindHba = disk->IsSataBehindHba();

    bool success = false;
    // Declared outside the loop so that, after it, mode holds the last mode tried, which the 0x0E
    // check below reads.
    uint8_t mode = 0;
    for (const hal::FlashDevice::Disk::FlashMode& record : modes) {
        Beat();
        // A SATA disk behind an HBA gets the ATA mode, so record mode 0x07 is sent as 0x03.
        mode = sataBehindHba ? AtaModeFor(record.mode) : record.mode;
        logger->Print(3, "Start direct %s mode 0x0%s flash : ", deferred ? "deferred" : "immediate",
                      ToHexString(mode, true).c_str());
        Beat();
        if (sataBehindHba) {
            success = false;
            for (int attempt = 0; attempt < kDownloadMicrocodeAttempts && !success; ++attempt) {
                success = hw->ATA_DownloadMicrocode(id, data, size, mode, immediate, *this);
            }
        } else {
            success = hw->SCSI_WriteBuffer(id, data, size, mode, record.modeSpecific, immediate, *this);
        }
        Beat();
        logger->Print(3, "%s\n", Outcome(success));

        // An immediate write counts only when the disk then reports the image's version; otherwise
        // the next mode is tried, unless ActivatesOnReboot turns it into a deferred outcome.
        if (success && immediate) {
            const std::string expected = GetImageVersion(disk);
            success = disk->VerifyFirmwareRevision(expected);
            if (success) {
                logger->Print(3, "Immediate flash confirmed successfully\n");
            } else if (ActivatesOnReboot(disk, mode)) {
                logger->Print(3, "Immediate flash confirmation failed, firmware may activate on reboot\n");
                throw DeferredFlashSuccessWithLogException(__FILE__, __LINE__);
            } else {
                logger->Print(3, "Immediate flash confirmation failed\n");
            }
        }
        if (success) {
            break;
        }
    }

    if (!success) {
        // A SATA disk also gets advice in the log before the failure is thrown.
        if (disk->MatchesFlags(hal::FlashDevice::Disk::InterfaceSata)) {
            logger->Print(3, "Quiesce disk before retrying flash, or perform flash offline\n");
        }
        DirectFlashFailedException e(__FILE__);
        e << "Device " << disk->GetDescription() << " of type " << TypeNumber(*disk) << " failed to flash ";
        throw DirectFlashFailedException(e);
    }
    if (immediate) {
        const hal::DeviceBase* host = disk->GetHost();
        // Only a physical drive whose host is in that controller mode is told that the immediate
        // flash completed.
        if (physicalDrive && host->GetAttribute(hw->CtrlAttrControllerMode) == hw->CtrlAttrControllerModeValueVa) {
            hw->BMIC_SetDeferredUpdateStatus(id, kStatusImmediateDone);
        }
        throw ImmediateFlashSuccessException(__FILE__, __LINE__);
    }
    // A deferred direct flash on SATA whose last mode was 0x0E ends as needing a power cycle; any
    // other ends as plain deferred.
    if (disk->MatchesFlags(hal::FlashDevice::Disk::InterfaceSata) && mode == 0x0E) {
        throw DeferredFlashSuccessPowerCycleException(__FILE__);
    }
    throw DeferredFlashSuccessException(__FILE__, __LINE__);
}

void DiskFlashTask::FlashDeferred(hal::FlashDevice::Disk* disk)
{
    RequireInterfaces(disk, __FILE__, __LINE__);
    hal::StorageApiInterface* hw = disk->GetHwInterface();
    const std::string id = disk->GetId();
    const bool deferred = disk->GetTakesEffect() != 0;
    const bool immediate = !deferred;

    const std::vector<hal::FlashDevice::Disk::FlashMode> modes = ChooseDownloadModes(disk);
    // An attribute of "0" selects the small limit; any other value, the empty string included,
    // selects the large one.
    const uint32_t maxFixedSize =
        disk->GetHost()->GetAttribute(hw->CtrlAttr4KiBMuvra) == "0" ? kSmallMuvraLimit : kLargeMuvraLimit;
    VCMuvra muvra;
    VCMuvra::MuvraDump dump;

    for (const hal::FlashDevice::Disk::FlashMode& record : modes) {
        const uint8_t mode = record.mode;
        logger->Print(3, "Build %s mode 0x0%s DDFF buffer: ", deferred ? "deferred" : "immediate",
                      ToHexString(mode, true).c_str());
        Beat();
        ImageInterface* loaded = LoadImage(disk);
        Beat();
        const std::string version = GetImageVersion(disk);
        try {
            // A build error ends the whole flash: no further mode is tried.
            muvra.BuildDiskImage(disk, componentXml, *loaded, version, mode, immediate, maxFixedSize);
        } catch (const std::exception& error) {
            logger->Print(3, "failure\n");
            MuvraFlashFailedException e(__FILE__, __LINE__);
            e << "Error when building Muvra object\n" << error.what();
            throw MuvraFlashFailedException(e);
        }
        Beat();
        logger->Print(3, "success\n");
        logger->Print(3, "Write DDFF buffer to disk : ");
        // A failed write also ends the flash at once, while a refused pending status below moves
        // on to the next mode.
        if (!hw->BMIC_WriteDeferredUpdate(id, muvra.GetBuffer(),
                                          static_cast<unsigned long long>(muvra.GetAllocatedSize()), *this)) {
            logger->Print(3, "failure\n");
            CommandFailureException e(__FILE__, __LINE__);
            e << "Device " << disk->GetDescription() << " of type " << TypeNumber(*disk)
              << " failed BMIC WriteDeferredUpdate";
            throw CommandFailureException(e);
        }
        logger->Print(3, "success\n");
        logger->Print(3, "Set DDFF buffer state to PENDING : ");
        const bool pending = hw->BMIC_SetDeferredUpdateStatus(id, kStatusPending);
        logger->Print(3, "%s\n", Outcome(pending));
        if (!pending) {
            continue;
        }
        // Set as soon as the controller holds a pending buffer and before any check, so that if a
        // later step throws, AskHeldFirmware still asks the controller.
        markedPending = disk;
        if (deferred) {
            // Only an image the controller reports as queued counts.
            if (IsDeferredUpdateQueued(disk)) {
                logger->Print(3, "Deferred DDFF flash queued successfully\n");
                throw DeferredFlashSuccessException(__FILE__, __LINE__);
            }
            logger->Print(3, "Deferred DDFF flash not queued\n");
            continue;
        }
        const std::string expected = GetImageVersion(disk);
        if (disk->VerifyFirmwareRevision(expected)) {
            logger->Print(3, "Immediate DDFF flash confirmed successfully\n");
            throw ImmediateFlashSuccessException(__FILE__, __LINE__);
        }
        if (ActivatesOnReboot(disk, mode)) {
            logger->Print(3, "Immediate DDFF flash confirmation failed, firmware may activate on reboot\n");
            throw DeferredFlashSuccessWithLogException(__FILE__, __LINE__);
        }
        logger->Print(3, "Immediate DDFF flash confirmation failed\n");
    }

    Beat();
    // markedPending is cleared only when the cancel succeeds; after a failed cancel,
    // AskHeldFirmware keeps asking the controller.
    if (hw->BMIC_SetDeferredUpdateStatus(id, kStatusCancel)) {
        markedPending = nullptr;
    }
    Beat();
    // The log holds the dump of the last buffer built.
    muvra.Dump(dump);
    logger->Print(2, "%s", dump.GetText().c_str());
    Beat();
    MuvraFlashFailedException e(__FILE__, __LINE__);
    e << "Device " << disk->GetDescription() << " of type " << TypeNumber(*disk) << " failed to flash ";
    throw MuvraFlashFailedException(e);
}

// Queued means the status can be read, the reply carries this image's version, and its status is
// pending; command and length failures throw.
bool DiskFlashTask::IsDeferredUpdateQueued(hal::FlashDevice::Disk* disk)
{
    uint32_t status = 0;
    return ReadDeferredUpdateStatus(disk, status) && status == kStatusPending;
}

bool DiskFlashTask::ReadDeferredUpdateStatus(hal::FlashDevice::Disk* disk, uint32_t& status)
{
    RequireInterfaces(disk, __FILE__, __LINE__);
    hal::StorageApiInterface* hw = disk->GetHwInterface();
    const std::string id = disk->GetId();
    unsigned char reply[kStatusReplySize] = {};
    // Goes in as the reply buffer's capacity and is read after the call as the reply's length.
    unsigned long long size = sizeof(reply);
    if (!hw->BMIC_SenseDeferredUpdateStatus(id, reply, size)) {
        CommandFailureException e(__FILE__, __LINE__);
        e << "Device " << disk->GetDescription() << " of type " << TypeNumber(*disk)
          << " failed BMIC SenseDeferredUpdateStatus";
        throw CommandFailureException(e);
    }
    if (size < kReplyRomVersionOffset + kRomVersionWidth) {
        UnexpectedErrorException e(__FILE__, __LINE__);
        e << "Device " << disk->GetDescription() << " of type " << TypeNumber(*disk)
          << " truncated SenseDeferredUpdateStatus buffer";
        throw UnexpectedErrorException(e);
    }
    // A reply whose first 32 bits equal Ddff::kSignature answers false and leaves status
    // unchanged.
    if (Ddff::Load32(reply) == Ddff::kSignature) {
        return false;
    }
    status = Ddff::Load32(reply + kReplyStatusOffset);
    // The version as the image carries it: four characters, space-filled.
    std::string written = GetImageVersion(disk).substr(0, kRomVersionWidth);
    written.resize(kRomVersionWidth, ' ');
    return std::string(reinterpret_cast<const char*>(reply + kReplyRomVersionOffset), kRomVersionWidth) == written;
}

hal::FlashDeviceBase::HeldFirmware DiskFlashTask::AskHeldFirmware(hal::FlashDeviceBase* device,
                                                                  const std::string& version)
{
    const hal::FlashDeviceBase::HeldFirmware held = FlashTask::AskHeldFirmware(device, version);
    // Only a base answer of HoldsNeither, for the disk this task marked pending, is refined; every
    // other answer passes through.
    if (held != hal::FlashDeviceBase::HoldsNeither || device == nullptr || device != markedPending) {
        return held;
    }
    try {
        return IsDeferredUpdateQueued(markedPending) ? hal::FlashDeviceBase::HoldsStaged
                                                      : hal::FlashDeviceBase::HoldsNeither;
    } catch (const std::exception&) {
        // The controller took the image as pending and was not told to
        // cancel it: it applies it at the next reboot.
        return hal::FlashDeviceBase::HoldsAcceptedForReboot;
    }
}

bool DiskFlashTask::ActivatesOnReboot(hal::FlashDevice::Disk* disk, uint8_t mode)
{
    const hal::StorageApiInterface& api = *disk->GetHwInterface();
    // All four must hold: SAS interface, SPC revision attribute "6", mode 0x05 or 0x07, and
    // activate-microcode attribute "0". It is asked only after a write whose version check failed.
    return disk->MatchesFlags(hal::FlashDevice::Disk::InterfaceSas) &&
           disk->GetAttribute(api.PhysicalDriveAttrSPCRev) == "6" && (mode == 0x05 || mode == 0x07) &&
           disk->GetAttribute(api.PhysicalDriveAttrActivateUcode) == "0";
}

void DiskFlashTask::CheckDevice(hal::FlashDeviceBase* device)
{
    RequireInterfaces(device, __FILE__, __LINE__);
    const hal::StorageApiInterface& api = *device->GetHwInterface();
    // The serial number is read around the base check, and any difference between the two reads
    // refuses the flash.
    const std::string before = device->GetAttribute(api.PhysicalDriveAttrSerialNumber);
    FlashTask::CheckDevice(device);
    const std::string after = device->GetAttribute(api.PhysicalDriveAttrSerialNumber);
    if (after != before) {
        logger->Print(2, "Device %s serial number mismatch: expected <%s> but was <%s>\n",
                      device->GetDescription().c_str(), before.c_str(), after.c_str());
        FlashNotAllowedException e(__FILE__, __LINE__);
        e << "The device's serial number has changed.";
        throw FlashNotAllowedException(e);
    }
    std::string associateStatus;
    const bool healthy =
        device->AreAssociatesStatusOk(associateStatus) && device->AreAttachedToAssociatesStatusOk(associateStatus);
    CheckAssociateStatus(device, healthy, associateStatus);
}

std::string DiskFlashTask::GetImageVersion(hal::FlashDeviceBase* device)
{
    const std::string version = FlashTask::GetImageVersion(device);
    const std::string expected = componentXml->GetVersion();
    // Every version check and status comparison goes through here, so a version that differs from
    // the configuration XML also aborts them.
    if (version != expected) {
        InternalErrorException e(__FILE__, __LINE__);
        e << "Firmware file version mismatch with configuration XML file\n"
          << "Expecting " << expected << " but was " << version;
        throw InternalErrorException(e);
    }
    return version;
}

} // namespace VelaComponent
