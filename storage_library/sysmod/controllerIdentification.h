// Controller identification: a storage adapter's PCI identity (DeviceID:
// vendor id << 16 | device id; SSdeviceID: subsystem vendor id << 16 |
// subsystem id, both as unsigned decimal text) gives the library's controller
// name; the name gives the firmware family and OEM id. The primary table is
// matched on all four ids, the subsystem maps on the SSdeviceID alone.
#pragma once

#include "storage_library/common/map.h"

#include <string>

// Builds the subsystem maps on first use; two empty texts only build them.
std::string LookupControllerName(const std::string& ssDeviceIdText, const std::string& deviceIdText);
bool FindControllerByPciIds(const std::string& ssDeviceIdText, const std::string& deviceIdText, std::string& name);
bool FindControllerFamilyByName(const std::string& name, std::string& family);
std::string GetControllerFirmwareFamily(const std::string& name);
std::string GetControllerOemId(const std::string& name);
// A controller of the PEZRA family on the SIS driver (adapter type 2).
bool IsPezraControllerOnSisDriver(const std::string& name, int adapterType);

// The subsystem maps (empty until the first LookupControllerName).
const Common::map<std::string, std::string>& SsidControllerNameMap();
const Common::map<std::string, std::string>& ControllerFamilyMap();
const Common::map<std::string, std::string>& ControllerOemIdMap();
