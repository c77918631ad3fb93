// Helpers shared by the builder tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_common/hal/command/cdbInterface.h"

namespace cdbtest {

constexpr const char* ACCEPTED = "<accepted>";

// The detail of the InvalidCDBParametersException the call raises, or ACCEPTED.
template <typename Call>
std::string RefusalDetail(Call call)
{
    try {
        call();
    } catch (const hal::CDBInterface::InvalidCDBParametersException& e) {
        return e.GetDetail();
    }
    return ACCEPTED;
}

// The CDB a builder holds, as bytes; empty while it holds none.
inline std::vector<uint8_t> CdbOf(const hal::CDBInterface& builder)
{
    const unsigned char* cdb = builder.GetCdb();
    if (cdb == nullptr) {
        return {};
    }
    return std::vector<uint8_t>(cdb, cdb + builder.GetCdbLength());
}

} // namespace cdbtest
