// What the raw command pass-through operations share: their availability
// rule (the activation test of the array controller that gates the device,
// then the test that the device has the operation's transport) and the
// reading of a caller's pointer argument.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceOperation.h"
#include "storage_library/core/filter.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/operations/constantValues.h"
#include "storage_library/operations/publishArgumentStatus.h"

#include <string>

namespace Operations {

class PassThroughFilter : public Core::Filter {
protected:
    // controllerSearch: Core::DeviceFinder::DIRECTION_UP (the device and its
    // ancestors) or DIRECTION_DOWN (the device and its descendants).
    PassThroughFilter(int controllerSearch, bool rejectInitiatePending)
        : controllerSearch_(controllerSearch), rejectInitiatePending_(rejectInitiatePending)
    {
    }
    // Null when the device passes, else the reason of the refusal (a value
    // of the vocabulary).
    virtual const char* transportRefusal(Core::Device& device) = 0;

private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;

    int controllerSearch_;
    bool rejectInitiatePending_;
};

// The filters of the BMIC operations (controller sought upwards, a pending
// activation passes) and of the SCSI operations (sought downwards, any
// running activation refuses).
Common::shared_ptr<Core::Filter> bmicPassThroughFilter();
Common::shared_ptr<Core::Filter> scsiPassThroughFilter();

// The caller's object the argument holds as exactly a T*; null, with
// ATTR_VALUE_STATUS_ARGUMENT_INVALID published for the argument, when it
// holds anything else.
template <class T>
T* argumentPointer(const Core::DeviceOperation& operation, const char* name, Core::OperationReturn& result)
{
    const Core::AttributeValue value = operation.getArgument(constantText(name));
    T* pointer = value.holds<T*>() ? value.get<T*>() : nullptr;
    if (pointer == nullptr) {
        publishArgumentStatus(ATTR_VALUE_STATUS_ARGUMENT_INVALID, name, result);
    }
    return pointer;
}

// The result of a SCSI operation on a device without the SCSI transport.
Core::OperationReturn invalidScsiDeviceResult();

} // namespace Operations
