/*
 * Publishes an array controller's surface scan as a child Tasks device named "SurfaceScan", typed
 * as a surface-scan task. The controller acts as its own transport for the surface status command.
 * When a reply arrives, the 16-bit field at offset 100 sets the task's status: running when it is
 * non-zero, stopped when it is zero. The task is published whether or not the command succeeds. A
 * failure reaches the command's published status, but the operation still returns success.
 */
#include "storage_library/operations/discoverTasks.h"

#include "storage_library/commands/controllerCommand.h"
#include "storage_library/commands/controllerTraits.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/controllerAvailabilityFilters.h"
#include "storage_library/operations/controllerInfo/replyFields.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"
#include "storage_library/schema/tasks.h"

namespace Operations {

namespace {

constexpr const char* kSurfaceScan = "SurfaceScan";
constexpr std::size_t kSurfaceScanRunning = 100; // 16-bit, non-zero while the scan runs

class DiscoverTasksFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override
    {
        // Passes or holds back the device as FilterOFAStatus decides when constructed with false.
        FilterOFAStatus activation(false);
        return activation.filter(device);
    }
};

} // namespace

// Visits in the top-down and association phases.
DiscoverTasks::DiscoverTasks() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

std::string DiscoverTasks::nameImpl() const
{
    return OPERATION_DISCOVER_TASKS;
}

Common::shared_ptr<Core::Filter> DiscoverTasks::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverTasksFilter());
}

Core::OperationReturn DiscoverTasks::visit(Schema::ArrayController& controller)
{
    // Controllers whose type attribute names another kind get no task, but the visit still returns
    // success.
    if (controller.getAttributeString(ATTR_NAME_TYPE) == ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
        discoverSurfaceScanTask(controller, controller);
    }
    return Core::OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void DiscoverTasks::discoverSurfaceScanTask(Schema::ArrayController& controller, BMICDevice& transport)
{
    // The task's identity is the controller's address plus the fixed name, so every pass builds
    // the same task.
    const Core::DevicePtr task(new Schema::Tasks(controller.getAddress(), kSurfaceScan));
    task->setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_TASK_NAME, std::string(kSurfaceScan)));
    task->setAttributeIfNotEmpty(Core::AttributePair(ATTR_NAME_TASK_TYPE, ATTR_VALUE_TASK_TYPE_SURFACE_SCAN));
    // The scan's state only: a failure is not the operation's.
    Core::OperationReturn local(ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<SenseSurfaceStatusTrait> surface(0, 0, 0);
    // Reads the reply only when the command ran and its published status was success.
    if (executeCommandAndPublishStatus(surface, transport, local) && local.isSuccess()) {
        // The field is empty when the reply is too short for 2 bytes at offset 100, and the task
        // then has no status attribute.
        if (const auto running = replyField(ReplyFields::receivedReply(surface), kSurfaceScanRunning, 2)) {
            task->setAttributeIfNotEmpty(Core::AttributePair(
                ATTR_NAME_TASK_STATUS, *running != 0 ? ATTR_VALUE_TASK_STATUS_RUNNING : ATTR_VALUE_TASK_STATUS_STOPPED));
        }
    }
    // Published even without a status, so the task always appears under a visited controller.
    publishDevice(controller, task);
}

} // namespace Operations
