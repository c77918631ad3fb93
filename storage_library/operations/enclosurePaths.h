// How an enclosure behind an array controller is reached, from the
// sense-bus-parameters reply of its box: the port it hangs off, an overall
// multi-domain status, and on controllers with dual domain enabled one
// entry per present path (port, box, health, whether it is the active one).
#pragma once

#include "storage_library/core/attributeValue.h"
#include "storage_library/core/device.h"
#include "storage_library/schema/arrayController.h"

#include <string>

namespace Operations {

// ATTR_VALUE_MULTI_DOMAIN_STATUS_* for the reply, or empty when it reports
// neither present nor failed paths.
std::string EnclosureMultiDomainStatus(Schema::ReplyBytes reply);

// The enclosure's port: the long connector name of the active path when
// the controller supports long names and the active path has a place in the
// table, else (or when that name is empty) the 2-character connector name.
// Trimmed; empty when the reply names none.
std::string EnclosurePort(const Core::Device& controller, Schema::ReplyBytes reply);

// The path entries (maps of ATTR_NAME_PORT, ATTR_NAME_BOX,
// ATTR_NAME_MULTI_DOMAIN_STATUS and ATTR_NAME_IS_PATH_ACTIVE), the active
// paths first, each group in path order.
Core::AttributeValue::List EnclosureMultiDomainPaths(const Core::Device& controller, Schema::ReplyBytes reply);

// Sets ATTR_NAME_MULTI_DOMAIN_STATUS and ATTR_NAME_PORT where they have a value.
void PublishEnclosurePortAndStatus(Core::Device& enclosure, const Core::Device& controller,
                                   Schema::ReplyBytes reply);
// Sets ATTR_NAME_MULTI_DOMAIN_PATHS when the controller has dual domain
// enabled and a path is present.
void PublishEnclosureMultiDomainPaths(Core::Device& enclosure, const Core::Device& controller,
                                      Schema::ReplyBytes reply);

} // namespace Operations
