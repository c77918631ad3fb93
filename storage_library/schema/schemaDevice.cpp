/*
 * Builds unique ids by joining fields and finds the id of the controller above a device. IdField
 * records whether a field is a number. joinIdFields asks every field whether it is ambiguous and,
 * if any one is, puts dots between all fields. The two parent-id functions differ only in the
 * search function they pass to idOfControllerAbove.
 */
#include "storage_library/schema/schemaDevice.h"

#include "storage_library/common/stringUtils.h"
#include "storage_library/operations/parentController.h"

#include <utility>

namespace Schema {

IdField::IdField(unsigned long long number) : text_(Common::toString(number)), number_(true) {}

IdField::IdField(std::string text) : text_(std::move(text)), number_(false) {}

IdField IdField::numberText(std::string digits)
{
    // An empty string never counts as a number field. "007" does count as one and, having three
    // digits, is ambiguous.
    bool allDigits = !digits.empty();
    for (char c : digits) {
        allDigits = allDigits && c >= '0' && c <= '9';
    }
    IdField field(std::move(digits));
    field.number_ = allDigits;
    return field;
}

bool IdField::ambiguous() const
{
    if (number_) {
        return text_.size() > 1;
    }
    return !text_.empty() && text_[0] >= '0' && text_[0] <= '9';
}

std::string joinIdFields(std::initializer_list<IdField> fields)
{
    bool separate = false;
    for (const IdField& field : fields) {
        separate = separate || field.ambiguous();
    }
    std::string joined;
    bool first = true;
    for (const IdField& field : fields) {
        // 1, 2, "A" join as "12A". 1, 12 join as "1.12": once any field is ambiguous, every gap
        // gets a dot.
        if (separate && !first) {
            joined += ".";
        }
        joined += field.text();
        first = false;
    }
    return joined;
}

namespace {

// The unique id of the controller that the walk up from the device's parent finds, or empty.
std::string idOfControllerAbove(const Core::Device& device, Core::DevicePtr (*findController)(Core::DevicePtr))
{
    if (!device.HasParent()) {
        return std::string();
    }
    // The search starts at the parent, so a device is never found as its own controller.
    Core::DevicePtr controller = findController(device.GetParent());
    return controller ? controller->GetUniqueId() : std::string();
}

} // namespace

std::string parentControllerId(const Core::Device& device)
{
    return idOfControllerAbove(device, Operations::findParentController);
}

std::string parentArrayControllerId(const Core::Device& device)
{
    return idOfControllerAbove(device, Operations::findParentArrayController);
}

} // namespace Schema
