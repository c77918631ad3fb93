/*
 * Builds the simulated machine's device catalogue once, on first use, and keeps it for the life of
 * the program, so pointers from Find stay valid. Build fills the list in catalogue order and
 * derives variants by copying an earlier model and changing a few fields, so every other field is
 * inherited. Find scans by exact name, and the name functions turn Kind and Activation into the
 * texts that ParseActivation reads back.
 */
#include "sim/catalog/catalog.h"

namespace sim::catalog {

namespace {

// The maker's PCI vendor id, its controller chip vendor and its HBA chip
// vendor; the same ids as the storage library's product rows.
constexpr uint16_t kMaker = 0x1E5A;
constexpr uint16_t kChipVendor = 0x9005;
constexpr uint16_t kHbaChipVendor = 0x1000;

std::vector<Model> Build()
{
    std::vector<Model> models;
    // Taking the model by value means add(ctrl) copies it, leaving ctrl intact as the base of
    // later variants; passing std::move(ctrl) would empty that base first.
    auto add = [&](Model model) { models.push_back(std::move(model)); };

    Model ctrl;
    ctrl.name = "Tarvik72";
    ctrl.kind = Kind::ArrayController;
    ctrl.pciVendorId = kChipVendor;
    ctrl.pciDeviceId = 0x028F;
    ctrl.pciSubsystemVendorId = kMaker;
    ctrl.pciSubsystemId = 0x0A1E;
    ctrl.pciRevision = 1;
    ctrl.classCode = "010700";
    ctrl.service = "VelaPqi";
    ctrl.description = "Vela Array Tarvik 72 Controller";
    ctrl.driverVersion = "106.2.0.1004";
    ctrl.vendor = "VELA";
    ctrl.product = "Tarvik72";
    ctrl.peripheralType = 0x0C;
    ctrl.firmware = "6.60";
    // For each array controller and HBA here, imageProduct is the hex of pciSubsystemId followed
    // by that of kMaker, so 0x0A1E and 0x1E5A give "0A1E1E5A"; each variant below changes both
    // together.
    ctrl.imageProduct = "0A1E1E5A";
    ctrl.maxPhysicalDrives = 128;
    ctrl.maxLogicalDrives = 64;
    ctrl.activation = Activation::Reboot;
    add(ctrl);

    // Differs from the first controller only in subsystem id and naming, so it shares kind, PCI
    // ids, service, driver, firmware, limits and activation.
    Model tarvik64 = ctrl;
    tarvik64.name = "Tarvik64";
    tarvik64.pciSubsystemId = 0x0A1C;
    tarvik64.description = "Vela Array Tarvik 64 Controller";
    tarvik64.product = "Tarvik64";
    tarvik64.imageProduct = "0A1C1E5A";
    add(tarvik64);

    // A controller of the older family, answered through the SIS interface
    // of its own driver.
    Model sis = ctrl;
    sis.name = "Mundra101";
    // Besides the device id, this changes revision, service, driver, firmware and limits; chip
    // vendor, class code and Reboot activation stay inherited.
    sis.pciDeviceId = 0x0286;
    sis.pciSubsystemId = 0x0B15;
    sis.pciRevision = 2;
    sis.service = "arcHba";
    sis.description = "Vela Array Mundra 101 Controller";
    sis.driverVersion = "7.5.0.52013";
    sis.product = "Mundra101";
    sis.firmware = "3.56";
    sis.imageProduct = "0B151E5A";
    sis.maxPhysicalDrives = 16;
    sis.maxLogicalDrives = 16;
    add(sis);

    Model hba;
    hba.name = "Fenrik12";
    hba.kind = Kind::HostBusAdapter;
    hba.pciVendorId = kHbaChipVendor;
    hba.pciDeviceId = 0x0087;
    hba.pciSubsystemVendorId = kMaker;
    hba.pciSubsystemId = 0x3020;
    hba.pciRevision = 5;
    hba.classCode = "010700";
    hba.service = "LSI_SAS2";
    hba.description = "Vela Fenrik 12 Host Bus Adapter";
    hba.driverVersion = "2.51.26.0";
    hba.vendor = "VELA";
    hba.product = "Fenrik12";
    hba.firmware = "5.04";
    hba.imageProduct = "30201E5A";
    // The plain adapter below inherits this phys count, along with the firmware, driver version
    // and Reboot activation.
    hba.phys = 8;
    hba.activation = Activation::Reboot;
    add(hba);

    // The maker's plain adapter, run by the operating system's own SAS
    // driver: no CSMI; its drives are reached as the disks it shows.
    Model plain = hba;
    plain.name = "Fenrik8";
    plain.pciDeviceId = 0x0097;
    plain.pciSubsystemId = 0x3024;
    plain.service = "storsas";
    plain.description = "Vela Fenrik 8 Host Bus Adapter";
    plain.product = "Fenrik8";
    plain.imageProduct = "30241E5A";
    add(plain);

    Model nvmeCtrl;
    nvmeCtrl.name = "Nevra16";
    nvmeCtrl.kind = Kind::NvmeController;
    nvmeCtrl.pciVendorId = kMaker;
    nvmeCtrl.pciDeviceId = 0x0110;
    nvmeCtrl.pciSubsystemVendorId = kMaker;
    nvmeCtrl.pciSubsystemId = 0x0110;
    nvmeCtrl.pciRevision = 2;
    nvmeCtrl.classCode = "010802";
    nvmeCtrl.service = "stornvme";
    nvmeCtrl.description = "Standard NVM Express Controller";
    nvmeCtrl.driverVersion = "10.0.17763.1";
    nvmeCtrl.vendor = "NVMe";
    nvmeCtrl.product = "VELA Nevra16";
    nvmeCtrl.firmware = "VDV10131";
    nvmeCtrl.imageProduct = "Nevra16";
    // With the default 512-byte blocks, 3125627568 blocks come to 1,600,321,314,816 bytes.
    nvmeCtrl.blocks = 3125627568ull;
    // 1 marks solid state, as for the SATA drive, unlike the SAS drive's 10000.
    nvmeCtrl.rotationRate = 1;
    nvmeCtrl.activation = Activation::Reset;
    add(nvmeCtrl);

    Model sas;
    sas.name = "TOVRIN600SAS";
    sas.kind = Kind::SasDrive;
    sas.vendor = "ZV"; // the maker's drive vendor id, unlike its other devices
    sas.product = "TOVRIN600SAS";
    sas.firmware = "ZVS4";
    sas.imageProduct = "TOVRIN600SAS";
    sas.blocks = 1172123568ull;
    sas.rotationRate = 10000;
    // Only the listed WRITE BUFFER modes are accepted for a model: the SATA drive lists just 0x05
    // and 0x07, and the tape drive lists six.
    sas.downloadModes = {0x05, 0x07, 0x0E, 0x0F};
    sas.activation = Activation::PowerCycle;
    add(sas);

    Model sata;
    sata.name = "TOVRIN480SATA";
    sata.kind = Kind::SataDrive;
    sata.vendor = "ATA";
    sata.product = "TOVRIN480SATA";
    sata.firmware = "ZVT2";
    sata.imageProduct = "TOVRIN480SATA";
    sata.blocks = 937703088ull;
    sata.rotationRate = 1;
    sata.downloadModes = {0x05, 0x07};
    sata.activation = Activation::Immediate;
    add(sata);

    Model tape;
    tape.name = "Tamrik8";
    tape.kind = Kind::TapeDrive;
    tape.vendor = "VELA";
    tape.product = "Tamrik 8-SCSI";
    tape.peripheralType = 0x01;
    tape.firmware = "ZVL4";
    tape.imageProduct = "Tamrik8";
    tape.downloadModes = {0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F};
    tape.activation = Activation::Immediate;
    add(tape);

    Model sep;
    sep.name = "VSEP12";
    sep.kind = Kind::Sep;
    sep.vendor = "VELA";
    sep.product = "VSEP12 SEP";
    sep.peripheralType = 0x0D;
    sep.firmware = "2.10";
    sep.imageProduct = "VSEP12";
    // Device-slot element count; the large-enclosure and backplane SEPs copied below keep these
    // 12, and the disk-enclosure SEP sets 25.
    sep.sesSlots = 12;
    sep.downloadModes = {0x07, 0x0E, 0x0F};
    sep.activation = Activation::Reset;
    add(sep);

    // Enclosure processors of enclosure models that report the versions of
    // their components: the disk-enclosure family in its element
    // descriptors, the large form-factor enclosure in its version buffer.
    Model diskEnclosureSep = sep;
    // Copies keep the SEP's vendor, peripheral type, download modes and Reset activation.
    diskEnclosureSep.name = "ORVA52SEP";
    diskEnclosureSep.product = "ORVA52 IOM A";
    diskEnclosureSep.firmware = "4.12";
    diskEnclosureSep.imageProduct = "ORVA52";
    diskEnclosureSep.sesSlots = 25;
    add(diskEnclosureSep);

    Model largeEnclosureSep = sep;
    largeEnclosureSep.name = "VEN40SEP";
    largeEnclosureSep.product = "VEN40 LFF";
    largeEnclosureSep.firmware = "1.56";
    largeEnclosureSep.imageProduct = "VEN40";
    add(largeEnclosureSep);

    // The SEP of a drive box's backplane.
    Model backplaneSep = sep;
    backplaneSep.name = "VBP12";
    backplaneSep.product = "VBP12 LFF";
    backplaneSep.firmware = "1.30";
    backplaneSep.imageProduct = "VBP12";
    add(backplaneSep);

    Model expander;
    expander.name = "VEXP24";
    expander.kind = Kind::Expander;
    expander.vendor = "VELA";
    expander.product = "VEXP24 Expander";
    expander.peripheralType = 0x0D;
    expander.firmware = "1.22";
    expander.imageProduct = "VEXP24";
    expander.phys = 24;
    expander.activation = Activation::Reset;
    add(expander);

    Model enclosure;
    enclosure.name = "MELK26";
    enclosure.kind = Kind::Enclosure;
    enclosure.vendor = "VELA";
    enclosure.product = "MELK26";
    enclosure.firmware = "3.40";
    enclosure.imageProduct = "MELK26";
    enclosure.activation = Activation::Reset;
    add(enclosure);

    // The cage keeps the enclosure's kind, vendor and Reset activation.
    Model cage = enclosure;
    cage.name = "VCAGE8";
    cage.product = "VCAGE8";
    cage.firmware = "1.00";
    cage.imageProduct = "VCAGE8";
    add(cage);

    // Nothing sets imageProduct, downloadModes or activation here, so they stay empty, empty and
    // Immediate.
    Model logical;
    logical.name = "LOGICAL";
    logical.kind = Kind::LogicalDrive;
    logical.vendor = "VELA";
    logical.product = "LOGICAL VOLUME";
    logical.firmware = "6.60";
    add(logical);

    Model external;
    external.name = "Hollen25";
    external.kind = Kind::ExternalController;
    // Like the drives, this model has no PCI identity; only the adapters above carry one.
    external.vendor = "VELA";
    external.product = "HOLLEN 25 SAS";
    external.peripheralType = 0x0C;
    external.firmware = "VL270R001";
    external.imageProduct = "Hollen25";
    external.activation = Activation::Reboot;
    add(external);

    return models;
}

} // namespace

const std::vector<Model>& Models()
{
    // A function-local static is initialized once, thread-safely, on first use; the reference and
    // element addresses stay valid afterwards.
    static const std::vector<Model> models = Build();
    return models;
}

// A linear, case-sensitive scan; each name is added once in Build, so the first match is the only
// one, and an unknown name gives null.
const Model* Find(const std::string& name)
{
    for (const Model& model : Models()) {
        if (model.name == name) return &model;
    }
    return nullptr;
}

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::ArrayController: return "array_controller";
    case Kind::HostBusAdapter: return "hba";
    case Kind::NvmeController: return "nvme";
    case Kind::SasDrive: return "sas_drive";
    case Kind::SataDrive: return "sata_drive";
    case Kind::NvmeDrive: return "nvme_drive";
    case Kind::TapeDrive: return "tape_drive";
    case Kind::Sep: return "sep";
    case Kind::Expander: return "expander";
    case Kind::Enclosure: return "enclosure";
    case Kind::LogicalDrive: return "logical_drive";
    case Kind::ExternalController: return "external_controller";
    }
    // Reached only for a value outside the enumerators, since the switch returns for each of them.
    return "unknown";
}

const char* ActivationName(Activation activation)
{
    switch (activation) {
    case Activation::Immediate: return "immediate";
    case Activation::Reset: return "reset";
    case Activation::Reboot: return "reboot";
    case Activation::PowerCycle: return "power_cycle";
    }
    // An out-of-range value reads as the default activation, Immediate.
    return "immediate";
}

bool ParseActivation(const std::string& text, Activation* activation)
{
    // Compares exactly against each ActivationName text, so "Reboot" fails; on failure *activation
    // is left unchanged.
    for (Activation a : {Activation::Immediate, Activation::Reset, Activation::Reboot, Activation::PowerCycle}) {
        if (text == ActivationName(a)) {
            *activation = a;
            return true;
        }
    }
    return false;
}

} // namespace sim::catalog
