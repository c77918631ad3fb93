// A volume of an external storage array seen through a local controller;
// its identity is its unique id, read from its identifier and number.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class RemoteVolume;

class VisitorRemoteVolume {
public:
    virtual ~VisitorRemoteVolume() = default;
    virtual Core::OperationReturn visit(RemoteVolume& device) = 0;
};

class RemoteVolume : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, RemoteVolume>,
           public DeviceOperationRegistry<RemoteVolume> {
public:
    RemoteVolume();
    RemoteVolume(const RemoteVolume& other);
    ~RemoteVolume() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

};

} // namespace Schema
