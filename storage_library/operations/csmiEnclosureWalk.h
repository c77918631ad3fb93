// The storage enclosures behind a CSMI host bus adapter: the expander tree
// the adapter's device addresses describe (each names its own port and SAS
// address and those of the device it is attached to), walked from the
// adapter's ports downwards. Every expander node whose SEP answers INQUIRY
// becomes an enclosure under the adapter that carries that SEP and the
// addresses of the drives at its node. A SEP that does not answer, and any
// device the adapter's walk found that did not answer, is listed under the
// adapter as a device that could not be read.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/core/deviceSubscriber.h"
#include "storage_library/core/operationReturn.h"
#include "storage_library/schema/hostBusAdapter.h"

#include <string>

namespace Operations {

// Node key (two hexadecimal digits of a port number, then a SAS address) ->
// address texts or node keys, in the map's order.
typedef Common::map<std::string, Common::list<std::string>> CSMINodeMap;

// The adapter's enclosures, published under it through the publisher; always
// ATTR_VALUE_STATUS_SUCCESS.
Core::OperationReturn discoverCSMIEnclosures(Core::DevicePublisher& publisher, Schema::HostBusAdapter& adapter);

// One node of the walk at its depth below the adapter port (1 for an
// expander at the port), then the nodes below it.
void walkCSMINode(Core::DevicePublisher& publisher, Schema::HostBusAdapter& adapter, const std::string& node,
                  CSMINodeMap& devicesAtNode, CSMINodeMap& childNodes, unsigned int depth);

} // namespace Operations
