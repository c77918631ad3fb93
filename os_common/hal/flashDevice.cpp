/*
 * Adds flash support to device tree nodes. FlashDeviceBase keeps a log text and the chosen
 * takes-effect value; SetTakesEffect stores that value only when the subclass's
 * SupportsTakesEffect accepts it, unless forced. Ctrl and SEP accept only deferred activation and
 * report what firmware they hold. Disk sorts a drive by its interface attribute, builds candidate
 * write-buffer modes from the drive's mode-mask attributes, and filters them into FlashMode
 * entries. The filtering depends on whether the drive is flashed directly or through its
 * controller, and GetCurrentFlashModes applies it to the stored value. Disk also checks a revision
 * against IDENTIFY, INQUIRY or the NVMe firmware slot log.
 */
#include "os_common/hal/flashDevice.h"

#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/storageApiInterface.h"
#include "platform/windows.h"
#include "storage_library/operations/controllerInfo/readArrayControllerInfo.h"

#include <algorithm>
#include <cstring>

namespace hal {

namespace {

// Codes that CandidateModes may offer. Each one appears at most once in a result, in the order the
// interface's case adds them.
const uint8_t kModeDownloadActivate = 0x05;
const uint8_t kModeOffsetsActivate = 0x07;
const uint8_t kModeOffsetsDeferSelect = 0x0D;
const uint8_t kModeOffsetsDefer = 0x0E;

// Write-buffer mode flags.
const uint8_t kFlagDefer = 0x01;
const uint8_t kFlagDeferSave = 0x02;
const uint8_t kFlagDeferSelect = 0x04;
const uint8_t kFlagOffsets = 0x08;
const uint8_t kFlagDownload = 0x10;

// Keeps only the low 8 bits of the number StringToUnsigned reads from the attribute text, so a
// parsed 0x11F becomes 0x1F.
uint8_t ModeMask(const std::string& text)
{
    return static_cast<uint8_t>(StringToUnsigned(text) & 0xFF);
}

// The identify-controller record the interface answers with.
const std::size_t kIdentifyRecordSize = 1024;

// Takes up to width bytes starting at offset, stops at the first zero byte, then trims. For
// example, "1.2 " followed by zeros gives "1.2". The caller must keep offset plus width inside the
// record.
std::string RecordText(const unsigned char* record, std::size_t offset, std::size_t width)
{
    const unsigned char* end = std::find(record + offset, record + offset + width, 0);
    return Trim(std::string(record + offset, end));
}

} // namespace

// ---------------------------------------------------------------------------
// FlashDeviceBase

FlashDeviceBase::FlashDeviceBase(const std::string& id, StorageApiInterface* hwInterface)
    : DeviceBase(id, hwInterface), takesEffect(TakesEffectUnset)
{
}

FlashDeviceBase::~FlashDeviceBase() = default;

// Builds into a fresh string, so any earlier output is never mixed in.
std::string FlashDeviceBase::PrintDetails() const
{
    std::string output;
    PrintFlashDetails(output);
    return output;
}

// Every newline in the log is replaced with a newline, a tab and two spaces, so each log line
// stays indented under the header. For example, "a\nb" appends "\tLog:\n\t  a\n\t  b\n".
void FlashDeviceBase::AppendDetails(std::string& text) const
{
    DeviceBase::AppendDetails(text);
    if (!logText.empty()) {
        text += "\tLog:\n\t  ";
        text += ReplaceAll(logText, "\n", "\n\t  ");
        text += "\n";
    }
}

std::string& FlashDeviceBase::PrintFlashDetails(std::string& output) const
{
    output.clear();
    // The qualified call runs this class's version even when a subclass overrides AppendDetails.
    // The output is cleared first.
    FlashDeviceBase::AppendDetails(output);
    return output;
}

// Defaults for kinds that cannot be flashed: no revision ever verifies, nothing is held, and no
// takes-effect value is supported.
bool FlashDeviceBase::VerifyFirmwareRevision(std::string expected)
{
    return false;
}

FlashDeviceBase::HeldFirmware FlashDeviceBase::ReadHeldFirmware(const std::string& version)
{
    return HoldsNeither;
}

bool FlashDeviceBase::SupportsTakesEffect(int32_t value)
{
    return false;
}

// Appends to the log. A null pointer or zero length appends nothing, yet the full length is still
// reported.
int64_t FlashDeviceBase::Write(const char* data, uint64_t length)
{
    if (data != nullptr && length > 0) {
        logText.append(data, length);
    }
    return static_cast<int64_t>(length);
}

// A null text reports -1. Otherwise the length comes from strlen, so the text must be
// NUL-terminated.
int64_t FlashDeviceBase::Write(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    return Write(text, std::strlen(text));
}

// With force, an unsupported value is stored anyway, but false is still returned. The result tells
// whether the value is supported, not whether it was stored.
bool FlashDeviceBase::SetTakesEffect(int32_t value, bool force)
{
    const bool supported = SupportsTakesEffect(value);
    if (supported || force) {
        takesEffect = value;
    }
    return supported;
}

// ---------------------------------------------------------------------------
// Controllers and SEPs

bool FlashDevice::Ctrl::SupportsTakesEffect(int32_t value)
{
    return GetHwInterface() != nullptr && value == TakesEffectDeferred;
}

// An empty version never matches. Otherwise the identify-controller record is read into a zeroed
// buffer, and the controller counts as staging the version only when its pending firmware text
// equals it exactly.
FlashDeviceBase::HeldFirmware FlashDevice::Ctrl::ReadHeldFirmware(const std::string& version)
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr || version.empty() || GetDeviceType(*this) != Controller) {
        return HoldsNeither;
    }
    unsigned char record[kIdentifyRecordSize] = {};
    // A controller that cannot be read cannot tell what it holds.
    if (!hw->BMIC_IdentifyController(GetId(), record)) {
        return HoldsUnknown;
    }
    const std::string pending =
        Operations::ReadArrayControllerInfo::pendingFirmwareVersion(Schema::ReplyBytes(record, sizeof(record)));
    return pending == version ? HoldsStaged : HoldsNeither;
}

