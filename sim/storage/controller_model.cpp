/*
 * Models an array controller that fronts the devices below its description node. Attach walks that
 * subtree once to build the physical and logical LUN lists, which Resolve, DriveAt, ExternalAt and
 * LogicalDrive then search. Table sends both BMIC SCSI opcodes into Bmic, which dispatches on CDB
 * byte 6 through BmicTable to handlers in the other controller files. IdentifyController and
 * ReportLuns answer from the same lists, so until Attach has run they report no devices.
 */
#include "sim/storage/controller_model.h"
#include "sim/storage/scsi_identity.h"
#include "sim/storage/controller_boxes.h"
#include "sim/storage/controller_discovery.h"
#include "sim/storage/controller_drives.h"
#include "sim/storage/controller_driveinfo.h"
#include "sim/storage/controller_features.h"
#include "sim/storage/controller_logical.h"
#include "sim/storage/controller_volume_config.h"
#include "sim/storage/controller_encryption.h"
#include "sim/storage/controller_maintenance.h"
#include "sim/storage/controller_remote.h"
#include "sim/storage/controller_info.h"
#include "sim/storage/sis_requests.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint8_t kFlagSequential = 0x01;

// Pre-order: each child is listed before its own children, so the lists keep description order.
void Walk(const NodeDescription& node, std::vector<const NodeDescription*>& out)
{
    for (const auto& child : node.children) {
        out.push_back(child.get());
        Walk(*child, out);
    }
}
} // namespace

// Example: number 5 gives 05h in byte 6 and 41h in byte 7; number 300 (12Ch) gives 2Ch and 42h,
// the high byte plus one under bit 6.
LunAddress PhysicalLun(uint16_t number)
{
    return {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(0x40 | ((number >> 8) + 1))};
}

// Example: number 258 gives bytes 02h and 01h, with 40h in byte 3, which keeps it apart from the
// all-zero controller address.
LunAddress LogicalLun(uint16_t number)
{
    return {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8), 0, 0x40, 0, 0, 0, 0};
}

// The number is cut to its low byte, and ExternalAt compares that byte, so an index above 255 is
// never found.
LunAddress ExternalLun(uint16_t number, uint8_t box)
{
    return {static_cast<uint8_t>(number), 0, 0, box, 0, 0, 0, 0};
}

// Deferred-update and progress state come from the description here, while the device lists wait
// for Attach.
ControllerModel::ControllerModel(StorageMachine& machine, const NodeDescription& node)
    : DeviceModel(machine, node),
      deferred_(ControllerDeferredState::Held(node.deferredUpdates)),
      progress_(ControllerProgressState::FromDescription(node))
{
}

void ControllerModel::Attach()
{
    std::vector<const NodeDescription*> nodes;
    Walk(node_, nodes);
    for (const NodeDescription* n : nodes) {
        DeviceModel* model = machine_.ModelOf(*n);
        switch (n->kind) {
        case Kind::SasDrive:
            physical_.push_back({PhysicalLun(n->number), n, model, kTypeSas, n->nonRaid ? kFlagSequential : uint8_t{0}});
            break;
        case Kind::SataDrive:
            physical_.push_back({PhysicalLun(n->number), n, model, kTypeSata, n->nonRaid ? kFlagSequential : uint8_t{0}});
            break;
        // Tapes carry the SAS type, so IdentifyController counts them as present drives, and they
        // are always flagged sequential; SAS and SATA disks are flagged only when kept out of
        // RAID.
        case Kind::TapeDrive: physical_.push_back({PhysicalLun(n->number), n, model, kTypeSas, kFlagSequential}); break;
        case Kind::Expander: physical_.push_back({PhysicalLun(n->number), n, model, kTypeExpander, 0}); break;
        case Kind::Sep: physical_.push_back({PhysicalLun(n->number), n, model, kTypeSep, 0}); break;
        case Kind::ExternalController:
            physical_.push_back({ExternalLun(n->number, n->remoteBox), n, model, kTypeExternal, 0});
            break;
        case Kind::LogicalDrive: logical_.push_back({LogicalLun(n->number), n, model, 0, 0}); break;
        // Enclosures are only counted, into the box count at byte 160 of the identify reply; kinds
        // not named here are skipped.
        case Kind::Enclosure: ++boxes_; break;
        default: break;
        }
    }
}

