/*
 * Tests how the setup-related sections of a machine description are read: files, services,
 * os_version, locked_files, pending_reboot_operations, computer_system and volumes. A malformed
 * value is refused with an error that starts with its JSON path, and a full description loads into
 * each module's queries. Putting the default machine in use resets those queries, and each
 * description in the examples folder loads without an error. With builds a minimal named machine
 * holding a single section, so each error case isolates one fault.
 */
#include "sim/computer_system.h"
#include "sim/locked_files.h"
#include "sim/reboot_operations.h"
#include "sim/file_versions.h"
#include "sim/machine.h"
#include "sim/os_version.h"
#include "sim/services.h"
#include "sim/volumes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Returns {"name":"sections"} plus the one section; for example, With("files", []) gives
// {"name":"sections","files":[]}.
nlohmann::json With(const char* section, const nlohmann::json& value)
{
    nlohmann::json machine = {{"name", "sections"}};
    machine[section] = value;
    return machine;
}

TEST(SimSetupSections, BadValuesNameTheirJsonPath)
{
    using nlohmann::json;
    struct Case {
        json machine;
        const char* error;
    } const cases[] = {
        {With("files", json::array({{{"path", "C:\\a"}}, {{"path", "C:\\b"}, {"version", 3}}})),
         "files/1/version: expected text"},
        {With("files", json::array({{{"path", "C:\\a"}, {"version", "1.2.3"}}})),
         "files/0/version: expected a version a.b.c.d"},
        {With("files", json::array({{{"path", "C:\\a"}, {"version", "1.2.3.70000"}}})),
         "files/0/version: expected version parts of at most 65535"},
        {With("files", json::array({{{"version", "1.2.3.4"}}})), "files/0/path: missing"},
        {With("files", json::array({{{"path", "C:\\a"}, {"Version", "1.2.3.4"}}})), "files/0/Version: unknown name"},
        {With("files", json::object()), "files: expected a list"},
        {With("services", json::array({{{"name", "a"}}, {{"name", "A"}}})),
         "services/1/name: a service of this name is listed twice"},
        {With("os_version", {{"product_info", -1}}), "os_version/product_info: expected a whole number of 0 or more"},
        {With("os_version", {{"missing_exports", json::array({"GetProductInfo", 7})}}),
         "os_version/missing_exports/1: expected text"},
        {With("locked_files", json::array({"C:\\a", true})), "locked_files/1: expected text"},
        {With("pending_reboot_operations", json::array({{{"to", "C:\\a"}}})), "pending_reboot_operations/0/from: missing"},
        {With("computer_system", {{"Model", 1.5}}), "computer_system/Model: expected text or a whole number"},
        {With("volumes", {{"C", {{"free_bytes", 1}}}}), "volumes/C: expected a drive such as \"C:\""},
        {With("volumes", {{"D:", {{"total_bytes", 1}}}}), "volumes/D:/free_bytes: missing"},
    };
    // Each case must throw. The message is compared whole, path and complaint together, and a
    // description that loads is reported with its dump.
    for (const Case& c : cases) {
        try {
            sim::Machine::Use(c.machine);
            ADD_FAILURE() << "accepted: " << c.machine.dump();
        } catch (const sim::MachineError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
    // Later tests must not inherit the machine of the last case that loaded.
    sim::Machine::UseDefault();
}

TEST(SimSetupSections, SectionsLoadAndResetWithTheMachine)
{
    nlohmann::json machine = {{"name", "sections"}};
    machine["files"] = {{{"path", "C:\\a.sys"}, {"version", "1.2.3.4"}, {"company_name", "Vela"}}};
    machine["services"] = {{{"name", "VelaPqi"}}};
    machine["os_version"] = {{"product_info", 13}, {"second_release", true}};
    machine["locked_files"] = {"C:\\a.sys"};
    machine["pending_reboot_operations"] = {{{"from", "C:\\b.tmp"}, {"to", "C:\\b.sys"}}};
    machine["computer_system"] = {{"Model", "Kaldro48"}, {"Slots", 4}};
    machine["volumes"] = {{"c:", {{"free_bytes", 10}, {"total_bytes", 20}}}};
    sim::Machine::Use(machine);
    ASSERT_EQ(sim::files::VersionResources().size(), 1u);
    EXPECT_EQ(sim::files::VersionResources()[0].productVersion, (std::array<uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(sim::services::Find("velapqi").has_value());
    // A name that differs only in case from a loaded service is refused, just as Find with the
    // lower-case name matched it.
    EXPECT_FALSE(sim::services::Add({"VELAPQI", ""}));
    EXPECT_EQ(sim::os_version::Current().productInfo, 13u);
    EXPECT_TRUE(sim::os_version::Current().secondRelease);
    // The operation added at run time joins the one from the description, so two are pending.
    sim::reboot_operations::Add({"C:\\c.sys", ""});
    EXPECT_EQ(sim::reboot_operations::Pending().size(), 2u);
    EXPECT_EQ(sim::computer_system::Objects().size(), 1u);
    ASSERT_TRUE(sim::volumes::Find('C').has_value());
    EXPECT_EQ(sim::volumes::Find('C')->totalBytes, 20u);
    EXPECT_FALSE(sim::volumes::Find('D').has_value());

    // Switching to the built-in machine drops every section loaded above, including the reboot
    // operation added at run time.
    sim::Machine::UseDefault();
    // Only the built-in machine's driver files are left.
    ASSERT_EQ(sim::files::VersionResources().size(), 3u);
    // Each remaining resource comes from the built-in machine and must be marked installed.
    for (const auto& resource : sim::files::VersionResources()) EXPECT_TRUE(resource.installed) << resource.path;
    EXPECT_TRUE(sim::reboot_operations::Pending().empty());
    EXPECT_TRUE(sim::locked_files::LockedFiles().empty());
    EXPECT_EQ(sim::os_version::Current().productInfo, 7u);
}

TEST(SimSetupSections, ExampleMachinesLoad)
{
    // Every entry in the folder is loaded, whatever its extension, and SCOPED_TRACE names the file
    // in any failure.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VELA_SOURCE_DIR) + "/examples/machines")) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_NO_THROW(sim::Machine::UseFile(entry.path().string()));
    }
    sim::Machine::UseDefault();
}

} // namespace
