/*
 * Reads a controller's online firmware activation state with a SenseOFAInitiateStatus command and
 * republishes it as up to four controller attributes: the status text, the percent complete, and
 * the set and remaining delay times. publishOFAStatus erases all four first, so a controller that
 * no longer supports or reports OFA keeps no stale values. ReadOFAStatus::visit only wraps it in a
 * fresh result. ReadOFAStatusFilter repeats the supported and enabled checks, so controllers
 * without OFA, or with it disabled, are reported as not applicable.
 */
#include "storage_library/operations/readOFAStatus.h"

#include "storage_library/commands/controllerCommands.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/executeCommandAndPublishStatus.h"

#include <cstdint>

namespace Operations {

namespace {

constexpr uint8_t kInitiateDelaying = 251;
constexpr uint8_t kInitiatePending = 253;

// Maps the one-byte state to its status text: the running phases are 1 to 6, and the waiting or
// not-running states are 251 to 255. Any other code, such as 0 or 100, reads as unknown rather
// than failing.
const char* statusText(uint8_t code)
{
    switch (code) {
    case 1: return ATTR_VALUE_OFA_STATUS_FLUSHING;
    case 2: return ATTR_VALUE_OFA_STATUS_PAUSING_BKGND;
    case 3: return ATTR_VALUE_OFA_STATUS_FINAL_CHECK;
    case 4: return ATTR_VALUE_OFA_STATUS_HOST_CALMING;
    case 5: return ATTR_VALUE_OFA_STATUS_METADATA_PREP;
    case 6: return ATTR_VALUE_OFA_STATUS_RESETTING;
    case kInitiateDelaying: return ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING;
    case 252: return ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED;
    case kInitiatePending: return ATTR_VALUE_OFA_STATUS_INITIATE_PENDING;
    case 254: return ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_FAILED;
    case 255: return ATTR_VALUE_OFA_STATUS_NOT_RUNNING;
    default: return ATTR_VALUE_OFA_STATUS_UNKNOWN;
    }
}

} // namespace

void publishOFAStatus(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    controller.removeAttribute(constantText(ATTR_NAME_OFA_STATUS));
    controller.removeAttribute(constantText(ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE));
    controller.removeAttribute(constantText(ATTR_NAME_OFA_DELAY_TIME_SET));
    controller.removeAttribute(constantText(ATTR_NAME_OFA_DELAY_TIME_REMAINING));
    // Unsupported controllers end here with all four attributes absent, not even a not-enabled
    // status.
    if (!controller.isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_SUPPORTED)) {
        return;
    }
    if (!controller.isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
        controller.setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, ATTR_VALUE_OFA_STATUS_NOT_ENABLED));
        return;
    }

    // Sent only while the result is still a success; a failure is written
    // into it.
    SenseOFAInitiateStatus command;
    // The read cache is bypassed so the state is read anew on each call.
    command.setBypassReadCache(true);
    executeCommandAndPublishStatus(command, static_cast<BMICDevice&>(controller), result);
    if (!result.isSuccess()) {
        return;
    }
    // Fields the controller did not return read as absent: no status then.
    uint64_t code = 0;
    if (!command.readReply(0, 1, code)) {
        return;
    }
    controller.setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, statusText(static_cast<uint8_t>(code))));
    uint64_t value = 0;
    // Percent complete goes out for every code up to 251. That covers the running phases and
    // initiate-delaying, and also unknown codes below 251; codes 252 to 255 never get it.
    if (code <= kInitiateDelaying && command.readReply(1, 1, value)) {
        controller.setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE,
                                                    Core::AttributeValue(static_cast<unsigned char>(value))));
    }
    // Delay times apply only while activation waits to start, that is while it is delaying (251)
    // or pending (253).
    if (code == kInitiateDelaying || code == kInitiatePending) {
        if (command.readReply(2, 2, value)) {
            controller.setAttribute(Core::AttributePair(ATTR_NAME_OFA_DELAY_TIME_SET,
                                                        Core::AttributeValue(static_cast<unsigned short>(value))));
        }
        if (command.readReply(4, 2, value)) {
            // A reported remaining time of 0 is published as 1, so a waiting state never shows
            // nothing left; any other value, such as 30, passes through unchanged.
            const unsigned short remaining = value == 0 ? 1 : static_cast<unsigned short>(value);
            controller.setAttribute(
                Core::AttributePair(ATTR_NAME_OFA_DELAY_TIME_REMAINING, Core::AttributeValue(remaining)));
        }
    }
}

ReadOFAStatus::ReadOFAStatus() : Core::DeviceOperation(15) {}

std::string ReadOFAStatus::nameImpl() const
{
    return OPERATION_READ_CONTROLLER_OFA_STATUS;
}

Common::shared_ptr<Core::Filter> ReadOFAStatus::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadOFAStatusFilter());
}

Core::OperationReturn ReadOFAStatus::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    publishOFAStatus(controller, result);
    return result;
}

Core::FilterReturn ReadOFAStatusFilter::filterImpl(Core::DevicePtr device)
{
    Core::FilterReturn verdict;
    // A null device is treated like one without OFA support.
    if (!device || !device->isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_SUPPORTED)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        verdict.setUnavailableComment("OFA Not supported on this controller");
    } else if (!device->isAttributeTrue(ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
        verdict.setUnavailable(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
        verdict.setUnavailableComment("OFA supported but not Enabled on this controller");
    }
    return verdict;
}

} // namespace Operations
