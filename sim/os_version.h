// Version facts of the operating system beyond the "os" section: the
// "os_version" section of the machine description.
//
//   "os_version": {"product_info": 7, "second_release": false, "missing_exports": ["GetProductInfo"]}
//
// "product_info" is the edition GetProductInfo answers (7 standard server,
// 8 datacenter server, 12 datacenter core, 13 standard core, 14 enterprise
// core, ...); "second_release" the answer of the second-release system
// metric; "missing_exports" the system library functions this machine does
// not offer (GetProductInfo, RtlGetNtVersionNumbers).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::os_version {

struct Facts {
    uint32_t productInfo = 7;
    bool secondRelease = false;
    std::vector<std::string> missingExports;
};

void Load(const nlohmann::json& description);
Facts Current();

} // namespace sim::os_version
