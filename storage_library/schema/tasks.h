// A background task of a controller, such as its surface scan. BMIC commands go to the controller above.
#pragma once

#include "storage_library/commands/concreteTransports.h"
#include "storage_library/common/cloneable.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/deviceComposite.h"
#include "storage_library/core/operationRegistry.h"

#include <cstdint>
#include <string>

namespace Schema {

// Forward declaration so that VisitorTasks can refer to Tasks before the class is defined.
class Tasks;

// The interface Tasks::Accept hands to acceptAs. A visitor implements it to act on tasks.
class VisitorTasks {
public:
    // Virtual so that a visitor destroyed through this interface runs its own destructor.
    virtual ~VisitorTasks() = default;
    virtual Core::OperationReturn visit(Tasks& device) = 0;
};

// CloneableInherit is given Tasks itself as its last argument, so a clone is a Tasks behind a
// Core::DevicePtr.
class Tasks : public Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Tasks>,
              public BMICForwardDevice,
              public DeviceOperationRegistry<Tasks> {
public:
    // The address is ignored; only the task name is kept.
    Tasks(const std::string& address, std::string taskName);
    Tasks(const Tasks& other);
    ~Tasks() override;

    bool Equals(const Core::Device& other) const override;
    std::string GetUniqueIdImpl() const override;
    Core::OperationReturn Accept(Core::VisitorDevice& visitor) override;

    // Returns a reference to the stored name, valid only while the object lives.
    const std::string& GetTaskName() const { return taskName_; }

private:
    // Fixed after construction and part of the unique id.
    std::string taskName_;
};

} // namespace Schema
