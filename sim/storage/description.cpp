/*
 * Loads the storage section of a machine description from JSON into a tree of NodeDescription
 * nodes, and writes such a tree back out as JSON. LoadStorage drives one Loader in a fixed order:
 * the shared images first, then each adapter with its children read recursively, then a flat node
 * list and an id index, and only then the cross-reference checks, disk numbering and volumes that
 * need that index. The Loader keeps state for the whole load: counters for default ids, sets of
 * used ids and SAS addresses, readers kept for later checks, and per-box bay bookkeeping. Saving
 * walks the same tree with SaveNode, writing most fields only when they differ from their defaults
 * and gathering deferred-update data areas into one "images" list. A separate pass replaces
 * "generate"/"template" entries inside arrays with repeated copies of the template.
 */
#include "sim/storage/description.h"
#include "sim/storage/controller_info.h"
#include "sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <zlib.h>

namespace sim::storage {

namespace {

// CRC-32 of the text through zlib, seeded with crc32(0, Z_NULL, 0); default serials, SAS
// addresses, world-wide names, volume GUIDs and instance ids all derive from it, so the same id
// always yields the same defaults.
uint32_t Crc(const std::string& text)
{
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Upper-case hexadecimal, zero-padded to at least `digits` characters; for example Hex(0x1F, 8)
// gives "0000001F".
std::string Hex(uint64_t value, int digits)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// ASCII-only lower-casing: bytes outside 'A'..'Z' pass through unchanged, so the result does not
// depend on the locale.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A list of child devices under a node: its key, the kind of its entries,
// the id prefix and the model when the entry names none.
struct Collection {
    // The JSON key of the list under its parent; saving writes a child back under the same key
    // through CollectionKey.
    const char* key;
    // A child's default id is its adapter's id, a dot, this prefix and an ordinal counted per
    // adapter and prefix, e.g. "hba0.d3".
    const char* prefix;
    const char* defaultModel; // null: required
    // Default "number" of the first entry; each later entry adds its ordinal, so the third tape of
    // an adapter (ordinal 2) gets 258.
    uint16_t firstNumber;
};

// These tables are compared by address (KindFits, ModelOf, Bay) or by key pointer (Child), so each
// must stay a single object.
constexpr Collection kBoxes{"boxes", "box", "VCAGE8", 1};
constexpr Collection kDrives{"drives", "d", nullptr, 0};
constexpr Collection kTapes{"tapes", "t", "Tamrik8", 256};
constexpr Collection kSeps{"seps", "sep", "VSEP12", 512};
constexpr Collection kExpanders{"expanders", "exp", "VEXP24", 768};
constexpr Collection kLogicalDrives{"logical_drives", "ld", "LOGICAL", 0};
constexpr Collection kExternal{"external_controllers", "ext", "Hollen25", 0};
// The empty default model is not used: ModelOf gives a namespace its adapter's model name unless
// "model" is given.
constexpr Collection kNamespaces{"namespaces", "ns", "", 1};

// The collections read under a node of each kind, in the order they are read; every kind not
// listed, such as a drive or SEP, takes no children.
std::vector<const Collection*> CollectionsOf(Kind kind)
{
    switch (kind) {
    case Kind::ArrayController:
        return {&kBoxes, &kDrives, &kTapes, &kSeps, &kExpanders, &kLogicalDrives, &kExternal};
    case Kind::HostBusAdapter:
        return {&kBoxes, &kDrives, &kTapes, &kSeps, &kExpanders};
    case Kind::NvmeController:
        return {&kNamespaces};
    case Kind::Enclosure:
        return {&kDrives, &kTapes, &kSeps, &kExpanders};
    case Kind::Expander:
        return {&kDrives, &kTapes, &kSeps, &kExpanders};
    default:
        return {};
    }
}

// Whether a catalogue model of that kind may stand in the collection. Namespaces expect the NVMe
// controller kind because ModelOf defaults them to their adapter's model and only afterwards sets
// their kind to NvmeDrive.
bool KindFits(const Collection& c, Kind kind)
{
    if (&c == &kDrives) return kind == Kind::SasDrive || kind == Kind::SataDrive;
    if (&c == &kBoxes) return kind == Kind::Enclosure;
    if (&c == &kTapes) return kind == Kind::TapeDrive;
    if (&c == &kSeps) return kind == Kind::Sep;
    if (&c == &kExpanders) return kind == Kind::Expander;
    if (&c == &kLogicalDrives) return kind == Kind::LogicalDrive;
    if (&c == &kExternal) return kind == Kind::ExternalController;
    if (&c == &kNamespaces) return kind == Kind::NvmeController;
    return false;
}

// Appends the node, then each subtree in child order, so parents come before their children and
// siblings keep description order.
void Collect(NodeDescription* node, std::vector<NodeDescription*>& out)
{
    out.push_back(node);
    for (auto& child : node->children) Collect(child.get(), out);
}

// Adapter states by the controller-status query's value less one.
constexpr const char* kStates[] = {"ok", "failed", "offline", "poweroff"};
// The identify reply's slot when "slot" is absent; saving omits a slot equal to it.
constexpr uint16_t kNoReportedSlot = 0xFFFF;

// Reads one storage section. Its state spans every adapter, so one Loader serves a whole
// LoadStorage call, and its public methods must run in the order LoadStorage calls them: the
// checks need IndexNodes, and IndexNodes needs every adapter loaded.
class Loader {
public:
    explicit Loader(StorageDescription& out) : out_(out) {}

    // Reads one adapter and its whole subtree; ordinal is its position among the section's
    // adapters and sets the default PCI bus and SCSI port.
    void Adapter(const JsonReader& r, size_t ordinal)
    {
        auto node = std::make_unique<NodeDescription>();
        const std::string kindText = r.Text("kind");
        Kind kind;
        const char* prefix;
        if (kindText == "array_controller") {
            kind = Kind::ArrayController;
            prefix = "ctrl";
        } else if (kindText == "hba") {
            kind = Kind::HostBusAdapter;
            prefix = "hba";
        } else if (kindText == "nvme") {
            kind = Kind::NvmeController;
            prefix = "nvme";
        } else {
            r.Fail("kind", "expected array_controller, hba or nvme");
        }
        node->kind = kind;
        // An adapter is its own adapter: children copy parent.adapter, so every node reaches its
        // adapter in one step and adapter comparisons in the checks work at any depth.
        node->adapter = node.get();
        // Default id: the kind's prefix and a count per prefix, so the second "hba" entry without
        // an id becomes "hba1".
        node->id = r.Text("id", prefix + std::to_string(perKind_[prefix]++));
        // With no collection, ModelOf requires "model" and a model whose kind equals the one just
        // set.
        ModelOf(r, *node, nullptr);
        // Default bus 0x20 plus 0x10 per ordinal, kept to one byte: ordinal 0 gives 0x20, ordinal
        // 1 gives 0x30, ordinal 14 wraps to 0x00.
        node->pciBus = static_cast<uint32_t>(0x20 + 0x10 * ordinal) & 0xFF;
        if (const auto pci = r.OptionalObject("pci")) {
            // A "pci" object overrides the bus (defaulting to the derived one), the device (0 to
            // 31) and the function (0 to 7), both defaulting to 0.
            node->pciBus = pci->Get<uint8_t>("bus", static_cast<uint8_t>(node->pciBus));
            node->pciDevice = pci->Unsigned("device", 31, 0);
            node->pciFunction = pci->Unsigned("function", 7, 0);
            pci->Finish();
        }
        node->scsiPort = r.Get<uint8_t>("scsi_port", static_cast<uint8_t>(ordinal));
        AdapterState(r, *node);
        const catalog::Model& m = *node->model;
        char derived[160];
        // Default instance id: the model's vendor, device, subsystem id, subsystem vendor and
        // revision, then the id's CRC, the device and function packed as device * 8 + function
        // (device 2, function 1 gives "11"), and the bus in two digits.
        std::snprintf(derived, sizeof derived, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\4&%X&0&%02X%02X",
                      m.pciVendorId, m.pciDeviceId, m.pciSubsystemId, m.pciSubsystemVendorId, m.pciRevision,
                      Crc(node->id), node->pciDevice << 3 | node->pciFunction, node->pciBus);
        node->instanceId = r.Text("instance_id", derived);
        // The default interface path is the instance id with every backslash turned to '#',
        // lower-cased, behind the "\\?\" prefix and followed by a fixed interface GUID.
        std::string path = node->instanceId;
        for (char& c : path) {
            if (c == '\\') c = '#';
        }
        node->interfacePath = r.Text("interface_path",
                                     "\\\\?\\" + Lower(path) + "#{2accfe60-c130-11d2-b082-00a0c91efb8b}");
        // Identity registers the id as used; adapters are left out of the SAS address uniqueness
        // check there.
        Identity(r, *node);
        // Only array controllers read "info", "encryption", "reset_ms", "inactive_rom" and
        // "deferred_updates"; other kinds do not read these keys at all.
        if (kind == Kind::ArrayController) node->controllerInfo = LoadControllerInfo(r.OptionalObject("info"));
        if (kind == Kind::ArrayController) node->encryption = LoadEncryption(r.OptionalObject("encryption"));
        if (kind == Kind::ArrayController) {
            node->resetMs = static_cast<uint32_t>(r.Unsigned("reset_ms", UINT32_MAX, node->resetMs));
            node->inactiveRom = r.Text("inactive_rom", "");
            node->deferredUpdates = DeferredUpdates(r);
        }
        Children(r, *node);
        // Runs after Children, since it counts the drives just loaded beneath the controller.
        if (kind == Kind::ArrayController) DriveLimit(r, *node);
        r.Finish();
        out_.adapters.push_back(std::move(node));
    }

    // An array controller lists no more drives than it takes.
    static void DriveLimit(const JsonReader& r, const NodeDescription& controller)
    {
        // Collects every node below the controller, through boxes and expanders, so drives in a
        // box count against the same limit as drives attached directly.
        std::vector<NodeDescription*> below;
        for (const auto& child : controller.children) Collect(child.get(), below);
        const size_t drives = static_cast<size_t>(std::count_if(below.begin(), below.end(), [](const NodeDescription* n) {
            return n->kind == Kind::SasDrive || n->kind == Kind::SataDrive;
        }));
        // The limit from the described controller info wins when nonzero, otherwise the model's;
        // see MaxPhysicalDrives.
        const uint16_t most = controller.MaxPhysicalDrives();
        if (drives > most) {
            r.FailHere("expected at most " + std::to_string(most) + " drives behind a " + controller.model->name +
                       ", not " + std::to_string(drives));
        }
    }

    // Each update's image is its own inline hex bytes, optionally followed by the bytes of a named
    // section image; the drive defaults to 0 and the record must have exactly kDeferredRecordSize
    // bytes.
    std::vector<HeldDeferredUpdate> DeferredUpdates(const JsonReader& r) const
    {
        std::vector<HeldDeferredUpdate> held;
        for (const JsonReader& u : r.Objects("deferred_updates")) {
            HeldDeferredUpdate update;
            update.drive = u.Get<uint16_t>("drive", 0);
            update.image = HexBytes(u, "image");
            // Set before the append, so dataOffset is the length of the inline part: 16 inline
            // bytes plus a 4096-byte image give dataOffset 16 and a 4112-byte image, which
            // SaveDeferredUpdate splits back at 16.
            update.dataOffset = update.image.size();
            if (const auto data = u.OptionalText("data")) {
                // images_ is filled by Images, which LoadStorage calls before any adapter, so an
                // update may name any image of the section.
                const auto found = images_.find(*data);
                if (found == images_.end()) {
                    u.Fail("data", "expected the id of an entry of the storage section's \"images\", not '" +
                                       *data + "'");
                }
                update.image.insert(update.image.end(), found->second.begin(), found->second.end());
            }
            update.record = HexBytes(u, "record");
            if (update.record.size() != kDeferredRecordSize) {
                u.Fail("record", "expected " + std::to_string(kDeferredRecordSize) + " bytes");
            }
            u.Finish();
            held.push_back(std::move(update));
        }
        return held;
    }

    // The section's "images", by id; read before the devices that refer to
    // them.
    void Images(const JsonReader& section)
    {
        // Every image needs a non-empty id of its own; the bytes default to none when "bytes" is
        // absent.
        for (const JsonReader& r : section.Objects("images")) {
            const std::string id = r.Text("id");
            if (id.empty()) r.Fail("id", "expected a non-empty id");
            if (images_.count(id) != 0) r.Fail("id", "expected an id of its own, '" + id + "' is used twice");
            images_[id] = HexBytes(r, "bytes");
            r.Finish();
        }
    }

    // The bytes a hexadecimal text gives (absent: none).
    static std::vector<uint8_t> HexBytes(const JsonReader& r, const std::string& key)
    {
        std::optional<std::vector<uint8_t>> value = wire::BytesOfHex(r.Text(key, ""));
        if (!value) r.Fail(key, "expected hexadecimal bytes");
        return *value;
    }

    // "state" ("ok", "failed", "offline" or "poweroff"), "lockup_code" of a
    // failed controller, "slot" its identify reply names (65535, none, unless
    // given) and "feature_pages".
    static void AdapterState(const JsonReader& r, NodeDescription& node)
    {
        // controllerState is the state's index in kStates plus one, so "ok" is 1 and "poweroff" is
        // 4; 0 after the loop means the text matched none.
        const std::string state = r.Text("state", "ok");
        node.controllerState = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (state == kStates[i]) node.controllerState = i + 1;
        }
        if (node.controllerState == 0) r.Fail("state", "expected ok, failed, offline or poweroff");
        // Read in every state; the controller-status reply reports it only while the state is 2
        // ("failed").
        node.lockupCode = static_cast<uint16_t>(r.Unsigned("lockup_code", 0xFFFF, 0));
        node.reportedSlot = static_cast<uint16_t>(r.Unsigned("slot", 0xFFFF, kNoReportedSlot));
        node.featurePages = r.Bool("feature_pages", false);
    }

    // Runs after IndexNodes, since each extent names its disk by id. Default id "vol<n>" from the
    // volume's position; the default GUID takes the id's CRC as its first field and 0x100000000000
    // + n as its last, so volume 3 ends in "100000000003".
    void Volumes(const JsonReader& section)
    {
        size_t n = 0;
        for (const JsonReader& r : section.Objects("volumes")) {
            VolumeDescription v;
            v.id = r.Text("id", "vol" + std::to_string(n));
            char guid[64];
            const uint32_t crc = Crc(v.id);
            std::snprintf(guid, sizeof guid, "{%08x-0000-0000-0000-%012llx}", crc,
                          static_cast<unsigned long long>(0x100000000000ull + n));
            v.guid = r.Text("guid", guid);
            v.mountPoints = r.Texts("mount_points");
            for (const JsonReader& e : r.Objects("extents")) {
                VolumeExtent extent;
                extent.disk = e.Text("disk");
                NodeDescription* disk = Node(extent.disk);
                if (disk == nullptr || !disk->IsDisk()) {
                    e.Fail("disk", "expected the id of a disk (a logical drive, a drive behind an HBA or a namespace)");
                }
                // An extent starts 1048576 bytes into its disk unless given; the length defaults
                // to 0.
                extent.offset = e.Unsigned("offset", UINT64_MAX, 1048576);
                extent.length = e.Unsigned("length", UINT64_MAX, 0);
                e.Finish();
                v.extents.push_back(extent);
            }
            // Volume ids share the set of used ids with devices, so a volume cannot reuse a
            // device's id.
            Unique(r, "id", v.id);
            r.Finish();
            out_.volumes.push_back(std::move(v));
            ++n;
        }
    }

    // Two passes. The first, over every node in order, rejects an explicit disk number given
    // twice; explicit numbers on nodes that are not disks are still reserved. The second gives
    // each disk without one the lowest number not taken, in node order: explicit 0 and 2 with
    // three unnumbered disks yield 1, 3 and 4.
    void AssignDisks(const JsonReader& section)
    {
        std::set<uint32_t> taken;
        std::vector<NodeDescription*> disks;
        for (NodeDescription* node : out_.All()) {
            if (diskNumbers_.count(node) != 0) {
                if (!taken.insert(diskNumbers_[node]).second) {
                    section.FailHere("disk number " + std::to_string(diskNumbers_[node]) + " is given twice");
                }
            }
            // Disks are logical drives, NVMe namespaces, and SAS or SATA drives on an HBA; drives
            // behind an array controller are not disks of their own.
            const bool disk = node->kind == Kind::LogicalDrive || node->kind == Kind::NvmeDrive ||
                              (node->adapter->kind == Kind::HostBusAdapter &&
                               (node->kind == Kind::SasDrive || node->kind == Kind::SataDrive));
            if (disk) disks.push_back(node);
        }
        uint32_t next = 0;
        for (NodeDescription* node : disks) {
            if (diskNumbers_.count(node) != 0) {
                node->diskNumber = diskNumbers_[node];
                continue;
            }
            while (taken.count(next) != 0) ++next;
            node->diskNumber = next;
            taken.insert(next);
        }
    }

    void CheckMembers()
    {
        // For each logical drive read by Child, kept with its reader so a failure is reported
        // where the drive was described.
        for (const auto& member : members_) {
            const auto& node = member.first;
            const auto& reader = member.second;
            // Lists a drive may lack (original members, rebuild progress) get a null pointer and
            // are skipped by the loop below.
            const std::vector<std::pair<const char*, const std::vector<std::string>*>> lists = {
                {"members", &node->members},
                {"spares", &node->spares},
                {"active_spares", &node->activeSpares},
                {"failed", &node->failedMembers},
                {"original_members", node->originalMembers ? &*node->originalMembers : nullptr},
                {"progress/rebuild", node->progress ? &node->progress->rebuild : nullptr},
            };

            // Each id must name a SAS or SATA drive of the same adapter; a failure names its place
            // as key and index, e.g. "members/2". Running after IndexNodes lets members name
            // drives described later.
            const auto check = [&](const std::string& path, const std::string& id) {
                const NodeDescription* drive = Node(id);
                if (drive == nullptr || drive->adapter != node->adapter ||
                    (drive->kind != Kind::SasDrive && drive->kind != Kind::SataDrive)) {
                    reader.Fail(path, "expected the id of a drive of the same controller");
                }
            };
            for (const auto& [key, ids] : lists) {
                for (size_t i = 0; ids != nullptr && i < ids->size(); ++i) {
                    check(std::string(key) + "/" + std::to_string(i), (*ids)[i]);
                }
            }
            if (node->progress && !node->progress->rebuilding.empty()) {
                check("progress/rebuilding", node->progress->rebuilding);
            }
        }
    }

    // Indexes the nodes by id once the adapters are loaded: the checks after
    // look up an id for every member, link and extent.
    void IndexNodes()
    {
        byId_.clear();
        // emplace keeps the first node of an id; Unique has already refused duplicate ids, so each
        // id maps to exactly one node.
        for (NodeDescription* node : out_.All()) byId_.emplace(node->id, node);
    }

    void CheckLinks()
    {
        // A link must name an expander of the same adapter other than the one holding it; each
        // link's reader was kept by Cabling so the failure points at that link.
        for (const auto& [node, reader] : links_) {
            const std::string to = reader.Text("to");
            const NodeDescription* other = Node(to);
            if (other == nullptr || other == node || other->adapter != node->adapter || other->kind != Kind::Expander) {
                reader.Fail("to", "expected the id of another expander of the same adapter, not '" + to + "'");
            }
        }
    }

private:
    void ModelOf(const JsonReader& r, NodeDescription& node, const Collection* collection)
    {
        // Namespaces default to their adapter's model, collections with a default model to that,
        // and every other case (drives, adapters) requires "model".
        std::string name;
        if (collection == &kNamespaces) {
            name = r.Text("model", node.adapter->model->name);
        } else if (collection != nullptr && collection->defaultModel != nullptr) {
            name = r.Text("model", collection->defaultModel);
        } else {
            name = r.Text("model");
        }
        node.model = catalog::Find(name);
        if (node.model == nullptr) {
            r.Fail("model", "expected a model of the catalogue, not '" + name + "'");
        }
        if (collection != nullptr && !KindFits(*collection, node.model->kind)) {
            r.Fail("model", std::string("expected a model for '") + collection->key + "', not the " +
                                catalog::KindName(node.model->kind) + " '" + name + "'");
        }
        if (collection == nullptr && node.model->kind != node.kind) {
            r.Fail("model", std::string("expected a model of kind ") + catalog::KindName(node.kind) + ", not '" +
                                name + "'");
        }
        // A node's kind always comes from its model, except that a namespace, whose model is an
        // NVMe controller's, becomes an NvmeDrive.
        node.kind = collection == &kNamespaces ? Kind::NvmeDrive : node.model->kind;
    }

    void Identity(const JsonReader& r, NodeDescription& node)
    {
        const catalog::Model& m = *node.model;
        const uint32_t crc = Crc(node.id);
        node.vendor = r.Text("vendor", m.vendor);
        node.product = r.Text("product", m.product);
        // Default serial: the model name's first two characters and the id's CRC in eight hex
        // digits.
        node.serial = r.Text("serial", m.name.substr(0, 2) + Hex(crc, 8));
        // Default addresses: NAA 5 under a company id of the maker's own (9E7A10 for
        // SAS addresses, 9E7A11 for world-wide names), the rest from the name.
        node.sasAddress = r.OptionalHex64("sas_address").value_or(0x59E7A10000000000ull | (uint64_t{crc} << 4));
        // The CRC shifted left by four fills bits 4 to 35 under the fixed top bits: CRC 0x12345678
        // gives the SAS address 0x59E7A10123456780.
        node.wwn = r.OptionalHex64("wwn").value_or(0x59E7A11000000000ull | (uint64_t{crc} << 4));
        node.blocks = r.Unsigned("blocks", UINT64_MAX, m.blocks);
        // Block size up to 65536; both counts default to the model's, which SaveNode compares
        // against to leave defaults out.
        node.blockSize = static_cast<uint32_t>(r.Unsigned("block_size", 65536, m.blockSize));
        node.firmware = LoadFirmware(r.OptionalObject("firmware"), m);
        if (const auto disk = r.OptionalUnsigned("disk_number", 65535)) {
            // Kept by node address until AssignDisks, which checks explicit numbers once every
            // node is known; the address stays valid because the node is owned through a
            // unique_ptr.
            diskNumbers_[&node] = static_cast<uint32_t>(*disk);
        }
        Partitions(r, node);
        Unique(r, "id", node.id);
        // Only devices with a SAS address of their own must differ; logical drives, namespaces and
        // adapters are skipped, as SaveNode writes no SAS address for them.
        if (node.kind != Kind::LogicalDrive && node.kind != Kind::NvmeDrive && !node.IsAdapter()) {
            if (!sas_.insert(node.sasAddress).second) r.Fail("sas_address", "expected a SAS address of its own");
        }
    }

    void Partitions(const JsonReader& r, NodeDescription& node)
    {
        // "raw" unless given; each partition needs an offset and a length, and both of its GUID
        // texts must parse through GuidBytes.
        const std::string style = r.Text("partition_style", "raw");
        if (style == "mbr") {
            node.partitionStyle = PartitionStyle::Mbr;
        } else if (style == "gpt") {
            node.partitionStyle = PartitionStyle::Gpt;
        } else if (style != "raw") {
            r.Fail("partition_style", "expected \"mbr\", \"gpt\" or \"raw\", not '" + style + "'");
        }
        for (const JsonReader& p : r.Objects("partitions")) {
            PartitionDescription d;
            d.offset = p.Unsigned("offset", UINT64_MAX);
            d.length = p.Unsigned("length", UINT64_MAX);
            d.mbrType = static_cast<uint8_t>(p.Unsigned("mbr_type", 255, 0x07));
            d.typeGuid = p.Text("type_guid", "{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}");
            d.idGuid = p.Text("id_guid", "{00000000-0000-0000-0000-000000000000}");
            d.name = p.Text("name", "");
            for (const std::string* guid : {&d.typeGuid, &d.idGuid}) {
                if (!GuidBytes(*guid)) p.Fail(guid == &d.typeGuid ? "type_guid" : "id_guid", "expected a GUID");
            }
            node.partitions.push_back(std::move(d));
        }
    }

    void Children(const JsonReader& r, NodeDescription& parent)
    {
        if (parent.kind == Kind::ArrayController) {
            // Array controllers default to the ports "1I" and "2I"; SaveNode always writes the
            // list, so a saved empty list stays empty on reload.
            parent.ports = r.Has("ports") ? r.Texts("ports") : std::vector<std::string>{"1I", "2I"};
        }
        // Children are appended collection by collection in CollectionsOf order, so an adapter's
        // boxes come before its drives whatever the JSON order; the adapter's phy numbering in the
        // CSMI code follows this child order.
        for (const Collection* c : CollectionsOf(parent.kind)) {
            for (const JsonReader& child : r.Objects(c->key)) {
                Child(child, parent, *c);
            }
        }
    }

    void Child(const JsonReader& r, NodeDescription& parent, const Collection& c)
    {
        auto node = std::make_unique<NodeDescription>();
        NodeDescription& n = *node;
        n.parent = &parent;
        n.adapter = parent.adapter;
        const std::string counterKey = parent.adapter->id + "." + c.prefix;
        // The ordinal counts per adapter and prefix across every parent under that adapter: two
        // boxes with two drives each give drives d0 to d3.
        const uint32_t ordinal = counters_[counterKey]++;
        n.id = r.Text("id", parent.adapter->id + "." + c.prefix + std::to_string(ordinal));
        ModelOf(r, n, &c);
        // Number defaults to firstNumber plus the ordinal: an adapter's first SEP gets 512, its
        // second 513.
        n.number = static_cast<uint16_t>(r.Unsigned("number", 65535, c.firstNumber + ordinal));
        // Only children of a box get a bay; elsewhere it stays as default-constructed.
        if (parent.kind == Kind::Enclosure) Bay(r, parent, c, n);
        if (c.key == kDrives.key && parent.adapter->kind == Kind::ArrayController) {
            n.nonRaid = r.Bool("non_raid", false);
        }
        if (c.key == kLogicalDrives.key) {
            n.raid = r.Text("raid", "0");
            n.members = r.Texts("members");
            n.status = static_cast<uint8_t>(r.Unsigned("status", 255, 0));
            n.spares = r.Texts("spares");
            n.activeSpares = r.Texts("active_spares");
            n.failedMembers = r.Texts("failed");
            if (r.Has("original_members")) n.originalMembers = r.Texts("original_members");
            n.roamingSpares = r.Bool("roaming_spares", false);
            n.ioBypass = r.Bool("io_bypass", false);
            n.parityGroups = static_cast<uint8_t>(r.Unsigned("parity_groups", 255, 2));
            if (const auto code = r.OptionalUnsigned("fault_tolerance", 255)) {
                n.faultTolerance = static_cast<uint8_t>(*code);
            }
            n.progress = LoadProgress(r.OptionalObject("progress"));
            n.volumeConfig = LoadVolumeConfig(r.OptionalObject("configuration"));
            // The reader is kept so CheckMembers can check the member ids once every drive is
            // indexed.
            members_.emplace_back(&n, r);
        }
        if (n.kind == Kind::ExternalController) RemoteVolumes(r, n);
        if (n.kind == Kind::Sep) {
            n.restartMs = static_cast<uint32_t>(r.Unsigned("restart_ms", UINT32_MAX, n.restartMs));
            n.restartAddressShift = static_cast<int16_t>(r.Signed("restart_address_shift", -255, 255, 0));
            n.slots = static_cast<uint8_t>(r.Unsigned("slots", 255, n.model->sesSlots));
            // Slots default to the model's SES slot count; 0, given or from the model, is refused.
            if (n.slots == 0) r.Fail("slots", "expected a whole number from 1 to 255");
        }
        if (n.kind == Kind::Expander) Cabling(r, n);
        if (n.kind == Kind::SataDrive) {
            n.downloadDrqBlocks = static_cast<uint16_t>(r.Unsigned("download_drq_blocks", 65535, 0));
        }
        // Identity runs after the kind-specific fields so its uniqueness checks come last among
        // the node's own keys.
        Identity(r, n);
        // The box's own data is loaded before Children below, so Bay can check the box's drives
        // against its bay count.
        if (n.kind == Kind::Enclosure) n.box = LoadBox(r, static_cast<uint8_t>(ordinal));
        if (n.kind == Kind::Enclosure) {
            if (const auto pic = r.OptionalObject("backplane_pic")) {
                BackplanePicDescription d;
                d.application = static_cast<uint8_t>(pic->Unsigned("application", 255, d.application));
                d.bootloader = static_cast<uint8_t>(pic->Unsigned("bootloader", 255, d.bootloader));
                d.product = pic->Text("product", d.product);
                pic->Finish();
                n.backplanePic = d;
            }
        }
        // A logical drive with no block count from its model or "blocks" gets a fixed default
        // count.
        if (c.key == kLogicalDrives.key && n.blocks == 0) n.blocks = 585871964ull;
        Children(r, n);
        r.Finish();
        // Added only after its whole subtree is read; the node keeps its address as the vector
        // grows, so pointers held in members_, links_ and diskNumbers_ stay valid.
        parent.children.push_back(std::move(node));
    }

    // The bay of a device in a box. A drive or tape takes a bay of the box
    // that none before it holds, the first free one unless given; a SEP or
    // expander its position among the box's own.
    void Bay(const JsonReader& r, const NodeDescription& box, const Collection& c, NodeDescription& n)
    {
        if (&c != &kDrives && &c != &kTapes) {
            // SEPs and expanders default to their position per box and collection, counted from 1:
            // a box's second SEP gets bay 2 and its first expander bay 1. Explicit bays here are
            // not checked against others.
            n.bay = static_cast<uint32_t>(r.Unsigned("bay", 255, ++placed_[{&box, &c}]));
            return;
        }
        std::set<uint32_t>& held = held_[&box];
        // The default is the lowest bay from 1 that no earlier drive or tape of the box holds.
        uint32_t first = 1;
        while (held.count(first) != 0) ++first;
        n.bay = static_cast<uint32_t>(r.Unsigned("bay", 255, first));
        // The limit is the box's bay count, or 255 when the box has none or gives 0.
        const uint32_t bays = box.box && box.box->bays != 0 ? box.box->bays : 255;
        if (n.bay > bays) {
            r.Fail("bay", "expected a bay of the box " + box.id + ", 1 to " + std::to_string(bays) + ", not " +
                              std::to_string(n.bay));
        }
        // Bay 0 passes and reserves nothing; SaveNode writes no bay for it.
        if (n.bay != 0 && !held.insert(n.bay).second) {
            r.Fail("bay", "expected a free bay: bay " + std::to_string(n.bay) + " of the box " + box.id +
                              " holds another device");
        }
    }

    // An expander's "upstream_phy" and "links"; each phy is cabled once.
    void Cabling(const JsonReader& r, NodeDescription& n)
    {
        // Upstream and link phys range 0 to 254, and no phy may be cabled twice; ExpanderPhys
        // later places children on the phys left over.
        constexpr uint64_t kLastPhy = 254;
        std::set<uint64_t> cabled;
        if (const auto upstream = r.OptionalUnsigned("upstream_phy", kLastPhy)) {
            n.upstreamPhy = static_cast<uint8_t>(*upstream);
            cabled.insert(*upstream);
        }
        for (const JsonReader& l : r.Objects("links")) {
            ExpanderLink link;
            const uint64_t phy = l.Unsigned("phy", kLastPhy);
            if (!cabled.insert(phy).second) l.Fail("phy", "expected a phy not cabled yet, phy " + std::to_string(phy) + " is");
            link.phy = static_cast<uint8_t>(phy);
            link.to = l.Text("to");
            l.Finish();
            n.links.push_back(std::move(link));
            // Where the link points is checked later by CheckLinks, once every expander is
            // indexed.
            links_.emplace_back(&n, l);
        }
    }

    void RemoteVolumes(const JsonReader& r, NodeDescription& n)
    {
        // Remote box 0 to 63; each volume's number defaults to its position, and its WWN to a
        // fixed prefix ORed with the CRC of "<id>.rv<position>" shifted left by four.
        n.remoteBox = static_cast<uint8_t>(r.Unsigned("remote_box", 63, 0));
        uint16_t ordinal = 0;
        for (const JsonReader& v : r.Objects("remote_volumes")) {
            RemoteVolumeDescription d;
            d.number = static_cast<uint16_t>(v.Unsigned("number", 65535, ordinal));
            const uint32_t crc = Crc(n.id + ".rv" + std::to_string(ordinal));
            d.wwn = v.OptionalHex64("wwn").value_or(0x600C0FF000000000ull | (uint64_t{crc} << 4));
            v.Finish();
            n.remoteVolumes.push_back(d);
            ++ordinal;
        }
    }

    NodeDescription* Node(const std::string& id) const
    {
        // Answers only after IndexNodes; before it, byId_ is empty and every id gives null.
        const auto found = byId_.find(id);
        return found == byId_.end() ? nullptr : found->second;
    }

    void Unique(const JsonReader& r, const char* key, const std::string& id)
    {
        if (id.empty()) r.Fail(key, "expected a non-empty id");
        if (!ids_.insert(id).second) r.Fail(key, "expected an id of its own, '" + id + "' is used twice");
    }

    StorageDescription& out_;
    // Default-id counters per adapter prefix, e.g. "hba".
    std::map<std::string, uint32_t> perKind_;
    // Default-id ordinals per "<adapter id>.<collection prefix>".
    std::map<std::string, uint32_t> counters_;
    std::set<std::string> ids_;
    std::unordered_map<std::string, NodeDescription*> byId_;
    std::set<uint64_t> sas_;
    std::map<const NodeDescription*, uint32_t> diskNumbers_;
    // Logical drives and links with their readers, held for the checks that run after IndexNodes.
    std::vector<std::pair<NodeDescription*, JsonReader>> members_;
    std::vector<std::pair<NodeDescription*, JsonReader>> links_;
    std::map<std::string, std::vector<uint8_t>> images_;
    // Per box: the bays its drives and tapes hold, and the SEPs and
    // expanders placed so far.
    std::map<const NodeDescription*, std::set<uint32_t>> held_;
    // Keyed by box and collection: the last default bay handed to its SEPs or expanders.
    std::map<std::pair<const NodeDescription*, const Collection*>, uint32_t> placed_;
};

// The collection key a child is saved under, the inverse of KindFits; every kind a loaded child
// can have maps to a key, and only other kinds get "".
const char* CollectionKey(const NodeDescription& node)
{
    switch (node.kind) {
    case Kind::Enclosure: return kBoxes.key;
    case Kind::SasDrive:
    case Kind::SataDrive: return kDrives.key;
    case Kind::TapeDrive: return kTapes.key;
    case Kind::Sep: return kSeps.key;
    case Kind::Expander: return kExpanders.key;
    case Kind::LogicalDrive: return kLogicalDrives.key;
    case Kind::ExternalController: return kExternal.key;
    case Kind::NvmeDrive: return kNamespaces.key;
    default: return "";
    }
}

// The images a saved description writes once ("images"), by id in the
// order devices first refer to them.
class SavedImages {
public:
    // The id of the image with these bytes, added when new.
    std::string IdOf(std::span<const uint8_t> bytes)
    {
        // The transparent comparator lets a span be looked up without first copying it into a
        // vector.
        const auto found = ids_.find(bytes);
        if (found != ids_.end()) return found->second;
        // Ids are "image0", "image1" and so on in order of first use, so equal data areas share
        // one entry.
        std::string id = "image" + std::to_string(ids_.size());
        ids_.emplace(std::vector<uint8_t>(bytes.begin(), bytes.end()), id);
        list_.push_back({{"id", id}, {"bytes", wire::HexText(bytes.data(), bytes.size())}});
        return id;
    }
    const nlohmann::json& List() const { return list_; }

private:
    struct Less {
        using is_transparent = void;
        // Byte-wise lexicographic order; vector keys convert to spans, so keys and lookups compare
        // alike.
        bool operator()(std::span<const uint8_t> a, std::span<const uint8_t> b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };
    std::map<std::vector<uint8_t>, std::string, Less> ids_;
    nlohmann::json list_ = nlohmann::json::array();
};

// Splits the image at dataOffset, clamped to its size: the head stays inline and the tail goes to
// the images, with "data" naming it, so reloading appends it again and restores the same image and
// dataOffset.
nlohmann::json SaveDeferredUpdate(const HeldDeferredUpdate& u, SavedImages& images)
{
    // The data area, when the image has one, goes to the images.
    const size_t head = std::min(u.dataOffset, u.image.size());
    nlohmann::json out = {{"drive", u.drive}, {"image", wire::HexText(u.image.data(), head)}};
    if (head < u.image.size()) {
        out["data"] = images.IdOf(std::span<const uint8_t>(u.image).subspan(head));
    }
    out["record"] = wire::HexText(u.record.data(), u.record.size());
    return out;
}

nlohmann::json SaveNode(const NodeDescription& n, const std::function<NodeState(const NodeDescription&)>& state,
                        SavedImages& images)
{
    // Firmware and deferred updates come from the node's current state, not from the values
    // loaded.
    const NodeState now = state(n);
    nlohmann::json out = {{"id", n.id}, {"model", n.model->name}};
    if (n.IsAdapter()) {
        out["kind"] = catalog::KindName(n.kind);
        out["instance_id"] = n.instanceId;
        out["interface_path"] = n.interfacePath;
        out["pci"] = {{"bus", n.pciBus}, {"device", n.pciDevice}, {"function", n.pciFunction}};
        out["scsi_port"] = n.scsiPort;
        if (n.controllerInfo) out["info"] = SaveControllerInfo(*n.controllerInfo);
        // Writes the state only when not "ok" (1); the index relies on a state from 1 to 4, as
        // AdapterState sets.
        if (n.controllerState != 1) out["state"] = kStates[n.controllerState - 1];
        if (n.lockupCode != 0) out["lockup_code"] = n.lockupCode;
        if (n.reportedSlot != kNoReportedSlot) out["slot"] = n.reportedSlot;
        if (n.featurePages) out["feature_pages"] = true;
        // Reset and restart times are compared with a default-constructed NodeDescription's and
        // written only when they differ.
        if (n.kind == Kind::ArrayController && n.resetMs != NodeDescription().resetMs) out["reset_ms"] = n.resetMs;
        if (!n.inactiveRom.empty()) out["inactive_rom"] = n.inactiveRom;
        // Written also when there are none: absent, the controller has two.
        if (n.kind == Kind::ArrayController) out["ports"] = n.ports;
        for (const HeldDeferredUpdate& u : now.deferredUpdates) {
            out["deferred_updates"].push_back(SaveDeferredUpdate(u, images));
        }
    } else {
        out["number"] = n.number;
        if (n.bay != 0) out["bay"] = n.bay;
        if (n.nonRaid) out["non_raid"] = true;
        if (n.remoteBox != 0) out["remote_box"] = n.remoteBox;
        for (const RemoteVolumeDescription& v : n.remoteVolumes) {
            out["remote_volumes"].push_back({{"number", v.number}, {"wwn", Hex(v.wwn, 16)}});
        }
        if (n.backplanePic) {
            out["backplane_pic"] = {{"application", n.backplanePic->application},
                                    {"bootloader", n.backplanePic->bootloader},
                                    {"product", n.backplanePic->product}};
        }
    }
    out["vendor"] = n.vendor;
    out["product"] = n.product;
    out["serial"] = n.serial;
    // The SAS address goes out for exactly the nodes Identity checks for uniqueness.
    if (!n.IsAdapter() && n.kind != Kind::LogicalDrive && n.kind != Kind::NvmeDrive) {
        out["sas_address"] = Hex(n.sasAddress, 16);
    }
    out["wwn"] = Hex(n.wwn, 16);
    if (n.kind == Kind::Sep && n.restartMs != NodeDescription().restartMs) out["restart_ms"] = n.restartMs;
    if (n.restartAddressShift != 0) out["restart_address_shift"] = n.restartAddressShift;
    if (n.kind == Kind::Sep && n.slots != n.model->sesSlots) out["slots"] = n.slots;
    if (n.downloadDrqBlocks != 0) out["download_drq_blocks"] = n.downloadDrqBlocks;
    if (n.blocks != n.model->blocks) out["blocks"] = n.blocks;
    if (n.blockSize != n.model->blockSize) out["block_size"] = n.blockSize;
    out["firmware"] = SaveFirmware(now.firmware, *n.model);
    if (n.diskNumber) out["disk_number"] = *n.diskNumber;
    if (n.partitionStyle != PartitionStyle::Raw) {
        out["partition_style"] = n.partitionStyle == PartitionStyle::Mbr ? "mbr" : "gpt";
    }
    for (const PartitionDescription& p : n.partitions) {
        out["partitions"].push_back({{"offset", p.offset}, {"length", p.length}, {"mbr_type", p.mbrType},
                                     {"type_guid", p.typeGuid}, {"id_guid", p.idGuid}, {"name", p.name}});
    }
    if (n.encryption) out["encryption"] = SaveEncryption(*n.encryption);
    if (n.upstreamPhy) out["upstream_phy"] = *n.upstreamPhy;
    for (const ExpanderLink& link : n.links) {
        out["links"].push_back(nlohmann::json::object({{"phy", link.phy}, {"to", link.to}}));
    }
    if (n.box) out.update(SaveBox(*n.box));
    if (n.kind == Kind::LogicalDrive) {
        out["raid"] = n.raid;
        out["members"] = n.members;
        if (n.status != 0) out["status"] = n.status;
        if (n.faultTolerance) out["fault_tolerance"] = *n.faultTolerance;
        if (!n.spares.empty()) out["spares"] = n.spares;
        if (!n.activeSpares.empty()) out["active_spares"] = n.activeSpares;
        if (!n.failedMembers.empty()) out["failed"] = n.failedMembers;
        if (n.originalMembers) out["original_members"] = *n.originalMembers;
        if (n.roamingSpares) out["roaming_spares"] = true;
        if (n.ioBypass) out["io_bypass"] = true;
        if (n.parityGroups != 2) out["parity_groups"] = n.parityGroups;
        if (n.progress) out["progress"] = SaveProgress(*n.progress);
        if (nlohmann::json config = SaveVolumeConfig(n.volumeConfig); !config.empty()) out["configuration"] = config;
    }
    for (const auto& child : n.children) {
        // Each child goes under its collection's key; since Children reads collection by
        // collection, the saved order reloads to the same child order.
        out[CollectionKey(*child)].push_back(SaveNode(*child, state, images));
    }
    return out;
}

} // namespace

std::optional<std::array<uint8_t, 16>> GuidBytes(const std::string& text)
{
    // {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}: the first three fields are
    // stored little-endian, the last eight bytes as written.
    static constexpr size_t kDigits[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};
    // kDigits holds where each byte's first hex digit sits in the 38-character text; Data1 read
    // from 7, 5, 3, 1 reverses its bytes, so "{00112233-4455-6677-8899-AABBCCDDEEFF}" gives 33 22
    // 11 00 55 44 77 66 88 99 AA BB CC DD EE FF.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 16; ++i) {
        const int high = nibble(text[kDigits[i]]);
        const int low = nibble(text[kDigits[i] + 1]);
        // Any non-hex digit fails the whole text; upper and lower case are both taken.
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

const NodeDescription* NodeDescription::Box() const
{
    // The nearest enclosure above the node, the node itself not included; null when there is none.
    for (const NodeDescription* p = parent; p != nullptr; p = p->parent) {
        if (p->kind == Kind::Enclosure) return p;
    }
    return nullptr;
}

uint16_t NodeDescription::MaxPhysicalDrives() const
{
    // A described maximum of 0 counts as not given, and the model's maximum applies.
    const uint16_t described = controllerInfo ? controllerInfo->maxPhysicalDrives : 0;
    return described != 0 ? described : model->maxPhysicalDrives;
}

NodeDescription* StorageDescription::Find(const std::string& id) const
{
    // A linear scan over every node, unlike the loader's own index.
    for (NodeDescription* node : All()) {
        if (node->id == id) return node;
    }
    return nullptr;
}

std::unique_ptr<StorageDescription> LoadStorage(const JsonReader& section)
{
    auto storage = std::make_unique<StorageDescription>();
    Loader loader(*storage);
    loader.Images(section);
    size_t ordinal = 0;
    for (const JsonReader& adapter : section.Objects("adapters")) {
        loader.Adapter(adapter, ordinal++);
    }
    // The flat node list is filled only after every adapter is loaded: adapters in order, each
    // subtree parents first.
    for (const auto& adapter : storage->adapters) Collect(adapter.get(), storage->nodes);
    loader.IndexNodes();
    // The checks and disk numbering need the index; volumes come last, since their extents need
    // disks already numbered and indexed.
    loader.CheckMembers();
    loader.CheckLinks();
    loader.AssignDisks(section);
    loader.Volumes(section);
    section.Finish();
    return storage;
}

nlohmann::json SaveStorage(const StorageDescription& storage,
                           const std::function<NodeState(const NodeDescription&)>& state)
{
    nlohmann::json out = {{"adapters", nlohmann::json::array()}};
    SavedImages images;
    // Images are gathered while the nodes are saved and written afterwards, only when at least one
    // update had a data area.
    for (const auto& adapter : storage.adapters) out["adapters"].push_back(SaveNode(*adapter, state, images));
    if (!storage.volumes.empty()) {
        for (const VolumeDescription& v : storage.volumes) {
            nlohmann::json extents = nlohmann::json::array();
            for (const VolumeExtent& e : v.extents) {
                extents.push_back({{"disk", e.disk}, {"offset", e.offset}, {"length", e.length}});
            }
            out["volumes"].push_back(
                {{"id", v.id}, {"guid", v.guid}, {"mount_points", v.mountPoints}, {"extents", extents}});
        }
    }
    if (!images.List().empty()) out["images"] = images.List();
    return out;
}

namespace {
// Objects in a tree (the devices a generated copy stands for).
size_t CountObjects(const nlohmann::json& tree)
{
    // Counts every object in the tree, nested ones included, but not arrays: {"a": [{}, {}]} gives
    // 3.
    size_t n = tree.is_object() ? 1 : 0;
    if (tree.is_structured()) {
        for (const auto& child : tree) n += CountObjects(child);
    }
    return n;
}

// Generators may make at most this many objects in one description.
constexpr size_t kGeneratedLimit = 1000000;

// True when an array in the tree holds a generator entry.
bool HasGenerator(const nlohmann::json& tree)
{
    // Only an entry of an array counts as a generator; a "generate" key on an object outside an
    // array is not one.
    if (tree.is_object()) {
        for (const auto& value : tree) {
            if (HasGenerator(value)) return true;
        }
        return false;
    }
    if (!tree.is_array()) return false;
    for (const auto& entry : tree) {
        if ((entry.is_object() && entry.contains("generate")) || HasGenerator(entry)) return true;
    }
    return false;
}

// Rebuilds each array: a generator entry becomes `count` copies of its template, other entries are
// kept after their own expansion; path names the place for error messages.
void Expand(nlohmann::json& tree, const std::string& path, size_t& generated)
{
    if (tree.is_object()) {
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            Expand(*it, path.empty() ? it.key() : path + "/" + it.key(), generated);
        }
        return;
    }
    if (!tree.is_array()) return;
    nlohmann::json expanded = nlohmann::json::array();
    for (size_t i = 0; i < tree.size(); ++i) {
        nlohmann::json& entry = tree[i];
        const std::string at = path + "/" + std::to_string(i);
        if (entry.is_object() && entry.contains("generate")) {
            JsonReader r(entry, at);
            const uint64_t count = r.Unsigned("generate", 100000);
            const JsonReader templ = r.Object("template");
            r.Finish();
            if (templ.Has("id")) templ.Fail("id", "a template gives no id: each copy takes its own");
            nlohmann::json copy = entry["template"];
            // The template is expanded first, so nested generators multiply: 10 copies of a
            // template holding 5 generated drives give 50.
            Expand(copy, at + "/template", generated);
            const size_t objects = CountObjects(copy);
            // Dividing the room left by count avoids overflow in objects * count: with nothing
            // generated yet, 400000 copies of a 3-object template fail, since 1000000 / 400000 is
            // 2. A count of 0 drops the entry.
            if (count > 0 && objects > (kGeneratedLimit - generated) / count) {
                r.Fail("generate", "expected at most " + std::to_string(kGeneratedLimit) + " generated objects in all");
            }
            generated += objects * count;
            // The copies are identical; the loader's default-id counters are what give each its
            // own id.
            for (uint64_t n = 0; n < count; ++n) expanded.push_back(copy);
        } else {
            Expand(entry, at, generated);
            expanded.push_back(std::move(entry));
        }
    }
    // The expanded array replaces the original as a whole, generator entries and all.
    tree = std::move(expanded);
}
} // namespace

void ExpandGenerators(nlohmann::json& tree, const std::string& path)
{
    // Most descriptions have none: they are left as they stand, without
    // the walk that names every place.
    if (!HasGenerator(tree)) return;
    size_t generated = 0;
    Expand(tree, path, generated);
}

} // namespace sim::storage
