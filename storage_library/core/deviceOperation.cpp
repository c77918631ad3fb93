/*
 * Holds an operation's phase flags, its name, an argument list and a re-enumeration context. visit
 * hands the operation to the device's Accept for double dispatch. The name text and its attribute
 * value are built together once from nameImpl and published through an atomic pointer, which the
 * destructor frees.
 */
#include "storage_library/core/deviceOperation.h"

#include "storage_library/core/capability.h"
#include "storage_library/core/device.h"
#include "storage_library/core/filter.h"

namespace Core {

DeviceOperation::DeviceOperation(int phaseFlags) : phaseFlags_(phaseFlags) {}

DeviceOperation::~DeviceOperation()
{
    delete name_.load(std::memory_order_acquire);
}

const std::string& DeviceOperation::getName() const
{
    return name().text;
}

const AttributeValue& DeviceOperation::getNameValue() const
{
    return name().value;
}

const DeviceOperation::Name& DeviceOperation::name() const
{
    const Name* known = name_.load(std::memory_order_acquire);
    if (known == nullptr) {
        // Threads asking at once each build it; the first stored is kept.
        const Name* built = new Name(nameImpl());
        // The exchange keeps whichever Name reached the slot first. On a loss, known now holds
        // that winner and the local build is freed, so every caller gets the same object.
        if (name_.compare_exchange_strong(known, built, std::memory_order_acq_rel)) {
            known = built;
        } else {
            delete built;
        }
    }
    return *known;
}

OperationReturn DeviceOperation::visit(Device& device)
{
    return device.Accept(*this);
}

Common::shared_ptr<Capability> DeviceOperation::capabilityImpl(DevicePtr)
{
    return Common::shared_ptr<Capability>(new Capability());
}

Common::shared_ptr<Filter> DeviceOperation::pFilterImpl() const
{
    // A null filter keeps no state, so one serves every operation.
    static const Common::shared_ptr<Filter> acceptsAll(new NullFilter());
    return acceptsAll;
}

void DeviceOperation::addArgument(const Argument& argument)
{
    // Only an entry that matches in action, name and value is replaced. The same name with a
    // different value stays, so the list can hold several entries of one name, and getArgument
    // answers the earliest of them.
    for (ArgumentIterator it = arguments_.begin(); it != arguments_.end(); ++it) {
        if (it->first == argument.first && it->second.first == argument.second.first &&
            it->second.second.holder().equals(argument.second.second.holder())) {
            arguments_.erase(it);
            break;
        }
    }
    // The new argument always goes to the end, so a replaced entry moves behind all the others.
    arguments_.push_back(argument);
}

void DeviceOperation::addArgument(const std::string& name, const AttributeValue& value)
{
    addArgument(Argument(ACTION_SET, AttributePair(name, value)));
}

void DeviceOperation::clearArguments()
{
    arguments_.clear();
}

AttributeValue DeviceOperation::getArgument(const std::string& name) const
{
    for (ArgumentList::const_iterator it = arguments_.begin(); it != arguments_.end(); ++it) {
        if (it->second.first == name) {
            return it->second.second;
        }
    }
    return AttributeValue();
}

std::string DeviceOperation::getArgumentString(const std::string& name) const
{
    return getArgument(name).toString();
}

bool DeviceOperation::hasArgument(const std::string& name) const
{
    for (ArgumentList::const_iterator it = arguments_.begin(); it != arguments_.end(); ++it) {
        if (it->second.first == name) {
            return true;
        }
    }
    return false;
}

bool DeviceOperation::argumentEquals(const std::string& name, const std::string& text) const
{
    // hasArgument is checked first so that a missing argument never matches, whatever text the
    // default value getArgument returns would give.
    return hasArgument(name) && getArgumentString(name) == text;
}

void DeviceOperation::setContext(Common::shared_ptr<ReenumerateContext> context)
{
    context_ = context;
}

Common::shared_ptr<ReenumerateContext> DeviceOperation::getContext() const
{
    if (!context_) {
        return defaultReenumerateContext();
    }
    return context_;
}

} // namespace Core
