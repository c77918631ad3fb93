// The simulated machine: a JSON description that the layer answers from.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace sim {

// Environment variable naming the machine description file to load.
inline constexpr const char* kMachineVariable = "VELA_SIM_MACHINE";

class Machine {
public:
    // The machine in use: the file named by VELA_SIM_MACHINE, else the
    // built-in default. Loaded on first use.
    static Machine& Current();

    // Replaces the machine in use (tests).
    static void Use(nlohmann::json description);
    static void UseFile(const std::string& path);
    static void UseDefault();

    static nlohmann::json DefaultDescription();

    // The whole description; sections are read by the parts that answer them.
    const nlohmann::json& Description() const { return description_; }
    nlohmann::json& Description() { return description_; }
    std::string Name() const;

    // Guards the machine's state against concurrent device access.
    std::recursive_mutex& Mutex() { return mutex_; }

    explicit Machine(nlohmann::json description);

private:
    nlohmann::json description_;
    std::recursive_mutex mutex_;
};

// A machine description that cannot be read or is not valid.
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sim
