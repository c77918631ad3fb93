// The machine itself, named by the product name of its SMBIOS system record.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class Server;

class VisitorServer {
public:
    virtual ~VisitorServer() = default;
    virtual Core::OperationReturn visit(Server& device) = 0;
};

class Server : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Server>,
           public DeviceOperationRegistry<Server> {
public:
    // Without identity until its SMBIOS publisher gives it one.
    Server();
    Server(const Server& other);
    ~Server() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    // Replaces the identity; no attribute changes.
    void SetIdentity(std::string identity);
    const std::string& GetIdentity() const { return identity_; }

private:
    std::string identity_;
};

} // namespace Schema
