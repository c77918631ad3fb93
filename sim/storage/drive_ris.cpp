/*
 * Builds the reserved information sector an array controller keeps at the end of a drive and
 * answers READ(10) and READ(16) with it. RisFirstBlock places the sector in the drive's last
 * kRisBlocks blocks, RisData fills one copy of it, and ReadDriveBlocks copies the requested blocks
 * from that copy, or zeros outside it. The sector is built again on each read from the node's
 * current description, so nothing is cached between commands.
 */
#include "sim/storage/drive_ris.h"

#include <zlib.h>

namespace sim::storage {

namespace {
using namespace sense;

constexpr uint8_t kLbaOutOfRange = 0x21;
constexpr size_t kSerialNumber = 4192;
constexpr size_t kDriveRecords = 16437;
constexpr size_t kDriveRecordSize = 28;
constexpr uint16_t kHeaderValue = 20;

// A block size of 0 in the description stands for 512.
uint32_t BlockSizeOf(const NodeDescription& drive)
{
    return drive.blockSize == 0 ? 512 : drive.blockSize;
}
} // namespace

uint64_t RisFirstBlock(const NodeDescription& drive)
{
    // Bytes up to the end of the record of index 255, rounded up to whole blocks: with 512-byte
    // blocks, (16437 + 7140 + 2 + 511) / 512 = 47. A drive of 1000 blocks then gets 952; one of 95
    // blocks or fewer gets 0.
    const size_t needed = (kDriveRecords + kDriveRecordSize * 255 + 2 + BlockSizeOf(drive) - 1) / BlockSizeOf(drive);
    return drive.blocks > needed + kRisBlocks ? drive.blocks - kRisBlocks : 0;
}

std::vector<uint8_t> RisData(const NodeDescription& drive)
{
    std::vector<uint8_t> data(size_t(kRisBlocks) * BlockSizeOf(drive), 0);
    // The image must reach past the last byte of the record of index 255; otherwise the zeroed
    // buffer is returned with no header or CRC.
    if (data.size() <= kDriveRecords + kDriveRecordSize * 255 + 1) return data;
    wire::Bytes b(data.data(), data.size());
    const uint8_t index = static_cast<uint8_t>(drive.number);
    b.SetU8(0, index);
    b.SetText(8, "ZVSA_RIS", 8);
    b.SetBe16(16, kHeaderValue);
    b.SetBe32(24, static_cast<uint32_t>(data.size()));
    if (drive.adapter != nullptr) b.SetText(kSerialNumber, drive.adapter->serial, 16, '\0');
    const NodeDescription* box = drive.Box();
    b.SetU8(kDriveRecords + kDriveRecordSize * index, box != nullptr ? static_cast<uint8_t>(box->number) : 0);
    b.SetU8(kDriveRecords + 1 + kDriveRecordSize * index, static_cast<uint8_t>(drive.bay));
    // The CRC covers every byte from offset 8 on, so it is computed only after all fields are
    // written.
    b.SetBe32(4, static_cast<uint32_t>(crc32(0L, data.data() + 8, static_cast<uInt>(data.size() - 8))));
    return data;
}

void ReadDriveBlocks(DeviceModel& self, ScsiExchange& x)
{
    const NodeDescription& drive = self.Node();
    const bool sixteen = x.Opcode() == 0x88;
    const uint64_t lba = sixteen ? x.cdb.Be64(2) : x.cdb.Be32(2);
    const uint32_t count = sixteen ? x.cdb.Be32(10) : x.cdb.Be16(7);
    const uint32_t blockSize = BlockSizeOf(drive);
    // lba is checked first so that drive.blocks - lba cannot wrap: with 1000 blocks, lba 990 with
    // count 10 passes and count 11 fails.
    if (lba > drive.blocks || count > drive.blocks - lba) {
        x.CheckCondition(kIllegalRequest, kLbaOutOfRange, 0);
        return;
    }
    if (static_cast<uint64_t>(count) * blockSize > x.data.size()) {
        x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        return;
    }
    const uint64_t first = RisFirstBlock(drive);
    const std::vector<uint8_t> ris = first != 0 ? RisData(drive) : std::vector<uint8_t>();
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t block = lba + i;
        const wire::Bytes into = x.data.Sub(size_t(i) * blockSize, blockSize);
        // first is 0 when the drive holds no sector, so every block then reads as zeros.
        if (first != 0 && block >= first && block < first + kRisBlocks) {
            into.CopyIn(0, ris.data() + size_t(block - first) * blockSize, blockSize);
        } else {
            std::vector<uint8_t> zeros(blockSize, 0);
            into.CopyIn(0, zeros.data(), blockSize);
        }
    }
    x.transferred = count * blockSize;
}

} // namespace sim::storage
