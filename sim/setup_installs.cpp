/*
 * Records what the setup install calls did as one shared state of ROOT devices and applied INF
 * sections. Reset clears both lists together; otherwise entries are only appended or updated in
 * place. Devices are matched by instance id without regard to case, and Devices and Sections
 * return copies.
 */
#include "sim/setup_installs.h"
#include "sim/section_state.h"

#include <strings.h>

namespace sim::setup_installs {

namespace {

struct State {
    std::vector<RootDevice> devices;
    std::vector<SectionInstall> sections;
};

SectionState<State> g_state;

bool SameId(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

void Reset()
{
    g_state.Reset({});
}

bool DeviceExists(const std::string& instanceId)
{
    return g_state.With([&](const State& state) {
        for (const RootDevice& device : state.devices) {
            if (SameId(device.instanceId, instanceId)) return true;
        }
        return false;
    });
}

void AddDevice(const RootDevice& device)
{
    // Appends without a duplicate check; DeviceExists is the way to tell whether the id is already
    // taken.
    g_state.With([&](State& state) { state.devices.push_back(device); });
}

void UpdateDevice(const RootDevice& device)
{
    g_state.With([&](State& state) {
        for (RootDevice& known : state.devices) {
            // Every entry with a matching id is overwritten, and an unknown id changes nothing.
            if (SameId(known.instanceId, device.instanceId)) known = device;
        }
    });
}

std::vector<RootDevice> Devices()
{
    return g_state.With([](const State& state) { return state.devices; });
}

void RecordSection(const SectionInstall& install)
{
    g_state.With([&](State& state) { state.sections.push_back(install); });
}

std::vector<SectionInstall> Sections()
{
    return g_state.With([](const State& state) { return state.sections; });
}

} // namespace sim::setup_installs
