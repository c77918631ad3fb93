// Logical drives of the simulated controller: their status code,
// fault-tolerance override, spares, failed drives and original
// configuration, and the drives kept out of RAID, load strictly and survive
// saving.
#include "storageRequests.h"

#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using ControllerLogical = MachineTest;

// Lays the given fields over the built-in default machine as the first logical drive of ctrl0. The
// id is set after the fields are copied, so any id in them is overwritten. Overlays merge by id,
// so the base's other logical drives stay, which is why drives[1] below is a drive left at its
// defaults.
nlohmann::json withLogicalDrive(nlohmann::json fields)
{
    fields["id"] = "ctrl0.ld0";
    return {{"base", "default"},
            {"storage", {{"adapters", {{{"id", "ctrl0"}, {"logical_drives", nlohmann::json::array({fields})}}}}}}};
}

TEST_F(ControllerLogical, StatusAndFaultToleranceLoadAndSave)
{
    // Status 6 and fault tolerance 21 are in-range byte values, and saving must give them back
    // unchanged.
    sim::Machine::Use(withLogicalDrive({{"status", 6}, {"fault_tolerance", 21}}));
    const nlohmann::json saved = sim::Machine::Current().Save();
    const nlohmann::json& drives = saved["storage"]["adapters"][0]["logical_drives"];
    EXPECT_EQ(drives[0]["status"], 6);
    EXPECT_EQ(drives[0]["fault_tolerance"], 21);
    // Defaults are not written out.
    EXPECT_FALSE(drives[1].contains("status"));
    EXPECT_FALSE(drives[1].contains("fault_tolerance"));
    // Reloading the saved JSON and saving again must give identical JSON, so a round trip neither
    // loses nor adds a key.
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);

    struct Case {
        nlohmann::json fields;
        const char* error;
    };
    // Both fields take one byte: 256 is one above the top of the range and -1 one below the
    // bottom. The message is matched with find, so the path in front of it may vary.
    const Case cases[] = {
        {{{"status", 256}}, "status: expected a whole number from 0 to 255"},
        {{{"fault_tolerance", -1}}, "fault_tolerance: expected a whole number from 0 to 255"},
    };
    for (const Case& c : cases) {
        try {
            // Building a Machine directly throws MachineError for a bad description; reaching the
            // next line means the description loaded, and the case fails.
            sim::Machine machine(withLogicalDrive(c.fields));
            ADD_FAILURE() << "loaded " << c.fields.dump();
        } catch (const sim::MachineError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

TEST_F(ControllerLogical, SparesOriginalConfigurationAndNonRaidDrivesLoadAndSave)
{
    // ctrl0.d1 is both a member and failed, and ctrl0.d4 is both a spare and an active spare, so
    // one drive may sit in more than one list.
    nlohmann::json overlay = withLogicalDrive({{"members", {"ctrl0.d0", "ctrl0.d1"}},
                                               {"spares", {"ctrl0.d4"}},
                                               {"active_spares", {"ctrl0.d4"}},
                                               {"failed", {"ctrl0.d1"}},
                                               {"original_members", nlohmann::json::array()},
                                               {"roaming_spares", true},
                                               {"io_bypass", true}});
    // Adds ctrl0.d9 to the controller's drives. Because merging is by id, the base's drives stay,
    // and non_raid keeps the new drive out of RAID.
    overlay["storage"]["adapters"][0]["drives"] = {{{"id", "ctrl0.d9"}, {"model", "TOVRIN600SAS"}, {"non_raid", true}}};
    sim::Machine::Use(overlay);
    const nlohmann::json saved = sim::Machine::Current().Save();
    const nlohmann::json& controller = saved["storage"]["adapters"][0];
    const nlohmann::json& drive = controller["logical_drives"][0];
    EXPECT_EQ(drive["spares"], nlohmann::json({"ctrl0.d4"}));
    EXPECT_EQ(drive["active_spares"], nlohmann::json({"ctrl0.d4"}));
    EXPECT_EQ(drive["failed"], nlohmann::json({"ctrl0.d1"}));
    // An empty original configuration is still one.
    EXPECT_EQ(drive["original_members"], nlohmann::json::array());
    EXPECT_EQ(drive["roaming_spares"], true);
    // The base's second logical drive gives no original configuration, so the key is left out of
    // its save, unlike the empty list above.
    EXPECT_FALSE(controller["logical_drives"][1].contains("original_members"));
    EXPECT_EQ(controller["drives"][0]["non_raid"], true);
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);

    // Every list names drives of the same controller.
    for (const char* key : {"spares", "active_spares", "failed", "original_members"}) {
        try {
            // hba0.d0 names a drive of another adapter, so each list must refuse it at its first
            // entry, index 0.
            sim::Machine machine(withLogicalDrive({{key, {"hba0.d0"}}}));
            ADD_FAILURE() << "loaded " << key;
        } catch (const sim::MachineError& error) {
            EXPECT_NE(std::string(error.what()).find(std::string(key) + "/0: expected the id of a drive"),
                      std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace simtest