bool FlashDevice::SEP::SupportsTakesEffect(int32_t value)
{
    return GetHwInterface() != nullptr && value == TakesEffectDeferred;
}

// Always answers HoldsUntold, whatever version is asked about.
FlashDeviceBase::HeldFirmware FlashDevice::SEP::ReadHeldFirmware(const std::string&)
{
    return HoldsUntold;
}

bool FlashDevice::Ctrl::IsFlashable(int32_t value)
{
    StorageApiInterface* hw = GetHwInterface();
    // The unsigned cast sends negative values past 1, so -1 becomes 0xFFFFFFFF and is refused just
    // like 2. Only 0 and 1 reach the attribute checks.
    if (hw == nullptr || static_cast<uint32_t>(value) > 1 || GetDeviceType(*this) != Controller) {
        return false;
    }
    // Refused when the current or pending mode is HBA, when the mode is unknown, when flash-direct
    // is "1" and immediate activation is asked for, or when ZMR mode is on.
    const std::string mode = GetAttribute(hw->CtrlAttrControllerMode);
    if (mode == hw->CtrlAttrControllerModeValueHba) {
        return false;
    }
    if (GetAttribute(hw->CtrlAttrPendingControllerMode) == hw->CtrlAttrPendingControllerModeValueHba) {
        return false;
    }
    if (mode == hw->CtrlAttrControllerModeValueUnknown) {
        return false;
    }
    if (GetAttribute(hw->CtrlAttrFlashDirect) == "1" && value == TakesEffectImmediate) {
        return false;
    }
    return GetAttribute(hw->CtrlAttrZmrMode) != hw->CtrlAttrZmrModeValueTrue;
}

// ---------------------------------------------------------------------------
// Drives

int32_t FlashDevice::Disk::GetInterfaceFlag()
{
    // Returns 0 without reading anything when the node has no interface. Both the plain and the SS
    // variants of SAS and SATA map to one flag each, as do both NVMe variants.
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return 0;
    }
    const std::string value = GetAttribute(hw->PhysicalDriveAttrInterface);
    if (value == hw->PhysicalDriveAttrInterfaceValueSAS || value == hw->PhysicalDriveAttrInterfaceValueSSSAS) {
        return InterfaceSas;
    }
    if (value == hw->PhysicalDriveAttrInterfaceValueSATA || value == hw->PhysicalDriveAttrInterfaceValueSSSATA) {
        return InterfaceSata;
    }
    if (value == hw->PhysicalDriveAttrInterfaceValueNVME || value == hw->PhysicalDriveAttrInterfaceValueSSNVME) {
        return InterfaceNvme;
    }
    return InterfaceUnknown;
}

