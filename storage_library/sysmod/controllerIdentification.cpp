/*
 * Maps a controller's PCI ids to its name, and its name to a firmware family and OEM id. Each
 * lookup first scans the primary identity rows up to their terminator. It then falls back to three
 * maps built from the subsystem rows: SSdeviceID text to name, name to family, and name to OEM id.
 * LookupControllerName fills these maps lazily. GetControllerFirmwareFamily calls it with two
 * empty texts only so that the maps exist before it reads them.
 */
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/common/trace.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/writeSetCapabilityMask.h"
#include "storage_library/sysmod/makerProductRows.h"

#include <cstdint>

namespace {

using TextMap = Common::map<std::string, std::string>;

TextMap& ssidNames()
{
    static TextMap map;
    return map;
}

TextMap& familyByName()
{
    static TextMap map;
    return map;
}

TextMap& oemByName()
{
    static TextMap map;
    return map;
}

void buildSubsystemMaps()
{
    // Later rows with the same subsystem id or controller name overwrite earlier ones.
    familyByName().clear();
    for (const Core::SysMod::ControllerSubsystemRow& row : Core::SysMod::kControllerSubsystemRows) {
        ssidNames()[Common::toString(static_cast<unsigned int>(row.ssDeviceId))] = row.controllerName;
        familyByName()[row.controllerName] = row.firmwareFamily;
        oemByName()[row.controllerName] = row.oemId;
    }
    // This is written after the loop, so the generic name maps to the unknown family whatever the
    // rows say.
    familyByName()[ATTR_VALUE_CONTROLLER_NAME_GENERIC] = ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
}

// The primary rows up to the terminator (PCI vendor id 0).
template <class Visit>
bool scanIdentityRows(Visit visit)
{
    for (const Core::SysMod::ControllerIdentityRow& row : Core::SysMod::kControllerIdentityRows) {
        if (row.pciVendorId == 0) break;
        if (visit(row)) return true;
    }
    return false;
}

} // namespace

const Common::map<std::string, std::string>& SsidControllerNameMap()
{
    return ssidNames();
}

const Common::map<std::string, std::string>& ControllerFamilyMap()
{
    return familyByName();
}

const Common::map<std::string, std::string>& ControllerOemIdMap()
{
    return oemByName();
}

bool FindControllerByPciIds(const std::string& ssDeviceIdText, const std::string& deviceIdText, std::string& name)
{
    if (ssDeviceIdText.empty()) return false;
    // The texts are decimal numbers. For example, a DeviceID of 0x12340056 splits below into
    // vendor id 0x1234 (d >> 16) and device id 0x0056 (d & 0xFFFF).
    const uint32_t s = static_cast<uint32_t>(Common::toInt(ssDeviceIdText));
    const uint32_t d = static_cast<uint32_t>(Common::toInt(deviceIdText));
    return scanIdentityRows([&](const Core::SysMod::ControllerIdentityRow& row) {
        // A row with wildcard 1 matches any subsystem id under its subsystem vendor id.
        const bool match = row.pciVendorId == (d >> 16) && row.pciDeviceId == (d & 0xFFFF) &&
                           row.pciSubsystemVendorId == (s >> 16) &&
                           (row.wildcard == 1 || row.pciSubsystemId == (s & 0xFFFF));
        if (match) name = row.controllerName;
        return match;
    });
}

std::string LookupControllerName(const std::string& ssDeviceIdText, const std::string& deviceIdText)
{
    // Two empty texts return at once only when the maps already exist. On the first such call the
    // maps are built; the lookups below then find nothing, and the result is the generic name if
    // that is enabled, else empty.
    if (ssDeviceIdText.empty() && deviceIdText.empty() && !ssidNames().empty()) return {};
    // An empty SSID-to-name map is the only sign that the maps have not been built yet.
    if (ssidNames().empty()) buildSubsystemMaps();

    std::string name;
    if (FindControllerByPciIds(ssDeviceIdText, deviceIdText, name)) return name;
    // This falls back on the SSdeviceID alone, with a trace, when no primary row matched all four
    // ids.
    const auto found = ssidNames().find(ssDeviceIdText);
    if (found != ssidNames().end()) {
        Common::Trace().printf(Common::TRACE_SYSTEM_DISCOVERY,
                               "Controller (%s) with DeviceID/SSdeviceID: 0x%08x/0x%08x not found in static table.",
                               found->second.c_str(), static_cast<unsigned int>(Common::toInt(deviceIdText)),
                               static_cast<unsigned int>(Common::toInt(ssDeviceIdText)));
        return found->second;
    }
    if (Operations::IsGenericControllerEnabled()) return ATTR_VALUE_CONTROLLER_NAME_GENERIC;
    return {};
}

bool FindControllerFamilyByName(const std::string& name, std::string& family)
{
    if (name.empty()) return false;
    return scanIdentityRows([&](const Core::SysMod::ControllerIdentityRow& row) {
        if (name != row.controllerName) return false;
        family = row.firmwareFamily;
        return true;
    });
}

std::string GetControllerFirmwareFamily(const std::string& name)
{
    (void)LookupControllerName({}, {});
    // Precedence: primary rows, then the family map, then the fixed PEZRA generic name, and
    // otherwise the unknown family.
    std::string family = ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
    if (FindControllerFamilyByName(name, family)) return family;
    const auto found = familyByName().find(name);
    if (found != familyByName().end()) return found->second;
    if (name == ATTR_VALUE_CONTROLLER_NAME_GENERIC_PEZRA) return ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA;
    return family;
}

std::string GetControllerOemId(const std::string& name)
{
    // This starts from the default OEM constant, which is returned when neither the rows nor the
    // OEM map know the name. This function does not build the maps, so the map fallback finds
    // nothing until some LookupControllerName has run.
    std::string oem = ATTR_VALUE_CONTROLLER_OEM_ID_PMC;
    const bool inTable = scanIdentityRows([&](const Core::SysMod::ControllerIdentityRow& row) {
        if (name != row.controllerName) return false;
        oem = row.oemId;
        return true;
    });
    if (inTable) return oem;
    const auto found = oemByName().find(name);
    if (found != oemByName().end()) return found->second;
    return oem;
}

bool IsPezraControllerOnSisDriver(const std::string& name, int adapterType)
{
    // The adapter type is tested first, so the family lookup runs only for type 2.
    return adapterType == 2 && GetControllerFirmwareFamily(name) == ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_PEZRA;
}