DeviceModel* ControllerModel::Resolve(const LunAddress& lun)
{
    // The all-zero address is the controller itself. Physical entries are searched before logical
    // ones, and an unknown address gives nullptr.
    if (lun == LunAddress{}) return this;
    for (const Behind& b : physical_) {
        if (b.lun == lun) return b.model;
    }
    for (const Behind& b : logical_) {
        if (b.lun == lun) return b.model;
    }
    return nullptr;
}

std::optional<ControllerModel::DriveAtIndex> ControllerModel::DriveAt(uint16_t index) const
{
    for (const Behind& b : physical_) {
        // External controllers are skipped, and the first entry with the number wins.
        if (b.type != kTypeExternal && b.node->number == index) return DriveAtIndex{b.node, b.model, b.type};
    }
    return std::nullopt;
}

std::optional<ControllerModel::DriveAtIndex> ControllerModel::ExternalAt(uint16_t index) const
{
    for (const Behind& b : physical_) {
        // Matches on LUN byte 0, the low byte that ExternalLun kept.
        if (b.type == kTypeExternal && b.lun[0] == index) return DriveAtIndex{b.node, b.model, b.type};
    }
    return std::nullopt;
}

const DeviceModel::DispatchTable& ControllerModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t{};
        t[0x00] = &TestUnitReady;
        t[0x12] = &Inquiry;
        t[0xA0] = &ReportSingleLun;
        // SCSI 26h and 27h (BMIC read and write) both enter Bmic, and the handlers tell them apart
        // through Opcode().
        t[0x26] = &ControllerModel::Bmic;
        t[0x27] = &ControllerModel::Bmic;
        t[0xC2] = &ControllerModel::ReportLuns;
        t[0xC3] = &ControllerModel::ReportLuns;
        return t;
    }();
    return table;
}

const std::array<ControllerModel::BmicHandler, 256>& ControllerModel::BmicTable()
{
    // Indexed by the BMIC opcode in CDB byte 6, not by the SCSI opcode, so entries 26h and 27h
    // here are separate from Table's. Slots left empty stay null, and Bmic answers them as an
    // invalid opcode.
    static const std::array<BmicHandler, 256> table = [] {
        std::array<BmicHandler, 256> t{};
        t[0x11] = &ControllerModel::IdentifyController;
        t[0x10] = &IdentifyLogicalDrive;
        t[0x61] = &SenseFeaturePages;
        t[0x15] = &IdentifyPhysicalDrive;
        t[0x12] = &LogicalDriveStatus;
        t[0x50] = &LogicalDriveConfiguration;
        t[0x55] = &OriginalLogicalDriveConfiguration;
        t[0x5D] = &MirrorDrivePairInfo;
        t[0x1E] = &SenseEncryption;
        t[0x42] = &BootStrapDiagnostic;
        t[0x68] = &BmicCsmiPassThrough;
        t[0x80] = &SenseSideband;
        t[0xC1] = &CacheSense;
        t[0xED] = &TotalBoardPower;
        t[0xEE] = &PowerMode;
        t[0x59] = &SenseExpansionAbility;
        t[0x64] = &SenseControllerParameters;
        t[0x66] = &SenseSubsystemInformation;
        t[0x70] = &SenseSurfaceStatus;
        t[0x72] = &SenseMnpStatus;
        t[0x98] = &PauseBackgroundActivity;
        t[0x99] = &ResumeBackgroundActivity;
        t[0xD2] = &CollectBuffer;
        t[0xD3] = &FreeCollectedBuffer;
        t[0xD4] = &OnlineFirmwareActivation;
        t[0xF7] = &FlashControllerFirmware;
        t[0x65] = &SenseBusParameters;
        t[0x92] = &SpecialInquiry;
        t[0x46] = &NvramPassThrough;
        t[0x6C] = &FlashCacheOrCarrier;
        t[0x26] = &ReadDeferredUpdate;
        t[0x27] = &SenseDeferredUpdateStatus;
        t[0x36] = &WriteDeferredUpdate;
        t[0x37] = &SetDeferredUpdateStatus;
        t[0x9A] = &PerformDeviceManagement;
        t[0x40] = &SoftResetController;
        t[0xFC] = &ToggleActiveRom;
        t[0x16] = &SetMaintenance;
        t[0x17] = &SenseMaintenance;
        t[0x78] = &SenseSensorInfo;
        t[0xA0] = &SenseMnpStatistics;
        t[0xE5] = &SenseDriveEraseProgress;
        return t;
    }();
    return table;
}