int32_t FlashDevice::Disk::GetMediaFlag()
{
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return 0;
    }
    // NVMe and the SS variants count as solid state; plain SAS and SATA count as rotating.
    const std::string value = GetAttribute(hw->PhysicalDriveAttrInterface);
    if (value == hw->PhysicalDriveAttrInterfaceValueSSSAS || value == hw->PhysicalDriveAttrInterfaceValueSSSATA ||
        value == hw->PhysicalDriveAttrInterfaceValueNVME || value == hw->PhysicalDriveAttrInterfaceValueSSNVME) {
        return MediaSolidState;
    }
    if (value == hw->PhysicalDriveAttrInterfaceValueSAS || value == hw->PhysicalDriveAttrInterfaceValueSATA) {
        return MediaRotating;
    }
    return MediaUnknown;
}

// A zero mask matches any drive, even one without an interface. Every bit set in the mask must
// equal the drive's own flag, so a mask naming two different interface values can never match.
bool FlashDevice::Disk::MatchesFlags(int32_t mask)
{
    if (mask == 0) {
        return true;
    }
    if (GetHwInterface() == nullptr) {
        return false;
    }
    const int32_t interfaceFlag = GetInterfaceFlag();
    const int32_t mediaFlag = GetMediaFlag();
    for (int32_t bit : {InterfaceSas, InterfaceSata, InterfaceNvme, InterfaceUnknown}) {
        if ((mask & bit) != 0 && interfaceFlag != bit) {
            return false;
        }
    }
    for (int32_t bit : {MediaSolidState, MediaRotating, MediaUnknown}) {
        if ((mask & bit) != 0 && mediaFlag != bit) {
            return false;
        }
    }
    return true;
}

// Only a SATA drive whose host is a generic or CSMI HBA qualifies. An NVMe HBA host does not.
bool FlashDevice::Disk::IsSataBehindHba()
{
    if (!MatchesFlags(InterfaceSata)) {
        return false;
    }
    const DeviceBase* host = GetHost();
    if (host == nullptr) {
        return false;
    }
    const DeviceType hostType = GetDeviceType(*host);
    return hostType == GenericHba || hostType == CsmiHba;
}

// The host must be a Ctrl, since the dynamic_cast returns null for any other host, and it must be
// flashable for the value. 4Kn drives and drives typed 4kn, HBA or pending HBA are refused. Only
// Port associates are examined: a port in HBA mode, current or pending, refuses, and so does an
// unassigned drive behind a mixed port.
bool FlashDevice::Disk::CanFlashThroughController(int32_t value)
{
    StorageApiInterface* hw = GetHwInterface();
    Ctrl* host = dynamic_cast<Ctrl*>(GetHost());
    if (host == nullptr || hw == nullptr || GetDeviceType(*this) == PhysicalDrive4Kn || !host->IsFlashable(value)) {
        return false;
    }
    const std::string driveType = GetAttribute(hw->PhysicalDriveAttrType);
    if (driveType == hw->PhysicalDriveAttrTypeValue4kn || driveType == hw->PhysicalDriveAttrTypeValueHba ||
        driveType == hw->PhysicalDriveAttrTypeValuePendingHba) {
        return false;
    }
    for (const DeviceBase* associate : GetAssociates()) {
        if (GetDeviceType(*associate) != Port) {
            continue;
        }
        const std::string mode = associate->GetAttribute(hw->PortAttrMode);
        const std::string pending = associate->GetAttribute(hw->PortAttrPendingMode);
        if (mode == hw->PortAttrModeValueHba || pending == hw->PortAttrPendingModeValueHba) {
            return false;
        }
        if (driveType == hw->PhysicalDriveAttrTypeValueUnassigned &&
            (mode == hw->PortAttrModeValueMixed || pending == hw->PortAttrPendingModeValueMixed)) {
            return false;
        }
    }
    return true;
}

