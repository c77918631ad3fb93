// Placeholder operation classes of the registration table: each carries the
// name, kind, phase flags and (for associations) target type of its
// operation, answers ATTR_VALUE_STATUS_NOT_SUPPORTED when performed and is
// refused by its filter (ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED),
// so that no device lists it as available, until the operation's own class
// replaces it (operationPlaceholders.inc).
#pragma once

#include "storage_library/core/capability.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/core/deviceOperation.h"

#include <string>

namespace Operations {

class PlaceholderOperation : public Core::DeviceOperation {
public:
    PlaceholderOperation(const char* name, int kind, int phaseFlags);
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override { return name_; }
    int kindImpl() const override { return kind_; }

private:
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    const char* name_;
    int kind_;
};

// Refuses every device: the operation is not built yet.
class PlaceholderFilter : public Core::Filter {
private:
    Core::FilterReturn filterImpl(Core::DevicePtr device) override;
};

class PlaceholderAssociationOperation : public Core::DeviceAssociationOperation {
public:
    PlaceholderAssociationOperation(const char* name, const char* targetType);
    Core::OperationReturn visit(Core::Device& device) override;
    std::string nameImpl() const override { return name_; }

private:
    const char* name_;
};

template <bool Publishes>
class PlaceholderCapabilities {};
template <>
class PlaceholderCapabilities<true> : public Core::CapabilityPublisher {};

#define KIVO_PLACEHOLDER(Class, Name, Kind, Flags, Capabilities)                                                   \
    class Class : public PlaceholderOperation, public PlaceholderCapabilities<Capabilities> {                       \
    public:                                                                                                         \
        Class() : PlaceholderOperation(Name, Kind, Flags) {}                                                        \
    };
#define KIVO_PLACEHOLDER_ASSOCIATION(Class, Name, Target)                                                           \
    class Class : public PlaceholderAssociationOperation {                                                          \
    public:                                                                                                         \
        Class() : PlaceholderAssociationOperation(Name, Target) {}                                                  \
    };
#include "storage_library/operations/placeholders/operationPlaceholders.inc"
#undef KIVO_PLACEHOLDER
#undef KIVO_PLACEHOLDER_ASSOCIATION

} // namespace Operations
