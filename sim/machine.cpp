#include "sim/machine.h"
#include "sim/setup_sections.h"

#include <cstdlib>
#include <fstream>
#include <memory>

extern const char* const kVelaDefaultMachineJson;

namespace sim {

namespace {
std::mutex g_machineMutex;
std::unique_ptr<Machine> g_machine;

nlohmann::json ReadFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw MachineError("cannot open machine description '" + path + "'");
    }
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& error) {
        throw MachineError("machine description '" + path + "' is not valid JSON: " + error.what());
    }
}
} // namespace

Machine::Machine(nlohmann::json description) : description_(std::move(description))
{
    if (!description_.is_object()) {
        throw MachineError("a machine description must be a JSON object");
    }
    LoadSetupSections(description_);
}

std::string Machine::Name() const
{
    return description_.value("name", std::string("unnamed"));
}

nlohmann::json Machine::DefaultDescription()
{
    return nlohmann::json::parse(kVelaDefaultMachineJson);
}

Machine& Machine::Current()
{
    std::lock_guard<std::mutex> guard(g_machineMutex);
    if (!g_machine) {
        const char* path = std::getenv(kMachineVariable);
        if (path != nullptr && *path != '\0') {
            g_machine = std::make_unique<Machine>(ReadFile(path));
        } else {
            g_machine = std::make_unique<Machine>(DefaultDescription());
        }
    }
    return *g_machine;
}

void Machine::Use(nlohmann::json description)
{
    auto machine = std::make_unique<Machine>(std::move(description));
    std::lock_guard<std::mutex> guard(g_machineMutex);
    g_machine = std::move(machine);
}

void Machine::UseFile(const std::string& path)
{
    Use(ReadFile(path));
}

void Machine::UseDefault()
{
    Use(DefaultDescription());
}

} // namespace sim