// Relies on an interface being present; GetFlashModes checks for one before calling this.
std::vector<uint8_t> FlashDevice::Disk::CandidateModes(int32_t value)
{
    StorageApiInterface* hw = GetHwInterface();
    std::vector<uint8_t> candidates;
    uint8_t mask = 0;
    auto fastOrSupported = [&]() {
        return static_cast<uint8_t>(ModeMask(GetAttribute(hw->PhysicalDriveAttrFastWrBufModes)) |
                                    ModeMask(GetAttribute(hw->PhysicalDriveAttrSuppWrBufModes)));
    };
    bool decided = false;
    // A non-immediate value uses the fast and supported masks combined. An immediate value on a
    // PhysicalDrive that can go through its controller also needs the immediate attribute "1" on
    // both the drive and the controller, or no modes are offered. A PhysicalDrive without a Ctrl
    // host gets no modes.
    if (value != TakesEffectImmediate) {
        mask = fastOrSupported();
        decided = true;
    } else if (GetDeviceType(*this) == PhysicalDrive) {
        // A drive of an array controller.
        Ctrl* host = dynamic_cast<Ctrl*>(GetHost());
        if (host == nullptr) {
            return candidates;
        }
        if (CanFlashThroughController(TakesEffectImmediate)) {
            if (GetAttribute(hw->PhysicalDriveAttrImmediate) != "1" ||
                host->GetAttribute(hw->CtrlAttrImmediate) != "1") {
                return candidates;
            }
            mask = fastOrSupported();
            decided = true;
        }
    }
    // All remaining immediate cases use the fast mask alone. The supported mask is added only when
    // TFWDL is "1".
    if (!decided) {
        mask = ModeMask(GetAttribute(hw->PhysicalDriveAttrFastWrBufModes));
        if (GetAttribute(hw->PhysicalDriveAttrTFWDL) == "1") {
            mask |= ModeMask(GetAttribute(hw->PhysicalDriveAttrSuppWrBufModes));
        }
    }

    auto add = [&candidates](uint8_t mode) {
        if (std::find(candidates.begin(), candidates.end(), mode) == candidates.end()) {
            candidates.push_back(mode);
        }
    };
    // Every bit of the argument must be set. For example, on SAS a mask of 0x13 passes the
    // defer-and-save test and the download test but fails the defer-select and offsets tests,
    // giving kModeOffsetsDefer then kModeDownloadActivate.
    auto has = [mask](uint8_t bits) { return (mask & bits) == bits; };
    switch (GetInterfaceFlag()) {
    case InterfaceSas:
        if (has(kFlagDefer | kFlagDeferSave)) {
            add(kModeOffsetsDefer);
        }
        if (has(kFlagDefer | kFlagDeferSelect)) {
            add(kModeOffsetsDeferSelect);
        }
        if (has(kFlagOffsets)) {
            add(kModeOffsetsActivate);
        }
        if (has(kFlagDownload)) {
            add(kModeDownloadActivate);
        }
        break;
    case InterfaceNvme:
        if (has(kFlagDefer | kFlagDeferSave)) {
            add(kModeOffsetsDefer);
        }
        if (has(kFlagDownload)) {
            add(kModeDownloadActivate);
        }
        break;
    default:
        // SATA and unknown interfaces.
        if (has(kFlagDownload)) {
            add(kModeDownloadActivate);
        }
        // On SATA either defer combination offers the same code; add keeps it only once.
        if (has(kFlagDefer | kFlagDeferSave) || has(kFlagDefer | kFlagDeferSelect)) {
            add(kModeOffsetsDefer);
        }
        if (has(kFlagOffsets)) {
            add(kModeOffsetsActivate);
        }
        break;
    }
    return candidates;
}

