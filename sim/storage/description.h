// The "storage" section of a machine description: every physical device
// once, as a tree under its adapter.
//
//   "storage": {
//     "adapters": [
//       {"kind": "array_controller", "model": "Tarvik72", "id": "ctrl0",
//        "boxes": [{"model": "VCAGE8", "bays": 8,
//                   "drives": [{"model": "TOVRIN600SAS", "bay": 1}, ...]}],
//        "logical_drives": [{"raid": "1", "drives": ["ctrl0.d0", "ctrl0.d1"]}]},
//       {"kind": "hba", "model": "Fenrik12",
//        "expanders": [{"model": "VEXP24", "drives": [...], "seps": [...], "tapes": [...],
//                       "expanders": [...]}]},
//       {"kind": "nvme", "model": "Nevra16", "namespaces": [{}]}
//     ],
//     "volumes": [{"guid": "...", "mount_points": ["C:\\"], "extents": [{"disk": "ctrl0.ld0"}]}],
//     "images": [{"id": "image0", "bytes": "..."}]
//   }
//
// Ids are stable: an adapter is "ctrl<n>", "hba<n>" or "nvme<n>" unless
// given; a device below it is the adapter's id, ".", a prefix by kind ("d"
// drives, "t" tapes, "sep", "exp", "box", "ld" logical drives, "ns"
// namespaces, "ext" external controllers) and its number within the
// adapter. Addresses follow from the ids unless given: drive numbers from
// the id's number (tapes from 256, SEPs from 512, expanders from 768), SAS
// addresses, WWNs and serial numbers from a CRC of the id, disk numbers in
// adapter order. A drive or tape in a box takes the box's first bay that no
// drive or tape listed before it holds; a SEP or expander there its
// position among the box's SEPs or expanders. An array controller without
// "ports" has two, "1I" and "2I" ("ports": [] names none). Hardware that
// cannot be is refused: more drives behind an array controller than it
// takes, two drives or tapes in one bay, a bay beyond its box's "bays" (255
// when the box gives none). An entry {"generate": N, "template": {...}} in any list
// stands for N copies of the template. "images" holds firmware images
// (hexadecimal) that devices refer to by id, so that an image several of
// them hold is written once.
#pragma once

#include "sim/catalog/catalog.h"
#include "sim/json_reader.h"
#include "sim/storage/controller_boxes.h"
#include "sim/storage/controller_encryption.h"
#include "sim/storage/controller_progress.h"
#include "sim/storage/controller_volume_config.h"
#include "sim/storage/firmware.h"
#include "sim/storage/wire.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim::storage {

using catalog::Kind;
struct ControllerInfoDescription;

// One partition of a disk's layout. GUIDs are "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
struct PartitionDescription {
    uint64_t offset = 0;    // bytes
    uint64_t length = 0;    // bytes
    uint8_t mbrType = 0x07; // MBR layouts
    std::string typeGuid;   // GPT layouts
    std::string idGuid;     // GPT layouts
    std::string name;       // GPT layouts
};

enum class PartitionStyle { Mbr = 0, Gpt = 1, Raw = 2 };

// The PIC on an enclosure's backplane: its application and boot-loader
// firmware versions and its product name.
struct BackplanePicDescription {
    uint8_t application = 1;
    uint8_t bootloader = 1;
    std::string product = "VELAPIC";
};

// A volume of an external storage box that the array controller in front
// of it reports as an external logical device: its number in the logical
// list and the low half of its 16-byte identifier (the high half is the
// external controller's world-wide name).
struct RemoteVolumeDescription {
    uint16_t number = 0;
    uint64_t wwn = 0;
};

// The status record of a deferred drive update: its status block and its
// request block.
inline constexpr size_t kDeferredRecordSize = 156;

// A cable from an expander phy to another expander of the same adapter.
struct ExpanderLink {
    uint8_t phy = 0;
    std::string to; // the other expander's id
};

