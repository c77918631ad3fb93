// The product catalogue of the simulated machine: per model, what the
// devices of that model report and accept. Machine descriptions name a
// model and override single fields. The ids are the maker's (see the
// storage library's product rows); a test checks that every machine
// description resolves through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::catalog {

enum class Kind {
    ArrayController,
    HostBusAdapter,
    NvmeController,
    SasDrive,
    SataDrive,
    NvmeDrive,
    TapeDrive,
    Sep,
    Expander,
    Enclosure,
    LogicalDrive,
    ExternalController,
};

const char* KindName(Kind kind);

// When a staged image becomes the running one.
enum class Activation { Immediate, Reset, Reboot, PowerCycle };
const char* ActivationName(Activation activation);
bool ParseActivation(const std::string& text, Activation* activation);

struct Model {
    std::string name;
    Kind kind = Kind::SasDrive;
    // PCI identity (adapters).
    uint16_t pciVendorId = 0;
    uint16_t pciDeviceId = 0;
    uint16_t pciSubsystemVendorId = 0;
    uint16_t pciSubsystemId = 0;
    uint8_t pciRevision = 0;
    std::string classCode;     // "010700": SAS, "010802": NVMe
    std::string service;       // driver service
    std::string description;   // device description of the adapter
    std::string driverVersion;
    // Identification the device reports (INQUIRY vendor 8, product 16).
    std::string vendor;
    std::string product;
    uint8_t peripheralType = 0;  // INQUIRY byte 0
    std::string firmware;        // running version when the description gives none
    std::string imageProduct;    // product id a firmware image must name
    uint64_t blocks = 0;         // capacity in logical blocks
    uint32_t blockSize = 512;
    uint16_t rotationRate = 0;   // 1: solid state
    // Limits of a controller.
    uint16_t maxPhysicalDrives = 0;
    uint16_t maxLogicalDrives = 0;
    // Enclosure layout (SEPs): element count of the device-slot type.
    uint8_t sesSlots = 0;
    uint8_t phys = 0;            // HBA and expander phys
    // Firmware download: the WRITE BUFFER modes accepted and what activates
    // a staged image without a mode-0Fh command.
    std::vector<uint8_t> downloadModes;
    Activation activation = Activation::Immediate;
};

// The model of that name, or null.
const Model* Find(const std::string& name);
// Every model, in catalogue order.
const std::vector<Model>& Models();

} // namespace sim::catalog
