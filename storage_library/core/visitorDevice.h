// Visitor of devices: the operation side of performing.
#pragma once

namespace Core {

class Device;
class OperationReturn;

class VisitorDevice {
public:
    virtual ~VisitorDevice() = default;
    virtual OperationReturn visit(Device& device) = 0;
};

} // namespace Core
