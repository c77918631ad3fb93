/*
 * Models a background task of a controller, named by its task name. The address passed in is
 * unused. The unique id joins the parent array controller's id with the name, and Equals compares
 * those ids. Any unparented task gets the id "xxx", so all such tasks compare equal.
 */
#include "storage_library/schema/tasks.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

Tasks::Tasks(const std::string& /*address*/, std::string taskName) : taskName_(std::move(taskName))
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_TASK));
}

Tasks::Tasks(const Tasks& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Tasks>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<Tasks>(),
      taskName_(other.taskName_)
{
}

Tasks::~Tasks() = default;

bool Tasks::Equals(const Core::Device& other) const
{
    const Tasks* same = asSameClass<Tasks>(other);
    // Comparing unique ids makes equality depend on both the parent controller and the task name.
    return same != nullptr && same->GetUniqueIdImpl() == GetUniqueIdImpl();
}

std::string Tasks::GetUniqueIdImpl() const
{
    if (!HasParent()) {
        return "xxx";
    }
    // For example, a task named N under array controller P gives "P,Task:N".
    return parentArrayControllerId(*this) + ",Task:" + taskName_;
}

Core::OperationReturn Tasks::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorTasks>(visitor, *this);
}

} // namespace Schema
