// The simulated registry's lookups after each kind of change: the layer's
// writes, the driver keys the storage section implies, and a change of
// machine.
#include "sim/machine.h"
#include "sim/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

const char* const kServices = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

// A machine with one array controller, whose driver service key ("arcHba")
// the storage section implies, and the listed keys given.
json WithController(json registry)
{
    json machine = {{"name", "registry-lookups"}, {"registry", std::move(registry)}};
    machine["storage"]["adapters"] =
        json::array({json::object({{"id", "ctrl1"}, {"kind", "array_controller"}, {"model", "Mundra101"}})});
    return machine;
}

class RegistryLookups : public ::testing::Test {
protected:
    void TearDown() override { sim::Machine::UseDefault(); }
};

TEST_F(RegistryLookups, ListingsMergeListedAndImpliedKeysInOrder)
{
    sim::Machine::Use(WithController(json::object({
        {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\zeta", json::object()},
        {"HKEY_LOCAL_MACHINE\\system\\currentcontrolset\\services\\Alpha\\Parameters", json::object()},
        {"hklm/SYSTEM/CurrentControlSet/Services//beta/", json::object({{"Start", 3}})},
    })));
    EXPECT_EQ(sim::registry::SubKeys(kServices), (Names{"Alpha", "arcHba", "beta", "zeta"}));
    // The first spelling in the order of the listed names (byte-wise) names
    // a child: the implied key's "SYSTEM" sorts before the listed "system".
    EXPECT_EQ(sim::registry::SubKeys("HKLM\\SYSTEM"), (Names{"CurrentControlSet"}));
    EXPECT_TRUE(sim::registry::KeyExists("hklm\\system\\CURRENTCONTROLSET\\services\\ARCHBA"));
    EXPECT_TRUE(sim::registry::KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Alpha"));
    EXPECT_FALSE(sim::registry::KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Alph"));
    EXPECT_FALSE(sim::registry::KeyExists("HKLM\\SYSTEM\\CurrentControlSet\\Services\\arcHba\\Enum"));
    EXPECT_EQ(sim::registry::GetValue("HKLM\\SYSTEM\\CurrentControlSet\\Services\\BETA", "start")->number, 3u);

    // A listed key of an implied driver wins, with its own spelling.
    sim::Machine::Use(WithController(json::object({
        {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\ARCHBA", json::object({{"Start", 4}})},
    })));
    EXPECT_EQ(sim::registry::SubKeys(kServices), (Names{"ARCHBA"}));
    const std::vector<sim::registry::Value> values = sim::registry::Values("HKLM\\SYSTEM\\CurrentControlSet\\Services\\arcHba");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Start");
    EXPECT_EQ(values[0].number, 4u);
}

TEST_F(RegistryLookups, FollowEveryChange)
{
    sim::Machine::Use(WithController(json::object({{"HKLM\\SOFTWARE\\Vela\\Kept", json::object()}})));
    const std::string added = "HKLM\\SOFTWARE\\Vela\\Added";
    EXPECT_FALSE(sim::registry::KeyExists(added));
    EXPECT_EQ(sim::registry::SubKeys("HKLM\\SOFTWARE\\Vela"), (Names{"Kept"}));

    sim::registry::CreateKey(added);
    EXPECT_TRUE(sim::registry::KeyExists(added));
    EXPECT_EQ(sim::registry::SubKeys("HKLM\\SOFTWARE\\Vela"), (Names{"Added", "Kept"}));

    sim::registry::SetValue(added, {"Level", sim::registry::kDword, {}, {}, 7, {}});
    ASSERT_TRUE(sim::registry::GetValue(added, "level").has_value());
    EXPECT_EQ(sim::registry::GetValue(added, "level")->number, 7u);
    sim::registry::SetValue(added, {"LEVEL", sim::registry::kDword, {}, {}, 8, {}});
    ASSERT_EQ(sim::registry::Values(added).size(), 1u);
    EXPECT_EQ(sim::registry::Values(added)[0].name, "LEVEL");
    EXPECT_EQ(sim::registry::Values(added)[0].number, 8u);
    EXPECT_TRUE(sim::registry::DeleteValue(added, "Level"));
    EXPECT_TRUE(sim::registry::Values(added).empty());

    EXPECT_TRUE(sim::registry::DeleteKey(added));
    EXPECT_FALSE(sim::registry::KeyExists(added));
    EXPECT_EQ(sim::registry::SubKeys("HKLM\\SOFTWARE\\Vela"), (Names{"Kept"}));

    // Changing an implied key lists it; deleting it then leaves no key.
    const std::string driver = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\arcHba";
    sim::registry::SetValue(driver, {"Start", sim::registry::kDword, {}, {}, 4, {}});
    EXPECT_EQ(sim::registry::GetValue(driver, "Start")->number, 4u);
    EXPECT_EQ(sim::registry::GetValue(driver, "Type")->number, 1u);
    EXPECT_EQ(sim::registry::Values(driver).size(), 6u);

    // Another machine: its own keys, not the last one's.
    sim::Machine::Use(json::object({{"registry", json::object({{"HKLM\\SOFTWARE\\Vela\\Other", json::object()}})}}));
    EXPECT_FALSE(sim::registry::KeyExists("HKLM\\SOFTWARE\\Vela\\Kept"));
    EXPECT_FALSE(sim::registry::KeyExists(driver));
    EXPECT_TRUE(sim::registry::KeyExists("HKLM\\SOFTWARE\\Vela\\Other"));
    EXPECT_EQ(sim::registry::SubKeys(kServices), Names{});
}

} // namespace
