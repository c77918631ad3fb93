// The machine description of controller resets and backplane PICs: read,
// handed to the controller model, and written back the same.
#include "storageRequests.h"

#include "sim/storage/controller_model.h"
#include "sim/storage/storage_machine.h"

namespace simtest {
namespace {

using ControllerResetsDescription = MachineTest;

// Loads a description whose array controller sets reset_ms and inactive_rom and has two boxes,
// only the second with a backplane_pic. It checks each value both in the node description and in
// the controller model. The model's PIC map has one entry, keyed by box index 1, holding the
// described application and bootloader numbers plus a product string the description does not
// give. The save keeps reset_ms and the PIC values, and loading that save and saving again
// reproduces it exactly.
TEST_F(ControllerResetsDescription, ResetTimeInactiveRomAndBackplanePicLoadAndSave)
{
    const nlohmann::json description = {
        {"storage",
         {{"adapters",
           {{{"kind", "array_controller"},
             {"model", "Tarvik72"},
             {"reset_ms", 9000},
             {"inactive_rom", "6.10"},
             {"boxes",
              {{{"model", "VCAGE8"}},
               {{"model", "VCAGE8"}, {"backplane_pic", {{"application", 7}, {"bootloader", 2}}}}}}}}}}}};
    sim::Machine::Use(description);
    sim::storage::StorageMachine& storage = sim::Machine::Current().Storage();
    const sim::storage::NodeDescription& node = *storage.Description().Find("ctrl0");
    EXPECT_EQ(node.resetMs, 9000u);
    EXPECT_EQ(node.inactiveRom, "6.10");
    auto& model = *static_cast<sim::storage::ControllerModel*>(storage.Find("ctrl0"));
    EXPECT_EQ(sim::storage::InactiveRom(model), "6.10");
    const auto& pics = sim::storage::BackplanePics(model);
    ASSERT_EQ(pics.size(), 1u);
    // Keyed by the box index: the second box's position.
    ASSERT_EQ(pics.count(1), 1u);
    EXPECT_EQ(pics.at(1).application, 7);
    EXPECT_EQ(pics.at(1).bootloader, 2);
    EXPECT_EQ(pics.at(1).product, "VELAPIC");

    const nlohmann::json saved = sim::Machine::Current().Save();
    EXPECT_EQ(saved["storage"]["adapters"][0]["reset_ms"], 9000);
    EXPECT_EQ(saved["storage"]["adapters"][0]["boxes"][1]["backplane_pic"]["application"], 7);
    sim::Machine::Use(saved);
    EXPECT_EQ(sim::Machine::Current().Save(), saved);
}

} // namespace
} // namespace simtest
