#include "sim/storage/drive_models.h"
#include "sim/storage/block_io.h"
#include "sim/storage/storage_machine.h"

namespace sim::storage {

namespace {
// ATA strings: two characters a word, the first in the high byte.
void PutAtaString(wire::Bytes& b, size_t word, size_t words, const std::string& text)
{
    for (size_t i = 0; i < words * 2; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        b.SetU8(word * 2 + (i ^ 1), static_cast<uint8_t>(c));
    }
}

constexpr uint8_t kAtaIdentify = 0xEC;
constexpr uint8_t kStatusReady = 0x50;  // DRDY, DSC
} // namespace

const DeviceModel::DispatchTable& ScsiDriveModel::Table() const
{
    static const DispatchTable table = CommonTable();
    return table;
}

const DeviceModel::DispatchTable& SataDriveModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x85] = &SataDriveModel::AtaPassThrough; // ATA PASS-THROUGH(16)
        t[0xA1] = &SataDriveModel::AtaPassThrough; // ATA PASS-THROUGH(12)
        return t;
    }();
    return table;
}

std::array<uint8_t, 512> SataDriveModel::IdentifyData() const
{
    std::array<uint8_t, 512> data{};
    wire::Bytes b(data.data(), data.size());
    b.SetLe16(0, 0x0040);
    PutAtaString(b, 10, 10, node_.serial);
    PutAtaString(b, 23, 4, firmware_.Running());
    PutAtaString(b, 27, 20, node_.product);
    b.SetLe16(49 * 2, 0x0200); // LBA
    const uint64_t blocks = node_.blocks;
    b.SetLe32(60 * 2, blocks > 0x0FFFFFFF ? 0x0FFFFFFF : static_cast<uint32_t>(blocks));
    b.SetLe16(83 * 2, 0x4400); // 48-bit addressing
    b.SetLe16(86 * 2, 0x0400);
    b.SetLe64(100 * 2, blocks);
    b.SetLe16(217 * 2, node_.model->rotationRate);
    // Integrity word: signature A5h and the checksum that makes the sum 0.
    b.SetU8(510, 0xA5);
    uint8_t sum = 0;
    for (size_t i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    b.SetU8(511, static_cast<uint8_t>(0x100 - sum));
    return data;
}

void SataDriveModel::VpdPage(uint8_t page, ScsiExchange& x)
{
    if (page != 0x89) {
        if (page == 0x00) {
            const uint8_t reply[] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x80, 0x83, 0x89};
            x.Reply(reply, sizeof reply, x.cdb.Be16(3));
            return;
        }
        DeviceModel::VpdPage(page, x);
        return;
    }
    // ATA Information page: the translation layer's identity and the
    // drive's IDENTIFY DEVICE data.
    std::array<uint8_t, 572> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetU8(1, 0x89);
    r.SetBe16(2, static_cast<uint16_t>(reply.size() - 4));
    r.SetText(8, "VELA", 8);
    r.SetText(16, "SAT", 16);
    r.SetText(32, "1.00", 4);
    r.SetU8(36, 0x34);
    r.SetU8(56, kAtaIdentify);
    const auto identify = IdentifyData();
    r.CopyIn(60, identify.data(), identify.size());
    x.Reply(reply.data(), reply.size(), x.cdb.Be16(3));
}

void SataDriveModel::AtaCommand(AtaExchange& x)
{
    if (x.current[6] == kAtaIdentify && x.direction == Direction::In) {
        const auto identify = IdentifyData();
        x.transferred = static_cast<uint32_t>(x.data.CopyIn(0, identify.data(), identify.size()));
        x.current[0] = 0;
        x.current[7] = kStatusReady;
        return;
    }
    DeviceModel::AtaCommand(x);
}

void SataDriveModel::AtaPassThrough(DeviceModel& self, ScsiExchange& x)
{
    auto& drive = static_cast<SataDriveModel&>(self);
    AtaExchange ata;
    const bool sixteen = x.Opcode() == 0x85;
    if (sixteen) {
        ata.previous = {x.cdb.U8(3), x.cdb.U8(5), x.cdb.U8(7), x.cdb.U8(9), x.cdb.U8(11), 0, 0, 0};
        ata.current = {x.cdb.U8(4), x.cdb.U8(6), x.cdb.U8(8), x.cdb.U8(10), x.cdb.U8(12), x.cdb.U8(13), x.cdb.U8(14), 0};
    } else {
        ata.current = {x.cdb.U8(3), x.cdb.U8(4), x.cdb.U8(5), x.cdb.U8(6), x.cdb.U8(7), x.cdb.U8(8), x.cdb.U8(9), 0};
    }
    ata.data = x.data;
    ata.direction = x.direction;
    drive.AtaCommand(ata);
    x.transferred = ata.transferred;
    const bool checkCondition = (x.cdb.U8(2) & 0x20) != 0;
    const bool failed = (ata.current[7] & 0x01) != 0;
    if (!checkCondition && !failed) return;
    // Descriptor-format sense with the ATA Status Return descriptor.
    x.status = 0x02;
    x.sense.fill(0);
    x.sense[0] = 0x72;
    x.sense[1] = failed ? 0x0B : 0x01; // ABORTED COMMAND or RECOVERED ERROR
    x.sense[2] = 0x00;
    x.sense[3] = failed ? 0x00 : 0x1D; // ATA PASS THROUGH INFORMATION AVAILABLE
    x.sense[7] = 14;
    x.sense[8] = 0x09;
    x.sense[9] = 0x0C;
    x.sense[10] = sixteen ? 0x01 : 0x00;
    x.sense[11] = ata.current[0];
    x.sense[12] = ata.previous[1];
    x.sense[13] = ata.current[1];
    x.sense[14] = ata.previous[2];
    x.sense[15] = ata.current[2];
    x.sense[16] = ata.previous[3];
    x.sense[17] = ata.current[3];
    x.sense[18] = ata.previous[4];
    x.sense[19] = ata.current[4];
    x.sense[20] = ata.current[5];
    x.sense[21] = ata.current[7];
    x.senseLength = 22;
}

const DeviceModel::DispatchTable& LogicalDriveModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x3B] = nullptr; // logical drives take no microcode
        t[0x88] = &Read16;
        t[0x8A] = &Write16;
        return t;
    }();
    return table;
}

std::string LogicalDriveModel::InquiryRevision() const
{
    // A logical drive reports its controller's running firmware.
    const DeviceModel* controller = machine_.Find(node_.adapter->id);
    return controller != nullptr ? controller->FirmwareState().running : node_.adapter->firmware.running;
}

const DeviceModel::DispatchTable& NamespaceModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x3B] = nullptr; // NVMe firmware goes through the NVMe commands
        return t;
    }();
    return table;
}

} // namespace sim::storage
