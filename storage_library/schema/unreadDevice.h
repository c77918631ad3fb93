// A device that discovery found but could not read: a host bus adapter whose
// configuration did not arrive, a drive or an enclosure processor that did
// not answer its identification. It is listed under the place the device
// would have had, named by what is known without it (its model or kind, and
// a slot where one is known), but without transport, so no command reaches
// it and nothing of it is compared with an image.
#pragma once

#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <string>

namespace Schema {

class UnreadDevice;

class VisitorUnreadDevice {
public:
    virtual ~VisitorUnreadDevice() = default;
    virtual Core::OperationReturn visit(UnreadDevice& device) = 0;
};

class UnreadDevice : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, UnreadDevice>,
                     public DeviceOperationRegistry<UnreadDevice> {
public:
    // identity: what tells the device from others at its place (its
    // instance id or SAS address); name: what it is known as; slot: its
    // slot, empty when none is known.
    UnreadDevice(std::string identity, const std::string& name, const std::string& slot);
    UnreadDevice(const UnreadDevice& other);
    ~UnreadDevice() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

private:
    std::string identity_;
};

// An unread device known through the device it sits on (the adapter of a
// drive or an enclosure processor, or the adapter itself): named by what,
// followed by that device's marketing name, in that device's slot when one
// is known.
Core::DevicePtr MakeUnreadDeviceOn(const Core::Device& holder, std::string identity, const std::string& what);
// A device an adapter's walk found at that SAS address and that could not be
// read, named "Device <SAS address> on <adapter>": one device to every walk
// and discovery that misses it.
Core::DevicePtr MakeUnreadSasDeviceOn(const Core::Device& adapter, const std::string& sasAddress);

} // namespace Schema
