// A port of a controller. BMIC commands go to the controller above.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class Port;

// The interface Port::Accept casts the visitor to through acceptAs; a visitor without it gets a
// not-reachable status.
class VisitorPort {
public:
    virtual ~VisitorPort() = default;
    virtual Core::OperationReturn visit(Port& device) = 0;
};

class Port : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Port>,
             public BMICForwardDevice,
             public DeviceOperationRegistry<Port> {
public:
    Port(const std::string& address, uint16_t portNumber);
    Port(const Port& other);
    ~Port() override;

    // Compares port numbers only, so ports with the same number under different controllers are
    // equal.
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    uint16_t GetPortNumber() const { return portNumber_; }

private:
    // Set at construction and copied by the copy constructor; the only state that Equals and the
    // unique id read.
    uint16_t portNumber_;
};

} // namespace Schema
