// The maker's enclosure, SEP, expander-card and SAS-switch products, kept
// once: the product keys that stand for families of INQUIRY product ids, the
// marketing names of SEPs and of storage enclosures, and the keys whose SEPs
// report the versions of their enclosure's components. Product ids are the
// 16-character INQUIRY texts, blank-padded, as the devices report them; the
// SEP flash tables use the same keys, and the simulated machine's catalogue
// the same ids.
#pragma once

#include "storage_library/common/map.h"

#include <cstddef>
#include <string>

namespace Core::SysMod {

// Product keys of families (blank-padded like the ids they stand for, except
// the key of the disk-enclosure family, whose text fills all 16 characters).
inline constexpr const char* kInternalEnclosureProcessorKey = "VSEP12 SEP      ";
inline constexpr const char* kExternalEnclosureProcessorKey = "VSEP24 SEP      ";
inline constexpr const char* kLargeFormEnclosureKey = "VEN60 LFF       ";
inline constexpr const char* kSmallFormEnclosureKey = "VEN70 SFF       ";
inline constexpr const char* kDiskEnclosureKey = "ORVA52 DISK ENCL";
inline constexpr const char* kSasSwitchKey = "VSW6 SASSWITCH  ";
inline constexpr const char* kBladeBackplaneKey = "VBL4 BLADEBP    ";

// The product-id prefixes of enclosure processors that controllers of one
// family report in a generic form ("IE " internal, "EE " external).
inline constexpr const char* kGenericInternalPrefix = "IE ";
inline constexpr const char* kGenericExternalPrefix = "EE ";

// A product id that belongs to a family, with the family's key.
struct EnclosureFamilyRow {
    const char* productId;
    const char* key;
};

inline constexpr EnclosureFamilyRow kEnclosureFamilyRows[] = {
    // Evaluation boards of the enclosure processors.
    {"VSEP12 EVB      ", kInternalEnclosureProcessorKey},
    {"VSEP12 EVB2     ", kInternalEnclosureProcessorKey},
    {"VSEP24 EVB      ", kExternalEnclosureProcessorKey},
    // I/O modules of the large and small form-factor enclosures.
    {"VEN60 IOM-A     ", kLargeFormEnclosureKey},
    {"VEN60 IOM-B     ", kLargeFormEnclosureKey},
    {"VEN60 LFF G2    ", kLargeFormEnclosureKey},
    {"VEN70 IOM-A     ", kSmallFormEnclosureKey},
    {"VEN70 IOM-B     ", kSmallFormEnclosureKey},
    {"VEN70 SFF G2    ", kSmallFormEnclosureKey},
    // The disk-enclosure family.
    {"ORVA52 IOM A    ", kDiskEnclosureKey},
    {"ORVA52 IOM B    ", kDiskEnclosureKey},
    {"ORVA52 SFF      ", kDiskEnclosureKey},
    {"ORVA52 LFF      ", kDiskEnclosureKey},
    {"ORVA52 G2       ", kDiskEnclosureKey},
    // SAS switches.
    {"VSW6 SWITCH A   ", kSasSwitchKey},
    {"VSW6 SWITCH B   ", kSasSwitchKey},
    // Blade backplanes.
    {"VBL4 BLADE A    ", kBladeBackplaneKey},
    {"VBL4 BLADE B    ", kBladeBackplaneKey},
    {"VBL4 BLADE G2   ", kBladeBackplaneKey},
    {"VBL4 BLADE G3   ", kBladeBackplaneKey},
};

// Marketing names of SEPs by product id.
struct ProductNameRow {
    const char* productId;
    const char* marketingName;
};

inline constexpr ProductNameRow kSepMarketingRows[] = {
    {"VSEP12 SEP      ", "Vela Internal Enclosure Processor"},
    {"VSEP24 SEP      ", "Vela External Enclosure Processor"},
    {"VEX24 EXPCARD   ", "Vela 24-Port SAS Expander Card"},
    {"VEX36 EXPCARD   ", "Vela 36-Port SAS Expander Card"},
    {"VEX48 EXPCARD   ", "Vela 48-Port SAS Expander Card"},
    {"VSM8 STORMOD    ", "Vela Storage Module"},
    {"VSM16 STORMOD   ", "Vela Storage Module"},
    {"VFR16 FRAMEMOD  ", "Vela Frame Storage Module"},
    {"VSW6 SASSWITCH  ", "Vela 6Gb SAS Switch"},
    {"VSW12 SASSWITCH ", "Vela 12Gb SAS Switch"},
    {"VTS7 SWITCH     ", "Vela Tape SAS Switch"},
    {"VBP8 BACKPLANE  ", "Vela 8-Bay Backplane Processor"},
    {"VBL4 BLADEBP    ", "Vela Blade Backplane Processor"},
};

// A process-wide name table: filled from its rows on first use (when it is
// empty), only read afterwards.
typedef Common::map<std::string, std::string> ProductNameTable;
template <std::size_t N>
const ProductNameTable& ProductNames(ProductNameTable& table, const ProductNameRow (&rows)[N])
{
    if (table.empty()) {
        for (const ProductNameRow& row : rows) {
            table[row.productId] = row.marketingName;
        }
    }
    return table;
}

// Marketing names of storage enclosures by product id or family key.
inline constexpr ProductNameRow kEnclosureMarketingRows[] = {
    {kInternalEnclosureProcessorKey, "Vela Internal Drive Enclosure"},
    {kExternalEnclosureProcessorKey, "Vela External Drive Enclosure"},
    {kLargeFormEnclosureKey, "Vela EN60 LFF Disk Enclosure"},
    {kSmallFormEnclosureKey, "Vela EN70 SFF Disk Enclosure"},
    {kDiskEnclosureKey, "Vela Orva 52 Disk Enclosure"},
    {"MELK26          ", "Vela Melk 26 Disk Enclosure"},
    {"MELK26 SEP", "Vela Melk 26 Disk Enclosure"},
    {"VCAGE8          ", "Vela 8-Bay Drive Cage"},
    {"VEN12 LFF       ", "Vela EN12 LFF Disk Enclosure"},
    {"VEN24 SFF       ", "Vela EN24 SFF Disk Enclosure"},
    {"VEN40 LFF       ", "Vela EN40 LFF Disk Enclosure"},
    {"VEN25 SFF       ", "Vela EN25 SFF Disk Enclosure"},
    {"VEN48 SFF       ", "Vela EN48 SFF Disk Enclosure"},
    {"VEN84 LFF       ", "Vela EN84 LFF Disk Enclosure"},
    {"VEN90 JBOD      ", "Vela EN90 JBOD Enclosure"},
    {"VBP25 SFF       ", "Vela 25-Bay SFF Backplane"},
    {"VBP12 LFF       ", "Vela 12-Bay LFF Backplane"},
    {"VBP16 SFF       ", "Vela 16-Bay SFF Backplane"},
    {"VBP8 NVME       ", "Vela 8-Bay NVMe Backplane"},
    {"VBP6 SFF        ", "Vela 6-Bay SFF Backplane"},
};

// Keys (trimmed) of the enclosures whose SEP reports its components'
// versions in the vendor version buffer.
inline constexpr const char* kVersionBufferEnclosureKeys[] = {"VEN40 LFF", "VEN25 SFF", "VEN48 SFF"};
// Key of the enclosures whose SEP reports them in its element descriptors.
inline constexpr const char* kElementDescriptorVersionKey = kDiskEnclosureKey;

} // namespace Core::SysMod
