// The maker's product data, kept once: PCI vendor ids, the rows that
// identify its controllers by PCI identity, their marketing names, its host
// bus adapters by subsystem id, and the vendor text its drives report. The
// controller identification and marketing-name lookups read these rows; the
// simulated machine's catalogue uses the same ids.
#pragma once

#include <cstdint>

namespace Core::SysMod {

// PCI vendor ids.
inline constexpr uint16_t kMakerPciVendorId = 0x1E5A;       // the maker's current id
inline constexpr uint16_t kMakerFormerPciVendorId = 0x0E5A; // the maker's former id
inline constexpr uint16_t kChipVendorPciVendorId = 0x9005;  // the controller chip vendor
inline constexpr uint16_t kHbaChipVendorPciVendorId = 0x1000;

// Vendor identification (8 characters, blank-padded) of the maker's drives,
// enclosures and logical volumes.
inline constexpr const char* kMakerInquiryVendor = "VELA    ";

// One row of the controller identification table: the four PCI ids, the
// reserved word (7 in every row), the wildcard flag (1: the subsystem id is
// not compared), the controller name, firmware family and OEM id.
struct ControllerIdentityRow {
    uint16_t pciVendorId;
    uint16_t pciSubsystemVendorId;
    uint16_t pciDeviceId;
    uint16_t pciSubsystemId;
    uint16_t reserved;
    uint8_t wildcard;
    const char* controllerName;
    const char* firmwareFamily;
    const char* oemId;
};

inline constexpr ControllerIdentityRow kControllerIdentityRows[] = {
    {kChipVendorPciVendorId, kMakerPciVendorId, 0x028F, 0x0A1E, 7, 0, "ATTR_VALUE_CONTROLLER_NAME_P840AR",
     "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA", "ATTR_VALUE_CONTROLLER_OEM_ID_VELA"},
    {kChipVendorPciVendorId, kMakerPciVendorId, 0x028F, 0x0A1C, 7, 0, "ATTR_VALUE_CONTROLLER_NAME_P440",
     "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA", "ATTR_VALUE_CONTROLLER_OEM_ID_VELA"},
};

// Marketing texts by controller name.
struct ControllerMarketingRow {
    const char* controllerName;
    const char* marketingName;
};

inline constexpr ControllerMarketingRow kControllerMarketingRows[] = {
    {"ATTR_VALUE_CONTROLLER_NAME_P840AR", "Vela Array P840ar Controller"},
    {"ATTR_VALUE_CONTROLLER_NAME_P440", "Vela Array P440 Controller"},
    {"ATTR_VALUE_CONTROLLER_NAME_GENERIC_PEZRA", ""},
};

// The maker's host bus adapters by subsystem id (SSdeviceID as unsigned
// decimal text): their name code and marketing text.
struct HbaRow {
    const char* subsystemIdText;
    const char* hbaName;
    const char* marketingName;
};

inline constexpr HbaRow kHbaRows[] = {
    // SSdeviceID 1E5A3020h
    {"509227040", "ATTR_VALUE_HBA_NAME_H240", "Vela H240 Smart Host Bus Adapter"},
};

} // namespace Core::SysMod
