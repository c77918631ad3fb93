// Operations: what the library does to a device, applied by double dispatch.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/pair.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/attributeSource.h"
#include "storage_library/core/capability.h"
#include "storage_library/core/deviceSubscriber.h"
#include "storage_library/core/filter.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/core/reenumerateContext.h"
#include "storage_library/core/visitorDevice.h"

#include <atomic>
#include <utility>
#include <string>

namespace Core {

class DeviceOperation : public VisitorDevice, public AttributePublisher, public DevicePublisher {
public:
    // Kinds, as kindImpl answers them.
    enum Kind { KIND_READ = 0, KIND_WRITE = 1, KIND_DISCOVER = 2, KIND_ASSOCIATION = 3 };
    // Phase-flag bits: either top-down bit runs an operation in the top-down
    // pass, then the association and the bottom-up pass.
    enum PhaseFlag {
        PHASE_TOP_DOWN = 0x1,
        PHASE_TOP_DOWN_ALSO = 0x2,
        PHASE_ASSOCIATION = 0x4,
        PHASE_BOTTOM_UP = 0x8
    };
    // Clients tag their arguments with ACTION_SET.
    enum EnAction { ACTION_SET = 8 };

    typedef Common::pair<EnAction, AttributePair> Argument;
    typedef Common::list<Argument> ArgumentList;
    typedef ArgumentList::iterator ArgumentIterator;

    explicit DeviceOperation(int phaseFlags);
    ~DeviceOperation() override;
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    // The device's Accept with this operation as visitor.
    OperationReturn visit(Device& device) override;
    // The arguments the operation accepts on the device; empty by default.
    virtual Common::shared_ptr<Capability> capabilityImpl(DevicePtr device);
    virtual std::string nameImpl() const = 0;
    virtual int kindImpl() const = 0;

    // nameImpl's answer, asked once: an operation keeps its name.
    const std::string& getName() const;
    // The same name as an attribute value, made once with it.
    const AttributeValue& getNameValue() const;
    int getKind() const { return kindImpl(); }
    int getPhaseFlags() const { return phaseFlags_; }
    // The operation's filter (a NullFilter unless the class has its own).
    Common::shared_ptr<Filter> getFilter() const { return pFilterImpl(); }

    // Erases the first entry with the same action, name and an equal value,
    // then appends.
    void addArgument(const Argument& argument);
    void addArgument(const std::string& name, const AttributeValue& value);
    void clearArguments();
    ArgumentIterator argumentsBegin() { return arguments_.begin(); }
    ArgumentIterator argumentsEnd() { return arguments_.end(); }
    // The first entry of the name; the empty text when there is none.
    AttributeValue getArgument(const std::string& name) const;
    std::string getArgumentString(const std::string& name) const;
    bool hasArgument(const std::string& name) const;
    bool argumentEquals(const std::string& name, const std::string& text) const;

    void setContext(Common::shared_ptr<ReenumerateContext> context);
    // The held context; the default one while none was given.
    Common::shared_ptr<ReenumerateContext> getContext() const;

private:
    virtual Common::shared_ptr<Filter> pFilterImpl() const;

    struct Name {
        explicit Name(std::string name) : text(std::move(name)), value(text) {}
        const std::string text;
        const AttributeValue value;
    };
    const Name& name() const;

    const int phaseFlags_;
    mutable std::atomic<const Name*> name_{nullptr};
    ArgumentList arguments_;
    Common::shared_ptr<ReenumerateContext> context_;
};

// The context every operation holds while no run uses it (phase 1, no
// arguments).
// Made on first use.
const Common::shared_ptr<ReenumerateContext>& defaultReenumerateContext();

} // namespace Core