// A deferred drive update an array controller holds: "drive" (its drive
// number), "image" (the deferred-update image that passed the controller's
// checks, hexadecimal; may be empty), "data" (when given, the id of an entry
// of "images" whose bytes follow those of "image": the image's data area,
// the drive's firmware, which the updates of many drives share) and
// "record" (the 156-byte status record, hexadecimal). A saved description
// writes each distinct data area so, once.
struct HeldDeferredUpdate {
    uint16_t drive = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> record;
    // Where the image's data area begins (its length when it has none).
    size_t dataOffset = 0;
};

// What a run changed in a device that a saved description carries.
struct NodeState {
    FirmwareDescription firmware;
    std::vector<HeldDeferredUpdate> deferredUpdates; // array controllers
};

struct NodeDescription {
    std::string id;
    Kind kind = Kind::SasDrive;
    const catalog::Model* model = nullptr;
    NodeDescription* parent = nullptr;   // null for adapters
    NodeDescription* adapter = nullptr;  // itself for adapters
    std::vector<std::unique_ptr<NodeDescription>> children;

    // Identity (model values unless overridden).
    std::string vendor;
    std::string product;
    std::string serial;
    uint64_t sasAddress = 0;
    uint64_t wwn = 0;
    uint16_t number = 0;     // drive number behind the controller, logical-drive number
    uint32_t bay = 0;        // bay in its box (0: none)
    // Drives behind an array controller: listed among its non-disk devices
    // ("non_raid"), so the host sees a sequential device and the controller
    // keeps it out of RAID.
    bool nonRaid = false;
    uint64_t blocks = 0;
    uint32_t blockSize = 512;
    FirmwareDescription firmware;

    // Adapters.
    std::string instanceId;
    std::string interfacePath;
    uint32_t pciBus = 0;
    uint32_t pciDevice = 0;
    uint32_t pciFunction = 0;
    uint32_t scsiPort = 0;   // \\.\ScsiN:
    // Array controllers: the records they answer about themselves (null:
    // the defaults).
    std::shared_ptr<const ControllerInfoDescription> controllerInfo;
    // What the adapter reports of itself: the controller-status query's
    // state (1 good, 2 failed with its lock-up code, 3 offline, 4 powered
    // off), the slot an array controller's identify reply names, and whether
    // it answers the sense-feature-pages command.
    uint32_t controllerState = 1;
    uint16_t lockupCode = 0;
    uint16_t reportedSlot = 0xFFFF; // none
    bool featurePages = false;

    // Array controllers: how long a reset keeps the controller away
    // ("reset_ms") and the version in its inactive ROM ("inactive_rom";
    // empty: the running one).
    uint32_t resetMs = 3000;
    std::string inactiveRom;
    // Array controllers: the deferred drive updates they hold, as a run left
    // them ("deferred_updates"; none unless described).
    std::vector<HeldDeferredUpdate> deferredUpdates;
    // Enclosures: the backplane PIC ("backplane_pic"; none unless described).
    std::optional<BackplanePicDescription> backplanePic;

    // Array controllers: encryption (none unless described).
    std::optional<EncryptionDescription> encryption;

    // Boxes: the controller's port names by position ("ports"), and what
    // a box reports about itself (controller_boxes.h).
    std::vector<std::string> ports;
    std::optional<BoxDescription> box;

    // Logical drives.
    std::string raid;
    std::vector<std::string> members;
    uint8_t status = 0;                     // logical-drive status code (0: OK)
    std::optional<uint8_t> faultTolerance;  // overrides the code the RAID level gives
    // Logical drives: drive ids of "spares", of the spares the status
    // reports active ("active_spares"), of failed members ("failed"), and of
    // the original configuration's data drives ("original_members"; absent:
    // no original configuration); "roaming_spares" and "io_bypass" flags.
    std::vector<std::string> spares;
    std::vector<std::string> activeSpares;
    std::vector<std::string> failedMembers;
    std::optional<std::vector<std::string>> originalMembers;
    bool roamingSpares = false;
    bool ioBypass = false;
    // RAID 50 and 60: the number of parity groups the members split into
    // ("parity_groups", in member order; 0 counts as 1).
    uint8_t parityGroups = 2;
    // Background work the status and surface records report ("progress",
    // controller_progress.h; none: an idle drive).
    std::optional<ProgressDescription> progress;
    // Name, stripe size, acceleration and SSD caching that the configuration,
    // identify and cache records report ("configuration",
    // controller_volume_config.h).
    VolumeConfigDescription volumeConfig;