// The modes are cleared first, and the result is false when no entry survives.
bool FlashDevice::Disk::GetFlashModes(int32_t value, std::vector<FlashMode>& modes)
{
    modes.clear();
    StorageApiInterface* hw = GetHwInterface();
    if (hw == nullptr) {
        return false;
    }
    const std::vector<uint8_t> candidates = CandidateModes(value);
    if (candidates.empty()) {
        return false;
    }
    // Candidates are filtered along the first path for an immediate value or a drive reachable
    // through its controller, and along the second path otherwise.
    const bool direct = value == TakesEffectImmediate || CanFlashThroughController(TakesEffectDeferred);
    if (direct) {
        for (uint8_t mode : candidates) {
            // Defer modes always pass. Activate modes pass on SATA, on SPC revision "5", on
            // revision "6" with an activate-microcode value of "1" or "0", or when a deferred
            // value can go through the controller.
            bool passes = mode == kModeOffsetsDeferSelect || mode == kModeOffsetsDefer;
            if (!passes) {
                const std::string spc = GetAttribute(hw->PhysicalDriveAttrSPCRev);
                std::string activate;
                passes = GetInterfaceFlag() == InterfaceSata || spc == "5";
                if (!passes && spc == "6") {
                    activate = GetAttribute(hw->PhysicalDriveAttrActivateUcode);
                    passes = activate == "1" || activate == "0";
                }
                if (!passes) {
                    passes = value == TakesEffectDeferred && CanFlashThroughController(TakesEffectDeferred);
                }
            }
            if (passes) {
                modes.push_back(FlashMode{0, mode, 0});
            }
        }
    } else {
        for (uint8_t mode : candidates) {
            // Activate modes need SPC revision "6" with activate-microcode "2". Defer-select needs
            // both the POA and HRA support attributes set to "1" and gets 6 as its third field.
            // Offsets-defer is kept only for drives that are not SATA.
            if (mode == kModeDownloadActivate || mode == kModeOffsetsActivate) {
                if (GetAttribute(hw->PhysicalDriveAttrSPCRev) == "6" &&
                    GetAttribute(hw->PhysicalDriveAttrActivateUcode) == "2") {
                    modes.push_back(FlashMode{1, mode, 0});
                }
            } else if (mode == kModeOffsetsDeferSelect) {
                if (GetAttribute(hw->PhysicalDriveAttrPOA_SUP) == "1" &&
                    GetAttribute(hw->PhysicalDriveAttrHRA_SUP) == "1") {
                    modes.push_back(FlashMode{1, mode, 6});
                }
            } else if (mode == kModeOffsetsDefer) {
                if (!MatchesFlags(InterfaceSata)) {
                    modes.push_back(FlashMode{1, mode, 0});
                }
            }
        }
    }
    return !modes.empty();
}

std::size_t FlashDevice::Disk::CountFlashModes(int32_t value)
{
    std::vector<FlashMode> modes;
    GetFlashModes(value, modes);
    return modes.size();
}

bool FlashDevice::Disk::GetCurrentFlashModes(std::vector<FlashMode>& modes)
{
    // Uses the value stored by SetTakesEffect, which remains TakesEffectUnset until a value has
    // been set.
    return GetFlashModes(takesEffect, modes);
}

// Only immediate and deferred values are accepted, and only when at least one flash mode survives
// for that value. SetTakesEffect therefore depends on GetFlashModes.
bool FlashDevice::Disk::SupportsTakesEffect(int32_t value)
{
    if (GetHwInterface() == nullptr) {
        return false;
    }
    if (value != TakesEffectImmediate && value != TakesEffectDeferred) {
        return false;
    }
    return CountFlashModes(value) > 0;
}

