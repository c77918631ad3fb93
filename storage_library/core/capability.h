// Capability trees: which arguments an operation accepts on a device and
// which values each may take.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/shared_ptr.h"
#include "storage_library/core/attributeSource.h"

#include <string>

namespace Core {

class Capability;

class CapabilitySubscriber {
public:
    virtual ~CapabilitySubscriber() = default;
    virtual void addCapability(Common::shared_ptr<Capability> child) = 0;
    virtual void removeCapability(Common::shared_ptr<Capability> child) = 0;
};

// Marker of the operations that describe their arguments.
class CapabilityPublisher {
public:
    virtual ~CapabilityPublisher() = default;
};

class Capability : public AttributePublisher, public AttributeSource, public CapabilitySubscriber {
public:
    typedef Common::list<Common::shared_ptr<Capability>> CapabilityList;
    typedef CapabilityList::iterator CapabilityIterator;

    // The root: kind ATTR_NAME_CAPABILITY, no attributes, no children.
    Capability();
    ~Capability() override;

    std::string getKind() const { return kind_; }

    // An instance added to a class is renamed to the class's argument and
    // replaces instances of the same value; anything else is appended.
    void addCapability(Common::shared_ptr<Capability> child) override;
    void removeCapability(Common::shared_ptr<Capability> child) override;
    // Appends the child as it is: no renaming, no replacing of equal
    // children; one child may hang under several parents.
    void addChild(Common::shared_ptr<Capability> child);

    CapabilityIterator instancesBegin() { return children_.begin(); }
    CapabilityIterator instancesEnd() { return children_.end(); }

protected:
    explicit Capability(const std::string& kind);

private:
    const std::string kind_;
    CapabilityList children_;
};

} // namespace Core

// One argument of an operation.
class CapabilityClass : public Core::Capability {
public:
    CapabilityClass(const Core::AttributeValue& attributeName, const Core::AttributeValue& instanceType,
                    const Core::AttributeValue& cardinality, const Core::AttributeValue& action,
                    const Core::AttributeValue& instanceRange);
};

// One allowed or proposed value of an argument, marked when it is the
// default or the device's current value. The marks have types of their own,
// so that they cannot be given in the wrong order:
//   CapabilityInstance(value, CapabilityInstance::Default(true), CapabilityInstance::Current(false))
class CapabilityInstance : public Core::Capability {
public:
    struct Default {
        constexpr explicit Default(bool set) : value(set) {}
        bool value;
    };
    struct Current {
        constexpr explicit Current(bool set) : value(set) {}
        bool value;
    };

    // Neither default nor current.
    explicit CapabilityInstance(const Core::AttributeValue& value);
    CapabilityInstance(const Core::AttributeValue& value, Default isDefault, Current isCurrent);
};
