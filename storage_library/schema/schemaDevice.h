// What every device class of the tree shares beyond Core::DeviceComposite:
// the double dispatch of Accept, the class test of Equals, and the joining
// of numbers and texts into a unique id.
#pragma once

#include "storage_library/core/attributeNames.h"
#include "storage_library/core/device.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/core/visitorDevice.h"

#include <initializer_list>
#include <string>

namespace Schema {

// Hands the device to the visitor's visit for its class; a visitor written
// for another class gets only ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE.
template <class Visitor, class DeviceClass>
Core::OperationReturn acceptAs(Core::VisitorDevice& visitor, DeviceClass& device)
{
    Visitor* typed = dynamic_cast<Visitor*>(&visitor);
    if (typed == nullptr) {
        return Core::OperationReturn(ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    }
    return typed->visit(device);
}

// The other device as this class, or null when it is of another class.
template <class DeviceClass>
const DeviceClass* asSameClass(const Core::Device& other)
{
    return dynamic_cast<const DeviceClass*>(&other);
}

// One field of a joined unique id: a number or a text.
class IdField {
public:
    IdField(unsigned long long number);
    IdField(unsigned long number) : IdField(static_cast<unsigned long long>(number)) {}
    IdField(unsigned int number) : IdField(static_cast<unsigned long long>(number)) {}
    IdField(unsigned short number) : IdField(static_cast<unsigned long long>(number)) {}
    IdField(std::string text);
    IdField(const char* text) : IdField(std::string(text)) {}
    // A number kept as its decimal text (an attribute): a number field when
    // it is all digits, else a text field.
    static IdField numberText(std::string digits);

    // A number of more than one digit or a text that begins with a digit:
    // joined without separators, such a field could run into its neighbour.
    bool ambiguous() const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    bool number_;
};

// The fields one after another when none is ambiguous (the short form that
// single-digit places have always had), else separated by ".", so that
// bus 1 box 12 and bus 11 box 2 never share an id.
std::string joinIdFields(std::initializer_list<IdField> fields);

// The unique id of the nearest controller (array controller, else host bus
// adapter, else failed array controller) at or above the device's parent;
// empty for a device without one.
std::string parentControllerId(const Core::Device& device);
// The unique id of the nearest array controller (else failed array
// controller) at or above the device's parent; empty for a device without one.
std::string parentArrayControllerId(const Core::Device& device);

} // namespace Schema
