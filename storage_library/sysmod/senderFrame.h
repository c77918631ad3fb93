// The frame every sender shares: parse the address, open its node for reading
// and writing, run the worker, close the node.
#pragma once

#include <string>

#include "storage_library/sysmod/transportAddress.h"

namespace Core {
namespace SysMod {

template <typename Worker>
bool withDeviceNode(const std::string& address, Worker worker)
{
    TransportAddress fields;
    ParseTransportAddress(address, fields);
    DeviceNode node(fields, false);
    return worker(fields, node);
}

} // namespace SysMod
} // namespace Core
