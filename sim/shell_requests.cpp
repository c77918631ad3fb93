/*
 * Keeps shell open requests in order of arrival; Reset empties the list and Requests returns a
 * copy.
 */
#include "sim/shell_requests.h"
#include "sim/section_state.h"

namespace sim::shell {

namespace {
SectionState<std::vector<Request>> g_state;
}

void Reset()
{
    g_state.Reset({});
}

void Record(const Request& request)
{
    g_state.With([&](std::vector<Request>& state) { state.push_back(request); });
}

std::vector<Request> Requests()
{
    return g_state.With([](const std::vector<Request>& state) { return state; });
}

} // namespace sim::shell
