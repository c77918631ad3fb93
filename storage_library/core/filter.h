// Availability filters of operations and their verdicts.
#pragma once

#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/attributeSource.h"

#include <string>

namespace Core {

class Device;

// Available, or refused with ATTR_NAME_UNAVAILABLE_REASON and an optional
// ATTR_NAME_UNAVAILABLE_REASON_COMMENT.
class FilterReturn : public AttributePublisher, public AttributeSource {
public:
    FilterReturn() : available_(true) {}
    FilterReturn(const FilterReturn& other) = default;
    FilterReturn& operator=(const FilterReturn& other) = default;
    FilterReturn(FilterReturn&& other) = default;
    FilterReturn& operator=(FilterReturn&& other) = default;
    ~FilterReturn() override = default;

    void setUnavailable(const std::string& reason);
    void setUnavailableComment(const std::string& comment);
    bool isAvailable() const { return available_; }

private:
    bool available_;
};

class Filter {
public:
    virtual ~Filter() = default;
    FilterReturn filter(Common::shared_ptr<Device> device);

private:
    virtual FilterReturn filterImpl(Common::shared_ptr<Device> device) = 0;
};

// Accepts every device.
class NullFilter : public Filter {
private:
    FilterReturn filterImpl(Common::shared_ptr<Device> device) override;
};

// Runs component filters in turn on the same device; each verdict replaces
// the combined one and the first refusal ends the run.
class CompositeFilter : public Filter {
public:
    void add(Common::shared_ptr<Filter> component) { components_.push_back(component); }

private:
    FilterReturn filterImpl(Common::shared_ptr<Device> device) override;
    Common::list<Common::shared_ptr<Filter>> components_;
};

} // namespace Core
