#include "sim/storage/drive_models.h"
#include "sim/storage/nvme_translation.h"
#include "sim/storage/block_io.h"
#include "sim/storage/drive_ris.h"
#include "sim/storage/scsi_identity.h"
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
constexpr uint8_t kAtaReadLogExt = 0x2F;
constexpr uint8_t kAtaDownloadMicrocode = 0x92;
constexpr uint8_t kAtaDownloadMicrocodeDma = 0x93;
constexpr uint8_t kAtaSmart = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadLog = 0xD5;
constexpr uint8_t kSmartReturnStatus = 0xDA;
constexpr uint8_t kStatusReady = 0x50;  // DRDY, DSC
constexpr uint8_t kStatusDataRequest = 0x08; // DRQ
constexpr size_t kLogPage = 512;
constexpr size_t kSanitizePageLength = 60;

// The general-purpose logs the drives keep, with their page counts.
constexpr uint8_t kLogDirectory = 0x00;
constexpr uint8_t kLogDeviceStatistics = 0x04;
constexpr uint8_t kLogIdentifyData = 0x30;
constexpr uint16_t kStatisticsPages = 2;
constexpr uint16_t kIdentifyDataPages = 4;
constexpr uint32_t kPowerOnHours = 8760;

void Abort(AtaExchange& x)
{
    x.current[0] = 0x04; // ABRT
    x.current[7] = 0x51; // DRDY, ERR
}

void Done(AtaExchange& x, size_t transferred)
{
    x.transferred = static_cast<uint32_t>(transferred);
    x.current[0] = 0;
    x.current[7] = kStatusReady;
}

// The ATA download subcommands and the WRITE BUFFER modes they match.
struct DownloadSubcommand {
    uint8_t subcommand;
    uint8_t mode;
};
constexpr DownloadSubcommand kDownloadSubcommands[] = {
    {0x03, 0x07}, // offsets, activated at once
    {0x07, 0x05}, // whole image, activated at once
    {0x0E, 0x0E}, // offsets, held for activation
    {0x0F, 0x0F}, // activate the held image
};

constexpr uint8_t kVendorPage = 0xD0;
constexpr uint16_t kDownloadBufferKiB = 1024;

// The maker's vendor page (SAS drives: VPD page D0h; SATA drives: log D0h).
// Sanitize: overwrite (with unrestricted exit) and crypto scramble for
// rotating drives, block erase and crypto scramble for solid-state ones,
// with their estimated times. Download: the buffer size in KiB and the
// WRITE BUFFER modes the drive takes online (bit 3: mode 7, bit 4: mode 5),
// reported only by a drive that runs a downloaded image at once.
std::array<uint8_t, kSanitizePageLength> VendorPage(const NodeDescription& node, const Firmware& firmware,
                                                   uint8_t peripheralType)
{
    const bool solidState = node.model->rotationRate == 1;
    std::array<uint8_t, kSanitizePageLength> page{};
    wire::Bytes r(page.data(), page.size());
    r.SetU8(0, peripheralType);
    r.SetU8(1, kVendorPage);
    r.SetBe16(2, static_cast<uint16_t>(page.size() - 4));
    r.SetBe16(10, kDownloadBufferKiB);
    r.SetBe16(28, 180);
    r.SetBe16(30, 20);
    r.SetBe16(32, 2);
    r.SetU8(42, solidState ? 0x0C : 0x0A);
    r.SetU8(46, 0x01);
    if (firmware.Description().activation == Activation::Immediate) {
        uint8_t online = 0;
        if (firmware.AcceptsMode(0x07)) online |= 0x08;
        if (firmware.AcceptsMode(0x05)) online |= 0x10;
        r.SetU8(53, online);
    }
    return page;
}
} // namespace

const DeviceModel::DispatchTable& ScsiDriveModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x28] = &ReadDriveBlocks; // READ(10)
        t[0x88] = &ReadDriveBlocks; // READ(16)
        return t;
    }();
    return table;
}