    // Disks: logical drives, drives behind an HBA, NVMe namespaces.
    std::optional<uint32_t> diskNumber;
    // Their partition layout: "partition_style" ("mbr", "gpt", "raw") and
    // "partitions" [{"offset", "length", "mbr_type", "type_guid", "id_guid", "name"}].
    PartitionStyle partitionStyle = PartitionStyle::Raw;
    std::vector<PartitionDescription> partitions;

    // SEPs: a WRITE BUFFER mode 0Fh restarts them; they are gone from their
    // host's lists for "restart_ms" of virtual time and come back with the
    // last byte of their SAS address moved by "restart_address_shift"
    // (modulo 256; 0 keeps the address).
    uint32_t restartMs = 30000;
    int16_t restartAddressShift = 0;
    // SEPs: the drive slots their enclosure reports ("slots", 1-255; the
    // model's count unless described).
    uint8_t slots = 0;

    // SATA drives: the most blocks one DOWNLOAD MICROCODE takes at once
    // ("download_drq_blocks"; 0: any). A longer segment ends with DRQ still
    // set in the status and nothing kept: the host must send it again in
    // smaller pieces.
    uint16_t downloadDrqBlocks = 0;

    // External controllers: the remote box they stand for ("remote_box",
    // 0-63; the target byte of their own LUN and of their volumes') and
    // the volumes of that box ("remote_volumes": [{"number", "wwn"}]; none
    // unless described).
    uint8_t remoteBox = 0;
    std::vector<RemoteVolumeDescription> remoteVolumes;

    // Expanders: the phy cabled to the device above ("upstream_phy"; none
    // unless described, and then the phys carry only the devices below, in
    // order), and cables to other expanders of the same adapter ("links":
    // [{"phy", "to"}]), which may close a loop. Devices below take the phys
    // these leave free, in order.
    std::optional<uint8_t> upstreamPhy;
    std::vector<ExpanderLink> links;

    bool IsAdapter() const { return parent == nullptr; }
    bool IsDisk() const { return diskNumber.has_value(); }
    // The nearest box (drive cage or enclosure) above, or null.
    const NodeDescription* Box() const;
    // Array controllers: the most drives they take, as their identify
    // reply says (the described "info" value, else the model's).
    uint16_t MaxPhysicalDrives() const;
};

struct VolumeExtent {
    std::string disk;       // node id of the disk
    uint64_t offset = 0;    // bytes
    uint64_t length = 0;    // bytes, 0: to the end of the disk
};

struct VolumeDescription {
    std::string id;
    std::string guid;       // "{...}"
    std::vector<std::string> mountPoints;
    std::vector<VolumeExtent> extents;
};

struct StorageDescription {
    std::vector<std::unique_ptr<NodeDescription>> adapters;
    std::vector<VolumeDescription> volumes;

    // Every node, each adapter followed by its subtree (the list LoadStorage
    // keeps once the tree is complete: the machine walks it at every
    // look-up of a node by id).
    const std::vector<NodeDescription*>& All() const { return nodes; }
    NodeDescription* Find(const std::string& id) const;

    // The nodes in the order All() gives them; set by LoadStorage.
    std::vector<NodeDescription*> nodes;
};

// The 16 bytes of a GUID text as Windows stores them, or nothing when the
// text is not "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
std::optional<std::array<uint8_t, 16>> GuidBytes(const std::string& text);

// Reads the section; throws sim::MachineError naming the path of what is wrong.
std::unique_ptr<StorageDescription> LoadStorage(const JsonReader& section);
// Writes it back in the same form (every address written out).
nlohmann::json SaveStorage(const StorageDescription& storage,
                           const std::function<NodeState(const NodeDescription&)>& state);

// Replaces the {"generate": N, "template": {...}} entries of every list in
// a JSON tree by N copies of the template.
void ExpandGenerators(nlohmann::json& tree, const std::string& path);

} // namespace sim::storage
