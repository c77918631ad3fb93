// A controller inside an external storage enclosure, reached through a local
// array controller: SCSI commands go to its own address, BMIC commands are
// forwarded to the controller above.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

class ExternalArrayController;

class VisitorExternalArrayController {
public:
    virtual ~VisitorExternalArrayController() = default;
    virtual Core::OperationReturn visit(ExternalArrayController& device) = 0;
};

class ExternalArrayController
    : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, ExternalArrayController>,
      public BMICForwardDevice,
      public ConcreteSCSIDevice,
      public DeviceOperationRegistry<ExternalArrayController> {
public:
    explicit ExternalArrayController(const std::string& address);
    ExternalArrayController(const ExternalArrayController& other);
    ~ExternalArrayController() override;

    // The same instance id and own id in both transport addresses.
    bool Equals(const Core::Device& other) const override;
    // The id of the controller above, ",EAC:", the device index and the
    // remote box index (or "noRemoteBoxIndex").
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;
};

// Field 19 of the controller's transport address.
uint16_t GetExternalControllerDeviceIndex(const ExternalArrayController& controller);

} // namespace Schema
