// The library-wide list of controller names that discovery is told to take
// (allow-list) or to leave (deny-list), next to the mask type that says which.
#pragma once

#include "storage_library/common/list.h"

#include <string>

namespace Operations {

class AllowedControllerList {
public:
    explicit AllowedControllerList(bool duplicatesAllowed);

    // Appends the name; without duplicates allowed a listed name is not added again.
    void add(const std::string& name);
    void clear();
    // Exact, case-sensitive match.
    bool contains(const std::string& name) const;

private:
    Common::list<std::string> names_;
    bool duplicatesAllowed_;
};

// The one list of the library (empty, no duplicates) and the mask type text
// (ATTR_VALUE_MASK_TYPE_DISABLED at load, so every controller is allowed).
AllowedControllerList& allowedControllers();
std::string& allowedControllerMaskType();

} // namespace Operations
