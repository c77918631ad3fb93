// Any storage adapter the operating system shows that is not one of our
// array controllers (CSMI adapters, NVMe devices, generic adapters); directly
// attached drives are discovered under it.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class HostBusAdapter;

class VisitorHostBusAdapter {
public:
    virtual ~VisitorHostBusAdapter() = default;
    virtual Core::OperationReturn visit(HostBusAdapter& device) = 0;
};

class HostBusAdapter : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, HostBusAdapter>,
                       public ConcreteSCSIDevice,
                       public DeviceOperationRegistry<HostBusAdapter> {
public:
    explicit HostBusAdapter(const std::string& address);
    HostBusAdapter(const HostBusAdapter& other);
    ~HostBusAdapter() override;

    // Equal unique ids: the id is read from the attributes discovery sets.
    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

} // namespace Schema
