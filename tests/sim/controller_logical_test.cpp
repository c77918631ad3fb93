// Logical drives of the simulated controller: their status code and
// fault-tolerance override load strictly and survive saving.
#include "storageRequests.h"

#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using ControllerLogical = MachineTest;

nlohmann::json withLogicalDrive(nlohmann::json fields)
{
    fields["id"] = "ctrl0.ld0";
    return {{"base", "default"},
            {"storage", {{"adapters", {{{"id", "ctrl0"}, {"logical_drives", {fields}}}}}}}};
}

TEST_F(ControllerLogical, StatusAndFaultToleranceLoadAndSave)
{
    sim::Machine::Use(withLogicalDrive({{"status", 6}, {"fault_tolerance", 21}}));
    const nlohmann::json saved = sim::Machine::Current().Save();
    const nlohmann::json& drives = saved["storage"]["adapters"][0]["logical_drives"];
    EXPECT_EQ(drives[0]["status"], 6);
    EXPECT_EQ(drives[0]["fault_tolerance"], 21);
    // Defaults are not written out.
    EXPECT_FALSE(drives[1].contains("status"));
    EXPECT_FALSE(drives[1].contains("fault_tolerance"));
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);

    struct Case {
        nlohmann::json fields;
        const char* error;
    };
    const Case cases[] = {
        {{{"status", 256}}, "status: expected a whole number from 0 to 255"},
        {{{"fault_tolerance", -1}}, "fault_tolerance: expected a whole number from 0 to 255"},
    };
    for (const Case& c : cases) {
        try {
            sim::Machine machine(withLogicalDrive(c.fields));
            ADD_FAILURE() << "loaded " << c.fields.dump();
        } catch (const sim::MachineError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace simtest
