// The four adapter lists of the storage adapter walk, as the discovery
// operations read them: array controllers (only known and allowed ones),
// CSMI host bus adapters, NVMe devices and other adapters.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/sysmod/storageAdapterWalk.h"

#include <string>

class StorageAdapterIterator {
public:
    // Turns the driver service and PCI identity into an adapter type; an
    // array controller without a known name or whose discovery is not
    // allowed becomes an "other" adapter. Never leaves an adapter out.
    class IteratorDiscoveryPredicate : public Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate {
    public:
        bool Classify(const Core::SysMod::TransportAddress& address,
                      Interface::SysMod::Discovery::EnStorageAdapterType& type) override;
    };

    StorageAdapterIterator();

    Common::list<std::string> arrayControllers;
    Common::list<std::string> csmiHbas;
    Common::list<std::string> nvmeDevices;
    Common::list<std::string> others;
};
