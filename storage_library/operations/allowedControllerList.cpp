/*
 * Holds controller names in insertion order, using a linear search for lookups. It also provides
 * two function-local statics: the library's single list and its mask-type text, which callers
 * change through the returned references.
 */
#include "storage_library/operations/allowedControllerList.h"
#include "storage_library/core/attributeNames.h"

namespace Operations {

AllowedControllerList::AllowedControllerList(bool duplicatesAllowed) : duplicatesAllowed_(duplicatesAllowed) {}

void AllowedControllerList::add(const std::string& name)
{
    // With duplicates disallowed, each add first scans the whole list.
    if (!duplicatesAllowed_ && contains(name)) return;
    names_.push_back(name);
}

void AllowedControllerList::clear()
{
    names_.clear();
}

bool AllowedControllerList::contains(const std::string& name) const
{
    for (auto it = names_.begin(); it != names_.end(); ++it) {
        if (*it == name) return true;
    }
    return false;
}

AllowedControllerList& allowedControllers()
{
    // Built on first call; it does not allow duplicates.
    static AllowedControllerList list(false);
    return list;
}

std::string& allowedControllerMaskType()
{
    static std::string maskType = ATTR_VALUE_MASK_TYPE_DISABLED;
    return maskType;
}

} // namespace Operations
