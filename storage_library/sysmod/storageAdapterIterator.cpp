/*
 * Classifies each adapter that GetStorageAdapters finds, using its driver service and PCI IDs. The
 * constructor runs that walk once to fill the iterator's four lists. Only adapters the service
 * table lists as CISS, SIS or PQI are checked further, against the controller name table and the
 * discovery allowance.
 */
#include "storage_library/sysmod/storageAdapterIterator.h"
#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/writeAllowedControllerDiscovery.h"
#include "storage_library/sysmod/controllerIdentification.h"
#include "storage_library/sysmod/readCache.h"

using Interface::SysMod::Discovery::EnStorageAdapterType;

bool StorageAdapterIterator::IteratorDiscoveryPredicate::Classify(const Core::SysMod::TransportAddress& address,
                                                                  EnStorageAdapterType& type)
{
    // Starts as OTHER, so every early return keeps the adapter as an "other" adapter.
    type = Interface::SysMod::Discovery::STORAGE_ADAPTER_OTHER;
    uint32_t ssDeviceId = 0;
    uint32_t deviceId = 0;
    // A non-zero parseHexU32 result means one of the IDs did not parse.
    if (Common::parseHexU32(address[Core::SysMod::TA_SUBSYSTEM_DEVICE_ID], ssDeviceId) != 0 ||
        Common::parseHexU32(address[Core::SysMod::TA_DEVICE_ID], deviceId) != 0) {
        return true;
    }
    // The parsed IDs are passed to the name lookup as Common::toString text.
    const std::string ssDeviceIdText = Common::toString(static_cast<unsigned int>(ssDeviceId));
    const std::string deviceIdText = Common::toString(static_cast<unsigned int>(deviceId));
    auto& services = Interface::SysMod::Discovery::DriverServiceTable();
    const auto found = services.find(address[Core::SysMod::TA_DRIVER_SERVICE]);
    if (found == services.end()) return true;
    const EnStorageAdapterType listed = found->second;
    const bool arrayController = listed == Interface::SysMod::Discovery::STORAGE_ADAPTER_CISS ||
                                 listed == Interface::SysMod::Discovery::STORAGE_ADAPTER_SIS ||
                                 listed == Interface::SysMod::Discovery::STORAGE_ADAPTER_PQI;
    type = listed;
    if (!arrayController) return true;
    const std::string name = LookupControllerName(ssDeviceIdText, deviceIdText);
    if (!name.empty()) {
        const bool allowed = IsControllerDiscoveryAllowed(name);
        // The BAD_DRIVER type is set before the allowance is checked. A bad-driver controller
        // whose discovery is not allowed therefore still ends as OTHER.
        if (IsPezraControllerOnSisDriver(name, listed)) type = Interface::SysMod::Discovery::STORAGE_ADAPTER_BAD_DRIVER;
        if (allowed) return true;
    }
    type = Interface::SysMod::Discovery::STORAGE_ADAPTER_OTHER;
    return true;
}

StorageAdapterIterator::StorageAdapterIterator()
{
    // The predicate lives only for the duration of the walk.
    IteratorDiscoveryPredicate predicate;
    Core::SysMod::GetStorageAdapters(arrayControllers, csmiHbas, nvmeDevices, others, predicate);
}
