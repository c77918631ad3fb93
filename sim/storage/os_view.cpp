/*
 * Builds the Plug and Play nodes the simulated operating system shows for the storage section, and
 * checks an explicit "pnp" section against them. AdapterDevice and DiskDevice each turn one
 * NodeDescription into a pnp::Device. DerivedPnpDevices walks storage.All() and adds the derived
 * node of every disk, and of each adapter whose instance id no explicit device already names.
 * CheckPnpAgrees derives the same adapter node again and throws MachineError at the first listed
 * entry whose first hardware id, service or storage-port interface path differs, so the derived
 * and listed views of an adapter cannot drift apart.
 */
#include "sim/storage/os_view.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <cstdio>

namespace sim::storage {

namespace {
// Formats the PCI id from the model's vendor and device, optionally adding the subsystem
// (subsystem id printed before subsystem vendor id) and the two-digit revision; vendor 0x1234,
// device 0x5678, subsystem 0x0001, subsystem vendor 0x1234 and revision 2 give
// PCI\VEN_1234&DEV_5678&SUBSYS_00011234&REV_02 with both options on.
std::string PciId(const catalog::Model& m, bool subsystem, bool revision)
{
    char text[96];
    std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X", m.pciVendorId, m.pciDeviceId);
    std::string id = text;
    if (subsystem) {
        std::snprintf(text, sizeof text, "&SUBSYS_%04X%04X", m.pciSubsystemId, m.pciSubsystemVendorId);
        id += text;
    }
    if (revision) {
        std::snprintf(text, sizeof text, "&REV_%02X", m.pciRevision);
        id += text;
    }
    return id;
}

pnp::Device AdapterDevice(const NodeDescription& a)
{
    const catalog::Model& m = *a.model;
    pnp::Device d;
    d.instanceId = a.instanceId;
    d.parent = "ACPI\\PNP0A08\\0";
    d.className = "SCSIAdapter";
    d.classGuid = "{4d36e97b-e325-11ce-bfc1-08002be10318}";
    d.description = m.description;
    d.manufacturer = "Vela";
    // Hardware ids run from most to least specific: subsystem and revision, subsystem alone, then
    // the bare id with the full class code and with its first four characters.
    d.hardwareIds = {PciId(m, true, true), PciId(m, true, false), PciId(m, false, false) + "&CC_" + m.classCode,
                     PciId(m, false, false) + "&CC_" + m.classCode.substr(0, 4)};
    d.compatibleIds = {PciId(m, false, true), PciId(m, false, false)};
    d.service = m.service;
    d.location = "PCI bus " + std::to_string(a.pciBus) + ", device " + std::to_string(a.pciDevice) + ", function " +
                 std::to_string(a.pciFunction);
    // The slot the adapter sits in, so its location reads "S:<slot>".
    d.uiNumber = a.scsiPort + 1;
    d.busNumber = a.pciBus;
    // Device number in the high 16 bits, function in the low: device 3, function 1 gives 0x30001.
    d.address = (a.pciDevice << 16) | a.pciFunction;
    pnp::Driver driver;
    // The package name follows the SCSI port, so port 0 gives oem100.inf and a uiNumber of 1.
    driver.inf = "oem" + std::to_string(100 + a.scsiPort) + ".inf";
    driver.section = m.service + "_Inst";
    driver.description = m.description;
    driver.manufacturer = "Vela";
    driver.provider = "Vela";
    driver.version = m.driverVersion;
    driver.date = "03/18/2025";
    // The matching id is the second hardware id: subsystem without revision.
    driver.matchingId = PciId(m, true, false);
    d.driver = driver;
    d.interfaces.push_back({kStoragePortInterface, a.interfacePath});
    return d;
}

pnp::Device DiskDevice(const NodeDescription& disk)
{
    pnp::Device d;
    // Spaces in the product become underscores so the instance and hardware ids carry none; the
    // description keeps the original spelling.
    std::string product = disk.product;
    for (char& c : product) {
        if (c == ' ') c = '_';
    }
    // SATA drives report the vendor ATA, whatever vendor the description gives.
    const std::string vendor = disk.kind == Kind::SataDrive ? "ATA" : disk.vendor;
    char instance[64];
    // The suffix is the low 28 bits of the world-wide name in hex and the disk number zero-padded
    // to six digits (disk 2 gives 000002); diskNumber and adapter are both dereferenced, so a disk
    // node must have them set.
    std::snprintf(instance, sizeof instance, "\\5&%llX&0&%06u", static_cast<unsigned long long>(disk.wwn & 0xFFFFFFF),
                  static_cast<unsigned>(*disk.diskNumber));
    d.instanceId = "SCSI\\DISK&VEN_" + vendor + "&PROD_" + product + instance;
    d.parent = disk.adapter->instanceId;
    d.className = "DiskDrive";
    d.classGuid = "{4d36e967-e325-11ce-bfc1-08002be10318}";
    d.description = disk.product + " SCSI Disk Device";
    d.friendlyName = d.description;
    d.manufacturer = "(Standard disk drives)";
    d.hardwareIds = {"SCSI\\Disk" + vendor + product, "SCSI\\Disk" + vendor, "GenDisk"};
    d.service = "disk";
    d.interfaces.push_back({kDiskInterface, StorageMachine::DiskInterfacePath(disk)});
    return d;
}
} // namespace

std::vector<pnp::Device> DerivedPnpDevices(const StorageDescription& storage,
                                           const std::vector<pnp::Device>& explicitDevices)
{
    std::vector<pnp::Device> out;
    for (const NodeDescription* node : storage.All()) {
        if (node->IsAdapter()) {
            bool listed = false;
            // An adapter already named by an explicit device keeps that node and gets no derived
            // one.
            for (const pnp::Device& e : explicitDevices) listed = listed || StorageMachine::SamePath(e.instanceId, node->instanceId);
            if (!listed) out.push_back(AdapterDevice(*node));
        } else if (node->IsDisk()) {
            // Disks are always derived, whatever the explicit list holds.
            out.push_back(DiskDevice(*node));
        }
    }
    return out;
}

void CheckPnpAgrees(const StorageDescription& storage, const nlohmann::json& description)
{
    const auto pnp = description.find("pnp");
    // A missing or non-object pnp section, or one without a devices array, is left unchecked.
    if (pnp == description.end() || !pnp->is_object() || !pnp->contains("devices") || !(*pnp)["devices"].is_array()) {
        return;
    }
    const nlohmann::json& devices = (*pnp)["devices"];
    for (size_t i = 0; i < devices.size(); ++i) {
        const nlohmann::json& entry = devices[i];
        // Entries without a string instance_id are skipped, as are those matching no adapter.
        if (!entry.is_object() || !entry.contains("instance_id") || !entry["instance_id"].is_string()) continue;
        const std::string& instanceId = entry["instance_id"].get_ref<const std::string&>();
        for (const auto& adapter : storage.adapters) {
            if (!StorageMachine::SamePath(instanceId, adapter->instanceId)) continue;
            const pnp::Device derived = AdapterDevice(*adapter);
            const std::string where = "pnp/devices/" + std::to_string(i) + ": disagrees with the storage adapter '" +
                                      adapter->id + "' ";
            const auto ids = entry.find("hardware_ids");
            // Only the first, most specific hardware id is compared; a missing, empty or
            // non-string list counts as a disagreement.
            if (ids == entry.end() || !ids->is_array() || ids->empty() || !(*ids)[0].is_string() ||
                !StorageMachine::SamePath((*ids)[0].get_ref<const std::string&>(), derived.hardwareIds[0])) {
                throw MachineError(where + "(expected the hardware id " + derived.hardwareIds[0] + ")");
            }
            // A missing service compares as the empty string.
            if (!StorageMachine::SamePath(entry.value("service", std::string()), derived.service)) {
                throw MachineError(where + "(expected the service " + derived.service + ")");
            }
            const auto interfaces = entry.find("interfaces");
            // Interfaces are optional; only entries carrying the storage-port GUID are checked,
            // and each must name the adapter's interface path.
            if (interfaces != entry.end() && interfaces->is_array()) {
                for (const auto& i2 : *interfaces) {
                    if (i2.is_object() && StorageMachine::SamePath(i2.value("guid", std::string()), kStoragePortInterface) &&
                        !StorageMachine::SamePath(i2.value("path", std::string()), adapter->interfacePath)) {
                        throw MachineError(where + "(expected the interface path " + adapter->interfacePath + ")");
                    }
                }
            }
        }
    }
}

} // namespace sim::storage
