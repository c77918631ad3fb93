/*
 * A controller port identified by its port number. The constructor ignores the address and sets
 * only the type attribute, Equals compares port numbers, and the unique id joins the array
 * controller's id above with the number.
 */
#include "storage_library/schema/port.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

Port::Port(const std::string& /*address*/, uint16_t portNumber) : portNumber_(portNumber)
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PORT));
}

Port::Port(const Port& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Port>(other),
      BMICForwardDevice(),
      DeviceOperationRegistry<Port>(),
      portNumber_(other.portNumber_)
{
}

Port::~Port() = default;

bool Port::Equals(const Core::Device& other) const
{
    const Port* same = asSameClass<Port>(other);
    return same != nullptr && same->portNumber_ == portNumber_;
}

std::string Port::GetUniqueIdImpl() const
{
    if (!HasParent()) {
        // A port with no parent gets the fixed id "xxx". A port with a parent but no array
        // controller above gets an id starting with ",Port:".
        return "xxx";
    }
    return parentArrayControllerId(*this) + ",Port:" + Common::toString(static_cast<unsigned int>(portNumber_));
}

Core::OperationReturn Port::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorPort>(visitor, *this);
}

} // namespace Schema
