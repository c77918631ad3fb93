/*
 * Builds the 3072-byte identify record for the drive at a BMIC drive index from the node
 * description, its catalog model and, when present, the drive's live model, which supplies the
 * running firmware and the current address. FillIdentifyPhys and FillIdentifyBoxFields fill the
 * phy and enclosure fields. An index with no drive is first offered to IdentifyExternalController.
 */
#include "sim/storage/controller_drives.h"
#include "sim/storage/controller_external.h"
#include "sim/storage/controller_boxes.h"
#include "sim/storage/controller_phys.h"
#include "sim/storage/drive_ris.h"

#include <algorithm>
#include <array>
#include <string>

namespace sim::storage {

namespace {
using namespace sense;

constexpr size_t kRecordSize = 3072;
constexpr uint8_t kUnknownPlace = 0xFF;
constexpr uint16_t kSolidState = 1;

// Bits of the miscellaneous flags (offset 1932) for the WRITE BUFFER modes
// the drive accepts.
uint32_t DownloadModeFlags(const std::vector<uint8_t>& modes)
{
    // Maps each accepted mode to one bit and ignores the rest; modes 05h and 0Eh give 28h (bits 5
    // and 3).
    uint32_t flags = 0;
    for (const uint8_t mode : modes) {
        switch (mode) {
        case 0x0D: flags |= 1u << 2; break;
        case 0x0E: flags |= 1u << 3; break;
        case 0x07: flags |= 1u << 4; break;
        case 0x05: flags |= 1u << 5; break;
        default: break;
        }
    }
    return flags;
}

} // namespace

void IdentifyPhysicalDrive(ControllerModel& self, ScsiExchange& x)
{
    const uint16_t index = static_cast<uint16_t>(x.cdb.U8(2) | (x.cdb.U8(9) << 8));
    const std::optional<ControllerModel::DriveAtIndex> drive = self.DriveAt(index);
    // An index with no drive goes to the external-controller identify before the opcode check, and
    // the exchange is refused below only if that handler declines it.
    if (!drive && IdentifyExternalController(self, x, index)) return;
    if (x.Opcode() != 0x26 || !drive || (drive->model != nullptr && !drive->model->Answers(x.nowMs))) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const NodeDescription& node = *drive->node;
    const catalog::Model& model = *node.model;
    std::array<uint8_t, kRecordSize> reply{};
    wire::Bytes r(reply.data(), reply.size());
    const uint64_t blocks = node.blocks;
    r.SetLe16(2, static_cast<uint16_t>(std::min<uint32_t>(node.blockSize, 0xFFFF)));
    // The 32-bit count saturates, while offset 122 carries the full 64-bit count; 2^33 blocks read
    // FFFFFFFFh here and 8589934592 there.
    r.SetLe32(4, blocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks));
    r.SetText(12, drive->type == kTypeSata ? std::string("ATA") : node.vendor, 8);
    r.SetText(20, node.product, 32);
    r.SetText(52, node.serial, 40);
    r.SetText(92, drive->model != nullptr ? drive->model->FirmwareState().running : std::string(), 8);
    r.SetU8(103, 0x01); // the drive reports its medium
    const NodeDescription* box = node.Box();
    r.SetU8(114, box != nullptr ? static_cast<uint8_t>(box->number) : kUnknownPlace);
    // A bay of 0 and a missing box both read FFh.
    r.SetU8(115, node.bay != 0 ? static_cast<uint8_t>(node.bay) : kUnknownPlace);
    r.SetLe32(116, model.rotationRate);
    r.SetU8(120, drive->type);
    r.SetLe64(122, blocks);
    const uint64_t address = node.wwn != 0 ? node.wwn : node.sasAddress;
    r.SetBe64(142, drive->model != nullptr ? drive->model->CurrentAddress(address) : address);
    // The catalog's phy count wins; when it gives none, SATA drives get 1 phy and other types get
    // 2.
    const auto phyCount = static_cast<uint16_t>(model.phys != 0 ? model.phys : (drive->type == kTypeSata ? 1 : 2));
    r.SetLe16(194, phyCount);
    FillIdentifyPhys(*drive, phyCount, r);
    if (model.rotationRate == kSolidState) {
        r.SetU8(1222, 0x20);
    }
    r.SetLe32(1932, DownloadModeFlags(model.downloadModes));
    FillIdentifyBoxFields(self, node, drive->type == kTypeExpander, r);
    // Drive information: stamped, SATA queueing, temperatures and the
    // unique identifier.
    r.SetU8(101, 0x01);
    if (drive->type == kTypeSata) r.SetU8(107, 0xC0);
    r.SetU8(1792, 30);
    r.SetU8(1793, 60);
    r.SetU8(1794, 41);
    // Unlike offset 142, this address never goes through the live model's CurrentAddress.
    r.SetBe64(2015, node.wwn != 0 ? node.wwn : node.sasAddress);
    r.SetLe16(2023, index);
    // Where the controller keeps its reserved information sector.
    if (const uint64_t ris = RisFirstBlock(node); ris != 0) {
        r.SetLe64(130, ris);
        r.SetLe32(138, kRisBlocks);
    }
    x.Reply(reply.data(), reply.size(), x.data.size());
}

} // namespace sim::storage
