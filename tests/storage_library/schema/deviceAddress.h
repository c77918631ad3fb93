// Transport address texts for schema tests: only the fields that identify a
// device (instance id, own id) and its device index, plus a free description.
#pragma once

#include "storage_library/sysmod/transportAddress.h"

#include <string>

inline std::string deviceAddress(const std::string& instance, const std::string& index, const std::string& own,
                                 const std::string& description = "")
{
    Core::SysMod::TransportAddress fields;
    fields[Core::SysMod::TA_INSTANCE_ID] = instance;
    fields[Core::SysMod::TA_DEVICE_INDEX] = index;
    fields[Core::SysMod::TA_OWN_ID] = own;
    fields[Core::SysMod::TA_DESCRIPTION] = description;
    return Core::SysMod::FormatTransportAddress(fields);
}
