/*
 * Builds capability trees: a Capability has a kind fixed when it is made and a list of shared
 * children, and addCapability is the one adding path that reshapes what it adds. An instance added
 * to a class is renamed to the class's argument name and displaces earlier instances of the same
 * value; addChild, and every other pairing, just appends. CapabilityClass and CapabilityInstance
 * only set the attributes that describe an argument and one of its values.
 */
#include "storage_library/core/capability.h"

namespace Core {

Capability::Capability() : kind_(ATTR_NAME_CAPABILITY) {}

Capability::Capability(const std::string& kind) : kind_(kind) {}

Capability::~Capability() = default;

void Capability::addCapability(Common::shared_ptr<Capability> child)
{
    // A null child is ignored; addChild, by contrast, appends whatever it is given.
    if (!child) {
        return;
    }
    // Example: a class whose ATTR_NAME_ATTRIBUTE_NAME is "size" gets an instance holding "10": the
    // instance gains size = 10, loses its instance attribute, and any child already having size =
    // 10 is dropped before the new one is appended.
    if (kind_ == ATTR_NAME_CAPABILITY_CLASS && child->getKind() == ATTR_NAME_CAPABILITY_INSTANCE) {
        const std::string name = getAttributeString(ATTR_NAME_ATTRIBUTE_NAME);
        const std::string value = child->getAttributeString(ATTR_NAME_CAPABILITY_INSTANCE);
        child->setAttribute(AttributePair(name, value));
        child->removeAttribute(ATTR_NAME_CAPABILITY_INSTANCE);
        // erase returns the next position, so the loop advances only when nothing was erased.
        for (CapabilityIterator it = children_.begin(); it != children_.end();) {
            if ((*it)->getAttributeString(name) == value) {
                it = children_.erase(it);
            } else {
                ++it;
            }
        }
    }
    children_.push_back(child);
}

void Capability::addChild(Common::shared_ptr<Capability> child)
{
    children_.push_back(child);
}

void Capability::removeCapability(Common::shared_ptr<Capability> child)
{
    for (CapabilityIterator it = children_.begin(); it != children_.end(); ++it) {
        // Matched by pointer, not by attributes, and only the first match is removed.
        if (it->get() == child.get()) {
            children_.erase(it);
            return;
        }
    }
}

} // namespace Core

CapabilityClass::CapabilityClass(const Core::AttributeValue& attributeName, const Core::AttributeValue& instanceType,
                                 const Core::AttributeValue& cardinality, const Core::AttributeValue& action,
                                 const Core::AttributeValue& instanceRange)
    : Core::Capability(ATTR_NAME_CAPABILITY_CLASS)
{
    setAttribute(Core::AttributePair(ATTR_NAME_ATTRIBUTE_NAME, attributeName));
    setAttribute(Core::AttributePair(ATTR_NAME_INSTANCE_TYPE, instanceType));
    setAttribute(Core::AttributePair(ATTR_NAME_CARDINALITY, cardinality));
    setAttribute(Core::AttributePair(ATTR_NAME_ACTION, action));
    setAttribute(Core::AttributePair(ATTR_NAME_INSTANCE_RANGE, instanceRange));
}

CapabilityInstance::CapabilityInstance(const Core::AttributeValue& value)
    : CapabilityInstance(value, Default(false), Current(false))
{
}

CapabilityInstance::CapabilityInstance(const Core::AttributeValue& value, Default isDefault, Current isCurrent)
    : Core::Capability(ATTR_NAME_CAPABILITY_INSTANCE)
{
    // The value sits under the instance's own kind name until a class's addCapability renames it.
    setAttribute(Core::AttributePair(ATTR_NAME_CAPABILITY_INSTANCE, value));
    // A mark is set only when true, so an unmarked instance has neither attribute.
    if (isCurrent.value) {
        setAttribute(Core::AttributePair(ATTR_NAME_CURRENT_VALUE, ATTR_VALUE_CURRENT_VALUE_TRUE));
    }
    if (isDefault.value) {
        setAttribute(Core::AttributePair(ATTR_NAME_DEFAULT_VALUE, ATTR_VALUE_DEFAULT_VALUE_TRUE));
    }
}
