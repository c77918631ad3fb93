// The frame every sender shares: parse the address, open its node for reading
// and writing, run the worker, close the node.
#pragma once

#include <memory>
#include <string>

#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

template <typename Worker>
bool withDeviceNode(const std::string& address, Worker worker)
{
    // Held here: a worker that sends to another address meanwhile leaves
    // these fields as they are.
    const std::shared_ptr<const TransportAddress> fields = ParsedTransportAddress(address);
    DeviceNode node(*fields, false);
    return worker(*fields, node);
}

} // namespace SysMod
} // namespace Core
