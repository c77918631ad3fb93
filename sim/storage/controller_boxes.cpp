/*
 * Builds the controller's replies about its drive boxes and about the inquiry data of its drives,
 * and loads and saves a box's description fields. SenseBusParameters finds the box reported at a
 * bus, and FillBox writes its identity, status, drive maps, bus devices and paths into a zeroed
 * fixed-size reply. SpecialInquiry composes the controller's copy of a drive's inquiry data.
 * FillIdentifyBoxFields adds box and path fields to an identify reply that its caller provides.
 * LoadBox reads the JSON fields, and SaveBox writes the index and only the other fields that
 * differ from their defaults.
 */
#include "sim/storage/controller_boxes.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/storage_machine.h"

#include <algorithm>
#include <array>

namespace sim::storage {

namespace {
using namespace sense;

constexpr size_t kBusReplySize = 1536;
constexpr size_t kInquiryReplySize = 802;
// Box index written for a device that sits outside any box.
constexpr uint8_t kNoBox = 0xFF;
// The boxes on buses 0 and 1 carry the NVRAM devices whose I2C ids are 4 and 5, that is
// kFirstNvramId plus the bus index.
constexpr uint8_t kFirstNvramId = 4;
constexpr uint8_t kNvramBuses = 2;
constexpr size_t kMaxPaths = 8;
// Codes of the bus-device list.
constexpr uint8_t kBusDeviceSep = 1;
// Type codes at 325 and two-byte indexes at 341 leave room for 16 entries: 325 + 16 = 341.
constexpr uint8_t kBusDeviceExpander = 2;
constexpr size_t kMaxBusDevices = 16;
// 25 two-byte expander indexes fill 373 up to 423, where the path fields begin.
constexpr size_t kMaxBoxExpanders = 25;
// Where the extended drive map sits in the reply (its offset is at 407).
constexpr size_t kExtendedMapOffset = 1280;

// Sense-bus-parameters reply.
namespace bus {
constexpr size_t kVendor = 8;
constexpr size_t kProduct = 16;
constexpr size_t kFirmware = 32;
constexpr size_t kPresent = 36;
constexpr size_t kBoxNumber = 105;
constexpr size_t kFaults = 107;
constexpr size_t kTemperature = 108;
constexpr size_t kMonitored = 109;
constexpr size_t kFlags = 128;
constexpr size_t kMap32 = 200;
constexpr size_t kConnector = 214;
constexpr size_t kMap128 = 232;
constexpr size_t kBays = 266;
constexpr size_t kExpanderCount = 267;
constexpr size_t kSerial = 268;
constexpr size_t kBusDeviceCount = 324;
constexpr size_t kBusDeviceTypes = 325;
constexpr size_t kBusDeviceIndexes = 341;
constexpr size_t kExpanderIndexes = 373;
constexpr size_t kExtendedMapAt = 407;
constexpr size_t kLength = 412;
constexpr size_t kPresentPaths = 423;
constexpr size_t kFailedPaths = 424;
constexpr size_t kActivePath = 425;
constexpr size_t kPathConnectors = 426;
constexpr size_t kPathBoxes = 442;
constexpr size_t kPathDataLength = 482;
constexpr size_t kLongNames = 1210;
} // namespace bus

// Identify-physical-drive reply.
namespace identify {
// Four connection-number slots at 1947-1950; any unused slot holds kNoConnection.
constexpr size_t kConnectionSlots = 4;
constexpr uint8_t kNoConnection = 0xFF;
constexpr size_t kProduct = 52;
constexpr size_t kConnector = 112;
constexpr size_t kBoxIndex = 1220;
constexpr size_t kPresentPaths = 1736;
constexpr size_t kFailedPaths = 1737;
constexpr size_t kActivePath = 1738;
constexpr size_t kPathConnectors = 1739;
constexpr size_t kPathBoxes = 1755;
constexpr size_t kConnectionNumbers = 1947;  // 4 bytes, 0xFF: none
constexpr size_t kLongNames = 1951;
} // namespace identify

// Special-inquiry reply.
namespace special {
constexpr size_t kInquiry = 14;
constexpr size_t kDeviceType = 280;
constexpr size_t kSerial = 284;
constexpr size_t kMakerVendor = 554;
constexpr size_t kMakerProduct = 562;
constexpr size_t kMakerRevision = 578;
} // namespace special

// Answers illegal request with invalid field in CDB (05h/24h/00h).
void Refuse(ScsiExchange& x)
{
    x.CheckCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
}

const BoxDescription& InfoOf(const NodeDescription& box)
{
    // A node without a box record reads as a box with every field at its default (index 0, no
    // paths), so callers need not test for one.
    static const BoxDescription none;
    return box.box ? *box.box : none;
}

// The box's connector: its own, else the controller's port of its position,
// the ports taken in turn when the controller has more boxes than ports.
std::string BoxPort(const NodeDescription& box)
{
    const BoxDescription& info = InfoOf(box);
    if (!info.port.empty()) return info.port;
    const auto& ports = box.adapter->ports;
    // Example: with ports {"A", "B"}, a box at index 3 takes ports[3 % 2] = "B"; with no ports the
    // connector is empty.
    return ports.empty() ? std::string() : ports[info.index % ports.size()];
}

uint8_t BayCount(const ControllerModel& self, const NodeDescription& box)
{
    const BoxDescription& info = InfoOf(box);
    uint32_t bays = info.bays;
    // Without a stated bay count, the box counts up to the highest bay number among its children.
    if (bays == 0) {
        for (const auto& child : box.children) bays = std::max(bays, child->bay);
    }
    // A box on bus 0 or 1 reports no bays while its NVRAM device (id 4 or 5) is missing, and the
    // NVRAM flash reads that zero as the device's absence.
    if (info.index < kNvramBuses &&
        self.NvramState().nvram.count(static_cast<uint8_t>(kFirstNvramId + info.index)) == 0) {
        return 0;
    }
    // Clamped to the one-byte field.
    return static_cast<uint8_t>(std::min<uint32_t>(bays, 255));
}

void SetBit(const wire::Bytes& r, size_t at, uint16_t bit)
{
    // Sets a bit of a bitmap that starts at `at`, eight bits to a byte: bit 10 sets bit 2 of the
    // byte at at + 1.
    r.SetU8(at + bit / 8, static_cast<uint8_t>(r.U8(at + bit / 8) | (1u << (bit % 8))));
}

// The SEPs and expanders below a box, in tree order: as many of each as
// its record can name.
struct BusDevices {
    std::array<uint16_t, kMaxBusDevices> seps{};
    size_t sepCount = 0;
    std::array<uint16_t, kMaxBoxExpanders> expanders{};
    size_t expanderCount = 0;
};

// Walks the devices below `node` in tree order: sets the map bits of its
// drives and tapes and notes its SEPs and expanders.
void MapDevices(const NodeDescription& node, const wire::Bytes& r, BusDevices& found)
{
    for (const auto& child : node.children) {
        const NodeDescription* d = child.get();
        switch (d->kind) {
        case Kind::SasDrive:
        case Kind::SataDrive:
        case Kind::TapeDrive:
            // A drive numbered 40 sets only the 128-drive and extended maps, since the 32-drive
            // form holds the numbers 0-31.
            if (d->number < 32) SetBit(r, bus::kMap32, d->number);
            if (d->number < 128) SetBit(r, bus::kMap128, d->number);
            // Bits past the reply's end are dropped, so the extended map at 1280 covers the
            // numbers below (1536 - 1280) * 8 = 2048.
            if (kExtendedMapOffset + d->number / 8 < kBusReplySize) SetBit(r, kExtendedMapOffset, d->number);
            break;
        case Kind::Sep:
            // SEPs or expanders beyond the array sizes are not recorded.
            if (found.sepCount < found.seps.size()) found.seps[found.sepCount++] = d->number;
            break;
        case Kind::Expander:
            if (found.expanderCount < found.expanders.size()) found.expanders[found.expanderCount++] = d->number;
            break;
        default: break;
        }
        // The walk goes on below every child, so devices behind expanders are mapped and noted
        // too.
        MapDevices(*d, r, found);
    }
}

// Where a record keeps the connector, box and long name of its paths.
struct PathPlaces {
    size_t connectors;
    size_t boxes;
    size_t longNames;
};

// Writes the box's paths (at most 8) and answers their present and failed
// bits.
std::pair<uint8_t, uint8_t> FillPaths(const BoxDescription& info, const wire::Bytes& r, const PathPlaces& at)
{
    uint8_t present = 0;
    uint8_t failed = 0;
    // One bit per path in the present and failed bytes: three paths with the second one failed
    // give present 07h and failed 02h.
    for (size_t p = 0; p < std::min(info.paths.size(), kMaxPaths); ++p) {
        const BoxPathDescription& path = info.paths[p];
        present = static_cast<uint8_t>(present | (1u << p));
        if (path.failed) failed = static_cast<uint8_t>(failed | (1u << p));
        // Each path takes 2 bytes of connector, 1 byte of box and 8 bytes of long name at its own
        // index, padded with zero bytes.
        r.SetText(at.connectors + 2 * p, path.port, 2, '\0');
        r.SetU8(at.boxes + p, path.box);
        r.SetText(at.longNames + 8 * p, path.longPort, 8, '\0');
    }
    return {present, failed};
}

void FillBox(const ControllerModel& self, const NodeDescription& box, const wire::Bytes& r)
{
    const BoxDescription& info = InfoOf(box);
    // When the machine has a live model for the box, that model's running firmware text replaces
    // the description's.
    const DeviceModel* model = const_cast<ControllerModel&>(self).Machine().ModelOf(box);
    r.SetText(bus::kVendor, box.vendor, 8);
    r.SetText(bus::kProduct, box.product, 16);
    r.SetText(bus::kFirmware, model != nullptr ? model->FirmwareState().running : box.firmware.running, 4);
    r.SetU8(bus::kPresent, 1);
    r.SetU8(bus::kBoxNumber, static_cast<uint8_t>(box.number));
    r.SetU8(bus::kFaults, info.faults);
    r.SetU8(bus::kTemperature, info.temperature);
    r.SetU8(bus::kMonitored, info.monitored);
    // Bit 0 is forced on for an external box, on top of the described flag bits.
    r.SetLe16(bus::kFlags, static_cast<uint16_t>(info.flags | (info.external ? 1 : 0)));
    r.SetText(bus::kConnector, BoxPort(box), 2, '\0');
    r.SetU8(bus::kBays, BayCount(self, box));
    r.SetText(bus::kSerial, box.serial, 24, '\0');
    // The reply stores where its extended map begins, so a reader finds it through 407.
    r.SetLe16(bus::kExtendedMapAt, static_cast<uint16_t>(kExtendedMapOffset));

    // The record names the first expanders and, on its bus, the first SEPs
    // and then expanders: the ones past those are not needed.
    BusDevices devices;
    MapDevices(box, r, devices);
    const size_t expanderCount = devices.expanderCount;
    r.SetU8(bus::kExpanderCount, static_cast<uint8_t>(expanderCount));
    for (size_t k = 0; k < expanderCount; ++k) r.SetLe16(bus::kExpanderIndexes + 2 * k, devices.expanders[k]);
    size_t entries = 0;
    // SEPs come first, then the same expanders listed at 373, sharing the 16 slots: 3 SEPs and 20
    // expanders give 3 SEP entries and 13 expander entries.
    for (size_t k = 0; k < devices.sepCount && entries < kMaxBusDevices; ++k, ++entries) {
        r.SetU8(bus::kBusDeviceTypes + entries, kBusDeviceSep);
        r.SetLe16(bus::kBusDeviceIndexes + 2 * entries, devices.seps[k]);
    }
    for (size_t k = 0; k < expanderCount && entries < kMaxBusDevices; ++k, ++entries) {
        r.SetU8(bus::kBusDeviceTypes + entries, kBusDeviceExpander);
        r.SetLe16(bus::kBusDeviceIndexes + 2 * entries, devices.expanders[k]);
    }
    r.SetU8(bus::kBusDeviceCount, static_cast<uint8_t>(entries));

    const auto [present, failed] = FillPaths(info, r, {bus::kPathConnectors, bus::kPathBoxes, bus::kLongNames});
    // Without listed paths, only the long name in the active path's slot is written, taken from
    // the box's own long port; an active path of 8 or more writes nothing.
    if (info.paths.empty() && info.activePath < kMaxPaths) {
        r.SetText(bus::kLongNames + 8 * info.activePath, info.longPort, 8, '\0');
    }
    r.SetU8(bus::kPresentPaths, present);
    r.SetU8(bus::kFailedPaths, failed);
    r.SetU8(bus::kActivePath, info.activePath);
    r.SetLe32(bus::kPathDataLength, static_cast<uint32_t>(kBusReplySize));
}

std::string LoadText(const JsonReader& r, const char* key, size_t width)
{
    const std::string text = r.Text(key, "");
    // A text longer than its wire field is reported through Fail rather than cut short.
    if (text.size() > width) r.Fail(key, "expected at most " + std::to_string(width) + " characters");
    return text;
}

} // namespace

BoxDescription LoadBox(const JsonReader& r, uint8_t position)
{
    BoxDescription box;
    // The index falls back to the box's position among its controller's boxes.
    box.index = static_cast<uint8_t>(r.Unsigned("index", 255, position));
    box.bays = static_cast<uint8_t>(r.Unsigned("bays", 255, 0));
    box.port = LoadText(r, "port", 2);
    box.longPort = LoadText(r, "long_port", 8);
    box.external = r.Bool("external", false);
    box.flags = static_cast<uint16_t>(r.Unsigned("flags", 0xFFFF, 0));
    box.monitored = static_cast<uint8_t>(r.Unsigned("monitored", 255, 0));
    box.faults = static_cast<uint8_t>(r.Unsigned("faults", 255, 0));
    box.temperature = static_cast<uint8_t>(r.Unsigned("temperature", 255, 0));
    box.activePath = static_cast<uint8_t>(r.Unsigned("active_path", 255, 0));
    const std::vector<JsonReader> paths = r.Objects("paths");
    // More than eight paths is a load error, matching the eight path bits of the reply.
    if (paths.size() > kMaxPaths) r.Fail("paths", "expected at most 8 paths");
    for (const JsonReader& p : paths) {
        BoxPathDescription path;
        path.port = LoadText(p, "port", 2);
        path.longPort = LoadText(p, "long_port", 8);
        path.box = static_cast<uint8_t>(p.Unsigned("box", 255, 0));
        path.failed = p.Bool("failed", false);
        p.Finish();
        box.paths.push_back(std::move(path));
    }
    return box;
}

nlohmann::json SaveBox(const BoxDescription& box)
{
    // The index is always written. Each path always carries its port and box, and its long name
    // and failed flag only when they are set.
    nlohmann::json out = {{"index", box.index}};
    if (box.bays != 0) out["bays"] = box.bays;
    if (!box.port.empty()) out["port"] = box.port;
    if (!box.longPort.empty()) out["long_port"] = box.longPort;
    if (box.external) out["external"] = true;
    if (box.flags != 0) out["flags"] = box.flags;
    if (box.monitored != 0) out["monitored"] = box.monitored;
    if (box.faults != 0) out["faults"] = box.faults;
    if (box.temperature != 0) out["temperature"] = box.temperature;
    if (box.activePath != 0) out["active_path"] = box.activePath;
    for (const BoxPathDescription& p : box.paths) {
        nlohmann::json path = {{"port", p.port}, {"box", p.box}};
        if (!p.longPort.empty()) path["long_port"] = p.longPort;
        if (p.failed) path["failed"] = true;
        out["paths"].push_back(path);
    }
    return out;
}

const NodeDescription* ControllerModel::BoxAtBus(uint8_t busIndex) const
{
    for (const auto& child : node_.children) {
        // Only direct enclosure children are searched and the first whose index matches is
        // returned; an enclosure without a box record matches bus 0 through the default index.
        if (child->kind == Kind::Enclosure && InfoOf(*child).index == busIndex) return child.get();
    }
    return nullptr;
}

void SenseBusParameters(ControllerModel& self, ScsiExchange& x)
{
    // Target: bus in the low byte, box on that bus in the next one.
    const uint32_t target = BmicTarget(x);
    // Writes, transfers other than data-in, and any target byte above the second are refused.
    if (x.Opcode() == kBmicWrite || x.direction != Direction::In || (target >> 16) != 0) {
        Refuse(x);
        return;
    }
    // The reply starts zeroed, so a bus without a box, or any box other than box 0, answers all
    // zero except the length at 412.
    std::array<uint8_t, kBusReplySize> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.SetLe32(bus::kLength, static_cast<uint32_t>(reply.size()));
    // Only box 0 on a bus is modelled: a non-zero second byte leaves no box.
    const NodeDescription* box = (target >> 8) == 0 ? self.BoxAtBus(static_cast<uint8_t>(target)) : nullptr;
    if (box != nullptr) FillBox(self, *box, r);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void SpecialInquiry(ControllerModel& self, ScsiExchange& x)
{
    // Example: CDB bytes 2 and 9 holding 05h and 01h give drive index 0105h = 261.
    const uint16_t index = static_cast<uint16_t>(x.cdb.U8(2) | (x.cdb.U8(9) << 8));
    const std::optional<ControllerModel::DriveAtIndex> drive = self.DriveAt(index);
    if (x.Opcode() != kBmicRead || x.direction != Direction::In || !drive) {
        Refuse(x);
        return;
    }
    const NodeDescription& node = *drive->node;
    // The running firmware of a live model takes precedence over the description's.
    const std::string revision = drive->model != nullptr ? drive->model->FirmwareState().running : node.firmware.running;
    const uint8_t type = node.model->peripheralType;
    // SATA drives report "ATA" as their inquiry vendor, while the maker's own vendor still goes to
    // 554.
    const auto inquiry = StandardInquiryData(type, node.kind == Kind::SataDrive ? std::string("ATA") : node.vendor,
                                             node.product, revision);
    std::array<uint8_t, kInquiryReplySize> reply{};
    wire::Bytes r(reply.data(), reply.size());
    r.CopyIn(special::kInquiry, inquiry.data(), inquiry.size());
    // Only the low seven bits of the peripheral type are stored.
    r.SetU8(special::kDeviceType, static_cast<uint8_t>(type & 0x7F));
    r.SetText(special::kSerial, node.serial, 64, '\0');
    r.SetText(special::kMakerVendor, node.vendor, 8);
    r.SetText(special::kMakerProduct, node.product, 16);
    r.SetText(special::kMakerRevision, revision, 4);
    x.Reply(reply.data(), reply.size(), x.data.size());
}

void FillIdentifyBoxFields(const ControllerModel&, const NodeDescription& device, bool expander,
                           const wire::Bytes& r)
{
    const NodeDescription* box = device.Box();
    if (expander) r.SetText(identify::kProduct, device.product, 16);
    const auto& ports = device.adapter->ports;
    // A device outside any box uses the controller's first port, or no connector when the
    // controller lists no ports.
    const std::string port = box != nullptr ? BoxPort(*box) : (ports.empty() ? std::string() : ports.front());
    r.SetText(identify::kConnector, port, 2, '\0');
    r.SetU8(identify::kBoxIndex, box != nullptr ? InfoOf(*box).index : kNoBox);
    const BoxDescription none;
    const BoxDescription& info = box != nullptr ? InfoOf(*box) : none;
    auto [present, failed] =
        FillPaths(info, r, {identify::kPathConnectors, identify::kPathBoxes, identify::kLongNames});
    // With no listed paths, the reply shows one present path in slot 0: the device's own connector
    // and its box number (0 outside a box). The long name is written there only when the active
    // path is 0.
    if (info.paths.empty()) {
        // One path: the device's own connector.
        present = 1;
        r.SetText(identify::kPathConnectors, port, 2, '\0');
        r.SetU8(identify::kPathBoxes, box != nullptr ? static_cast<uint8_t>(box->number) : 0);
        if (info.activePath == 0) r.SetText(identify::kLongNames, info.longPort, 8, '\0');
    }
    r.SetU8(identify::kPresentPaths, present);
    r.SetU8(identify::kFailedPaths, failed);
    // The active path is reported as 0 when only the synthesized path exists.
    r.SetU8(identify::kActivePath, info.paths.empty() ? 0 : info.activePath);
    // The connection numbers of the controller ports the paths leave from
    // (a port's position in the controller's port list).
    std::vector<std::string> connectors;
    for (const BoxPathDescription& path : info.paths) connectors.push_back(path.port);
    if (connectors.empty()) connectors.push_back(port);
    size_t slot = 0;
    for (const std::string& connector : connectors) {
        const auto at = std::find(ports.begin(), ports.end(), connector);
        // Connectors missing from the controller's port list are skipped and take no slot, and any
        // after the fourth match are ignored. Example: paths on ports 2 and 0 of the list fill
        // slots 0 and 1 with 2 and 0, and slots 2 and 3 stay FFh.
        if (at == ports.end() || slot == identify::kConnectionSlots) continue;
        r.SetU8(identify::kConnectionNumbers + slot++, static_cast<uint8_t>(at - ports.begin()));
    }
    for (; slot < identify::kConnectionSlots; ++slot) {
        r.SetU8(identify::kConnectionNumbers + slot, identify::kNoConnection);
    }
}

} // namespace sim::storage