// Sets unread only when a read fails and never resets it, so the caller must initialize it. The
// NVMe path never sets it, and an empty expected revision never matches there.
bool FlashDevice::Disk::RevisionMatchesOnce(const std::string& expected, bool* unread)
{
    StorageApiInterface* hw = GetHwInterface();
    const auto notRead = [unread]() {
        if (unread != nullptr) {
            *unread = true;
        }
        return false;
    };
    if (MatchesFlags(InterfaceNvme)) {
        // The whole revision of Identify Controller, read again from the
        // drive: the INQUIRY data holds only four of its characters.
        hw->ReenumerateDevice(GetId());
        return !expected.empty() && hw->GetAttribute(GetId(), hw->PhysicalDriveAttrFirmware) == expected;
    }
    if (MatchesFlags(InterfaceSata)) {
        // IDENTIFY DEVICE words 23 to 26: the firmware revision, two
        // characters per word, the first in the high byte.
        const std::size_t kOffset = 46;
        const std::size_t kLength = 8;
        unsigned char buffer[512] = {};
        unsigned long long size = sizeof(buffer);
        // A reply shorter than 54 bytes or longer than the buffer counts as unread.
        if (!hw->ATA_IdentifyDevice(GetId(), buffer, size) || size < kOffset + kLength || size > sizeof(buffer)) {
            return notRead();
        }
        if (expected.size() > kLength) {
            return false;
        }
        // Each word's two bytes are swapped: bytes 46 and 47 holding 'B' and 'A' give "AB".
        char revision[kLength];
        for (std::size_t i = 0; i < kLength; i += 2) {
            revision[i] = static_cast<char>(buffer[kOffset + i + 1]);
            revision[i + 1] = static_cast<char>(buffer[kOffset + i]);
        }
        if (std::memcmp(revision, expected.data(), expected.size()) != 0) {
            return false;
        }
        // A shorter expected text matches only when the rest is blank, so "AB12" needs a revision
        // of "AB12" followed by four spaces.
        for (std::size_t i = expected.size(); i < kLength; ++i) {
            if (revision[i] != ' ') {
                return false;
            }
        }
        return true;
    }
    // INQUIRY bytes 32 to 35: PRODUCT REVISION LEVEL.
    const std::size_t kOffset = 32;
    const std::size_t kLength = 4;
    unsigned char buffer[95] = {};
    unsigned long long size = sizeof(buffer);
    // A reply must hold at least 36 bytes, enough to include the four revision bytes, and no more
    // than 95.
    if (!hw->SCSI_Inquiry(GetId(), buffer, size) || size < kOffset + kLength || size > sizeof(buffer)) {
        return notRead();
    }
    if (expected.size() > kLength) {
        return false;
    }
    // Compares at most four characters. An expected text longer than four never matches.
    return std::strncmp(reinterpret_cast<const char*>(buffer + kOffset), expected.c_str(), kLength) == 0;
}

// NVMe drives are read through the slot log. Other drives can report only HoldsRunning,
// HoldsUnknown or HoldsNeither, never a staged firmware.
FlashDeviceBase::HeldFirmware FlashDevice::Disk::ReadHeldFirmware(const std::string& version)
{
    if (GetHwInterface() == nullptr) {
        return HoldsNeither;
    }
    if (MatchesFlags(InterfaceNvme)) {
        return NvmeHeldFirmware(version);
    }
    // A drive that cannot be read cannot tell what it runs.
    bool unread = false;
    if (RevisionMatchesOnce(version, &unread)) {
        return HoldsRunning;
    }
    return unread ? HoldsUnknown : HoldsNeither;
}

FlashDeviceBase::HeldFirmware FlashDevice::Disk::NvmeHeldFirmware(const std::string& version)
{
    // The firmware slot information log: the active slot in bits 0-2 of
    // byte 0, the slot activated at the next reset in bits 4-6 (0: none);
    // the revision of slot n (1 to 7) in eight characters at 8 * n.
    const std::size_t kRevisionWidth = 8;
    const unsigned kSlots = 7;
    unsigned char page[512] = {};
    unsigned long long size = sizeof(page);
    // A version that is empty or longer than eight characters cannot fill a slot, so the answer is
    // HoldsNeither without reading.
    if (version.empty() || version.size() > kRevisionWidth) {
        return HoldsNeither;
    }
    // A drive whose log cannot be read cannot tell what it holds.
    if (!GetHwInterface()->NVME_GetFirmwareSlotLog(GetId(), page, size) || size > sizeof(page) ||
        size < kRevisionWidth * (kSlots + 1)) {
        return HoldsUnknown;
    }
    // A slot number of 0 means none, and holds rejects it along with anything outside 1 to 7. For
    // example, a byte 0 of 0x21 makes slot 1 active and slot 2 next, with slot 2's revision at
    // bytes 16 to 23.
    const auto holds = [&](unsigned slot) {
        return slot >= 1 && slot <= kSlots && RecordText(page, kRevisionWidth * slot, kRevisionWidth) == version;
    };
    // The active slot is checked first, so a version that is both running and staged reports
    // HoldsRunning.
    if (holds(page[0] & 0x07)) {
        return HoldsRunning;
    }
    return holds((page[0] >> 4) & 0x07) ? HoldsStaged : HoldsNeither;
}

bool FlashDevice::Disk::VerifyFirmwareRevision(std::string expected)
{
    if (GetHwInterface() == nullptr) {
        return false;
    }
    // Reads up to five times, with Sleep waiting 1000 milliseconds before each retry, so the waits
    // add up to about four seconds at most.
    const int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            Sleep(1000);
        }
        if (RevisionMatchesOnce(expected)) {
            return true;
        }
    }
    return false;
}

} // namespace hal
