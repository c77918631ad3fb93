// Requests to open a file through the shell: recorded, never run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::shell {

struct Request {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string folder;
    int show = 0;
    uint32_t result = 0;
};

void Reset();
void Record(const Request& request);
std::vector<Request> Requests();

} // namespace sim::shell