void ScsiDriveModel::VpdPage(uint8_t page, ScsiExchange& x)
{
    if (page == 0x00) {
        const uint8_t reply[] = {PeripheralType(), 0x00, 0x00, 0x05, 0x00, 0x80, 0x83, 0x86, kVendorPage};
        x.Reply(reply, sizeof reply, x.cdb.Be16(3));
        return;
    }
    if (page != kVendorPage) {
        DeviceModel::VpdPage(page, x);
        return;
    }
    const auto reply = VendorPage(node_, firmware_, PeripheralType());
    x.Reply(reply.data(), reply.size(), x.cdb.Be16(3));
}

const DeviceModel::DispatchTable& SataDriveModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x85] = &SataDriveModel::AtaPassThrough; // ATA PASS-THROUGH(16)
        t[0xA1] = &SataDriveModel::AtaPassThrough; // ATA PASS-THROUGH(12)
        t[0x28] = &ReadDriveBlocks;                // READ(10)
        t[0x88] = &ReadDriveBlocks;                // READ(16)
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
    // What the drive implements, supported (words 82-84, 119) and enabled
    // (85-87, 120): SMART (82/85 bit 0); DOWNLOAD MICROCODE (83/86 bit 0)
    // and 48-bit addressing (bit 10); general-purpose logging (84/87 bit 5)
    // and the world-wide name (bit 8); DOWNLOAD MICROCODE DMA (119/120 bit
    // 4). Bit 14 marks words 83, 84, 87, 119 and 120 valid, word 86 bit 15
    // words 119-120.
    b.SetLe16(82 * 2, 0x0001);
    b.SetLe16(83 * 2, 0x4401);
    b.SetLe16(84 * 2, 0x4120);
    b.SetLe16(85 * 2, 0x0001);
    b.SetLe16(86 * 2, 0x8401);
    b.SetLe16(87 * 2, 0x4120);
    b.SetLe16(119 * 2, 0x4010);
    b.SetLe16(120 * 2, 0x4010);
    b.SetLe64(100 * 2, blocks);
    for (size_t word = 0; word < 4; ++word) { // world-wide name, most significant word first
        b.SetLe16((108 + word) * 2, static_cast<uint16_t>(node_.wwn >> (48 - 16 * word)));
    }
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
    if (page == 0x00) {
        const uint8_t reply[] = {0x00, 0x00, 0x00, 0x05, 0x00, 0x80, 0x83, 0x86, 0x89};
        x.Reply(reply, sizeof reply, x.cdb.Be16(3));
        return;
    }
    if (page == 0x83) {
        // The translation layer adds the T10 vendor identification: "ATA",
        // then the model (40 characters) and serial number (20) of IDENTIFY
        // DEVICE.
        std::vector<uint8_t> reply = {0x00, 0x83, 0x00, 0x00};
        const std::vector<uint8_t> designators = storage::Designators(node_);
        reply.insert(reply.end(), designators.begin(), designators.end());
        std::string model = node_.product;
        model.resize(40, ' ');
        std::string serial = node_.serial;
        serial.resize(20, ' ');
        const std::string text = "ATA     " + model + serial;
        reply.insert(reply.end(), {0x02, 0x01, 0x00, static_cast<uint8_t>(text.size())});
        reply.insert(reply.end(), text.begin(), text.end());
        reply[2] = static_cast<uint8_t>((reply.size() - 4) >> 8);
        reply[3] = static_cast<uint8_t>(reply.size() - 4);
        x.Reply(reply.data(), reply.size(), x.cdb.Be16(3));
        return;
    }
    if (page != 0x89) {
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

std::vector<uint8_t> SataDriveModel::LogPage(uint8_t log, uint16_t page, bool smart) const
{
    std::vector<uint8_t> data(kLogPage, 0);
    wire::Bytes b(data.data(), data.size());
    switch (log) {
    case kLogDirectory:
        if (page != 0) return {};
        b.SetLe16(0, 0x0001);
        if (!smart) b.SetLe16(2 * kLogDeviceStatistics, kStatisticsPages);
        b.SetLe16(2 * kLogIdentifyData, kIdentifyDataPages);
        b.SetLe16(2 * kVendorPage, 1);
        return data;
    case kLogDeviceStatistics:
        if (smart || page >= kStatisticsPages) return {};
        b.SetLe64(0, 0x0001 | static_cast<uint64_t>(page) << 16);
        if (page == 0) { // the list of statistics pages
            b.SetU8(8, kStatisticsPages);
            b.SetU8(9, 0x00);
            b.SetU8(10, 0x01);
        } else { // general statistics: power-on hours, supported and valid
            b.SetLe64(16, (3ull << 62) | kPowerOnHours);
        }
        return data;
    case kLogIdentifyData: {
        if (page >= kIdentifyDataPages) return {};
        b.SetLe64(0, 0x0001 | static_cast<uint64_t>(page) << 16);
        if (page == 0) {
            b.SetU8(8, kIdentifyDataPages);
            for (uint8_t p = 0; p < kIdentifyDataPages; ++p) b.SetU8(9 + p, p);
        } else if (page == 1) {
            const auto identify = IdentifyData();
            b.CopyIn(0, identify.data(), identify.size());
        } else if (page == 3) {
            // Supported capabilities: the download microcode forms.
            uint64_t download = 1ull << 63;
            if (firmware_.AcceptsMode(0x07)) download |= 1ull << 32;
            if (firmware_.AcceptsMode(0x05)) download |= 1ull << 33;
            if (firmware_.AcceptsMode(0x0E)) download |= 1ull << 34;
            download |= 0xFFFFull << 16; // no largest transfer
            download |= 1;               // one block at least
            b.SetLe64(16, download);
        }
        return data;
    }
    case kVendorPage: {
        if (page != 0) return {};
        const auto vendor = VendorPage(node_, firmware_, 0x00);
        b.CopyIn(0, vendor.data(), vendor.size());
        return data;
    }
    default:
        return {};
    }
}

std::array<uint8_t, 512> SataDriveModel::SmartData() const
{
    std::array<uint8_t, 512> data{};
    wire::Bytes b(data.data(), data.size());
    b.SetLe16(0, 0x0010);
    // Attribute 9 (power-on hours): flags, current 100, worst 100, raw.
    b.SetU8(2, 0x09);
    b.SetLe16(3, 0x0032);
    b.SetU8(5, 100);
    b.SetU8(6, 100);
    b.SetLe32(7, kPowerOnHours);
    b.SetU8(362, 0x82); // off-line data collection completed
    b.SetLe16(368, 0x0003);
    b.SetU8(370, 0x01); // error logging supported
    uint8_t sum = 0;
    for (size_t i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    b.SetU8(511, static_cast<uint8_t>(0x100 - sum));
    return data;
}

void SataDriveModel::ReadLog(AtaExchange& x, uint8_t log, uint16_t page, uint16_t count, bool smart)
{
    if (x.direction != Direction::In || count == 0 || x.data.size() < size_t(count) * kLogPage) {
        Abort(x);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> data = LogPage(log, static_cast<uint16_t>(page + i), smart);
        if (data.empty()) {
            Abort(x);
            return;
        }
        x.data.CopyIn(size_t(i) * kLogPage, data.data(), data.size());
    }
    Done(x, size_t(count) * kLogPage);
}

void SataDriveModel::DownloadMicrocode(AtaExchange& x)
{
    const uint8_t subcommand = x.current[0];
    const uint32_t blocks = x.current[1] | uint32_t(x.current[2]) << 8;
    const uint32_t offset = (x.current[3] | uint32_t(x.current[4]) << 8) * uint32_t(kLogPage);
    const size_t length = size_t(blocks) * kLogPage;
    uint8_t mode = 0xFF;
    for (const DownloadSubcommand& d : kDownloadSubcommands) {
        if (d.subcommand == subcommand) mode = d.mode;
    }
    if (mode == 0xFF || !firmware_.AcceptsMode(mode)) {
        Abort(x);
        return;
    }
    if (mode == 0x0F) {
        if (firmware_.ActivateStaged()) Done(x, 0);
        else Abort(x);
        return;
    }
    if (node_.downloadDrqBlocks != 0 && blocks > node_.downloadDrqBlocks) {
        // The drive asks for the data in smaller pieces: DRQ stays set.
        x.transferred = 0;
        x.current[0] = 0;
        x.current[7] = kStatusReady | kStatusDataRequest;
        return;
    }
    if (blocks == 0 || x.direction != Direction::Out || x.data.size() < length || (mode == 0x05 && offset != 0) ||
        !firmware_.AddSegment(offset, x.data.data(), length)) {
        Abort(x);
        return;
    }
    if (mode != 0x05 && !firmware_.DownloadComplete()) {
        Done(x, length);
        return;
    }
    const Activation when = mode == 0x0E ? Activation::PowerCycle : firmware_.Description().activation;
    if (firmware_.FinishDownload(when).check != ImageCheck::Ok) {
        Abort(x);
        return;
    }
    Done(x, length);
}

void SataDriveModel::AtaCommand(AtaExchange& x)
{
    const uint8_t command = x.current[6];
    const uint16_t count = static_cast<uint16_t>(x.current[1] | x.previous[1] << 8);
    switch (command) {
    case kAtaIdentify:
        if (x.direction == Direction::In) {
            const auto identify = IdentifyData();
            Done(x, x.data.CopyIn(0, identify.data(), identify.size()));
            return;
        }
        break;
    case kAtaReadLogExt:
        ReadLog(x, x.current[2], static_cast<uint16_t>(x.current[3] | x.previous[3] << 8), count, false);
        return;
    case kAtaSmart:
        if (x.current[3] != 0x4F || x.current[4] != 0xC2) break;
        if (x.current[0] == kSmartReadLog) {
            ReadLog(x, x.current[2], 0, x.current[1], true);
            return;
        }
        if (x.current[0] == kSmartReadData && x.direction == Direction::In && x.data.size() >= kLogPage) {
            const auto data = SmartData();
            Done(x, x.data.CopyIn(0, data.data(), data.size()));
            return;
        }
        if (x.current[0] == kSmartReturnStatus) {
            Done(x, 0); // 4Fh/C2h left in place: no threshold exceeded
            return;
        }
        break;
    case kAtaDownloadMicrocode:
    case kAtaDownloadMicrocodeDma:
        DownloadMicrocode(x);
        return;
    default:
        break;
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
    x.sense[10] = sixteen ? (x.cdb.U8(1) & 0x01) : 0x00; // EXTEND as the command gave it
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
    const DeviceModel* controller = machine_.ModelOf(*node_.adapter);
    return controller != nullptr ? controller->FirmwareState().running : node_.adapter->firmware.running;
}

const DeviceModel::DispatchTable& NamespaceModel::Table() const
{
    static const DispatchTable table = [] {
        DispatchTable t = CommonTable();
        t[0x3B] = &NvmeTranslatedWriteBuffer;
        return t;
    }();
    return table;
}

FirmwareDescription NamespaceModel::FirmwareState() const
{
    const NodeDescription* parent = node_.parent;
    const DeviceModel* controller = parent == nullptr ? nullptr : machine_.ModelOf(*parent);
    return controller == nullptr ? DeviceModel::FirmwareState() : controller->FirmwareState();
}

std::string NamespaceModel::InquiryRevision() const
{
    return FirmwareState().running.substr(0, 4);
}

} // namespace sim::storage
