// Machine descriptions from outside: loading either builds a machine or
// fails with sim::MachineError; nothing else escapes and nothing crashes.
#include "sim/machine.h"

#include <nlohmann/json.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const nlohmann::json description = nlohmann::json::parse(data, data + size, nullptr, false);
    if (description.is_discarded() || !description.is_object() || description.contains("base")) {
        return 0; // files named by "base" are not the fuzzer's business
    }
    try {
        sim::Machine machine(description);
        (void)machine.Save();
    } catch (const sim::MachineError&) {
    }
    return 0;
}
