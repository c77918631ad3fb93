// A volume the operating system presents on a controller or adapter.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class StorageVolume;

class VisitorStorageVolume {
public:
    virtual ~VisitorStorageVolume() = default;
    virtual Core::OperationReturn visit(StorageVolume& device) = 0;
};

class StorageVolume : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, StorageVolume>,
                      public ConcreteSCSIDevice,
                      public DeviceOperationRegistry<StorageVolume> {
public:
    // An empty identifier is replaced by one made from the serial number, or
    // else from a checksum of the address.
    StorageVolume(const std::string& address, std::string identifier, std::string model, std::string serialNumber);
    StorageVolume(const StorageVolume& other);
    ~StorageVolume() override;

    bool Equals(const Core::Device& other) const override;
    // The id of the controller or adapter above, ",SV:" and the identifier.
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    const std::string& GetIdentifier() const { return identifier_; }

private:
    std::string identifier_;
    std::string model_;
    std::string serialNumber_;
};

} // namespace Schema