// Linear search; a number no logical drive has gives nullptr, which the sense handlers answer with
// an all-zero record.
const NodeDescription* ControllerModel::LogicalDrive(uint16_t number) const
{
    for (const Behind& b : logical_) {
        if (b.node->number == number) return b.node;
    }
    return nullptr;
}

uint16_t ControllerModel::MaxPhysicalDrives() const
{
    return node_.MaxPhysicalDrives();
}

void ControllerModel::Bmic(DeviceModel& self, ScsiExchange& x)
{
    // CDB: 0 26h/27h, 1 unit, 2-5 target, 6 opcode, 7-8 length, 9 second parameter.
    const BmicHandler handler = BmicTable()[x.cdb.U8(6)];
    if (handler == nullptr) {
        x.CheckCondition(kIllegalRequest, kInvalidOpcode, 0);
        return;
    }
    handler(static_cast<ControllerModel&>(self), x);
}

void ControllerModel::IdentifyController(ControllerModel& self, ScsiExchange& x)
{
    // Identify is read-only, so a BMIC write with opcode 11h is refused.
    if (x.Opcode() != 0x26) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const catalog::Model& m = *self.node_.model;
    std::array<uint8_t, 1024> reply{};
    wire::Bytes r(reply.data(), reply.size());
    // Byte 0 saturates: 254 logical drives report 254, 255 or more report FFh, and the word at 154
    // carries the full count.
    r.SetU8(0, static_cast<uint8_t>(self.logical_.size() > 254 ? 0xFF : self.logical_.size()));
    r.SetLe16(154, static_cast<uint16_t>(self.logical_.size()));
    const FirmwareDescription& fw = self.firmware_.Description();
    r.SetText(5, fw.running, 4);
    r.SetText(9, fw.staged ? fw.staged->version : std::string(), 4, '\0');
    // Drives present: the 32-drive and the 128-drive bitmaps; the non-disk
    // devices (tapes and the disks kept out of RAID) in their own map.
    std::vector<uint16_t> present;
    present.reserve(self.physical_.size());
    std::vector<uint16_t> nonDisk;
    for (const Behind& b : self.physical_) {
        // Only entries typed SAS or SATA count, so expanders, SEPs and external controllers are
        // left out.
        if (b.type != kTypeSas && b.type != kTypeSata) continue;
        present.push_back(b.node->number);
        if (b.node->kind == Kind::TapeDrive || b.node->nonRaid) nonDisk.push_back(b.node->number);
    }
    // A limit of 128 with no extended position writes only the 32- and 128-drive forms, so drives
    // numbered 128 and up get no bit here.
    PutDriveMap(r, {18, 54, 162}, 128, 0, present);
    PutDriveMap(r, {31, 86, 166}, 128, 0, nonDisk);
    r.SetLe16(152, m.maxLogicalDrives);
    r.SetLe16(156, m.maxPhysicalDrives);
    r.SetU8(160, self.boxes_);
    r.SetLe32(184, 0x00100000); // extended reply
    r.SetLe32(196, static_cast<uint32_t>(reply.size()));
    r.SetText(200, self.node_.vendor, 8);
    r.SetText(208, self.node_.product, 16);
    // The slot: the 8-bit field (255: none) and, in the extended reply, the
    // 16-bit one; bit 31 of the word at 268 offers the feature pages.
    r.SetU8(189, static_cast<uint8_t>(std::min<uint16_t>(self.node_.reportedSlot, 255)));
    r.SetLe32(240, static_cast<uint32_t>(reply.size()));
    if (self.node_.featurePages) r.SetLe32(268, 0x80000000u);
    r.SetLe16(453, self.node_.reportedSlot);
    r.SetText(325, fw.running, 32, '\0');
    r.SetText(455, fw.staged ? fw.staged->version : std::string(), 32, '\0');
    // Runs after the defaults above, so the description's identify gates and extended maps are
    // written last, followed by the encryption fields.
    ApplyIdentifyGates(self, r);
    FillEncryptionIdentify(self.node_, r);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void ControllerModel::ReportLuns(DeviceModel& self, ScsiExchange& x)
{
    auto& ctrl = static_cast<ControllerModel&>(self);
    const bool physical = x.Opcode() == 0xC3;
    const uint8_t format = x.cdb.U8(1);
    // C3h (physical) needs format 2 and C2h (logical) needs format 1; any other pairing is
    // refused.
    if ((physical && format != 0x02) || (!physical && format != 0x01)) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    // A device in the middle of a restart is not listed.
    std::vector<const Behind*> list;
    const std::vector<Behind>& all = physical ? ctrl.physical_ : ctrl.logical_;
    list.reserve(all.size());
    for (const Behind& b : all) {
        // Entries without a model are always listed, since only a model can report that it is
        // restarting.
        if (b.model == nullptr || b.model->Answers(x.nowMs)) list.push_back(&b);
    }
    // The volumes of external boxes follow the controller's own logical drives.
    const std::vector<RemoteVolumeEntry> remote =
        physical ? std::vector<RemoteVolumeEntry>() : RemoteVolumesOf(ctrl.node_);
    const size_t count = list.size() + remote.size();
    // Each entry takes 24 bytes after an 8-byte header, and the length at 0 counts only entries; 3
    // devices and 1 remote volume give a 104-byte reply with 96 there.
    std::vector<uint8_t> reply(8 + 24 * count, 0);
    wire::Bytes r(reply.data(), reply.size());
    r.SetBe32(0, static_cast<uint32_t>(24 * count));
    r.SetU8(4, format);
    size_t at = 8;
    for (const Behind* entry : list) {
        const Behind& b = *entry;
        r.CopyIn(at, b.lun.data(), b.lun.size());
        if (physical) {
            // When a model exists its current SAS address is reported, else the described one.
            r.SetBe64(at + 8, b.model != nullptr ? b.model->CurrentAddress(b.node->sasAddress) : b.node->sasAddress);
            r.SetU8(at + 16, b.type);
            r.SetU8(at + 17, b.flags);
        } else {
            // Unique id: 16 bytes from the world-wide name and the drive number.
            r.SetBe64(at + 8, b.node->wwn);
            r.SetBe64(at + 16, 0x600508B1001C0000ull | b.node->number);
        }
        at += 24;
    }
    for (const RemoteVolumeEntry& v : remote) {
        r.CopyIn(at, v.lun.data(), v.lun.size());
        r.CopyIn(at + 8, v.identifier.data(), v.identifier.size());
        at += 24;
    }
    // The transfer is limited by the allocation length in CDB bytes 6-9.
    x.Reply(reply.data(), reply.size(), x.cdb.Be32(6));
}

} // namespace sim::storage
