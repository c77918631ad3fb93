// The marketing name of an array controller: the table text of its
// controller name, else a text composed from the vendor, family and product
// ids it reports, else "Vela Array".
#pragma once

#include "storage_library/common/map.h"
#include "storage_library/core/attributeSource.h"

#include <string>

std::string GetControllerMarketingName(const Core::AttributeSource& controller);

// The table (empty until the first GetControllerMarketingName).
const Common::map<std::string, std::string>& ControllerMarketingNameMap();
