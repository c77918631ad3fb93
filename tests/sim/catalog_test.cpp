// Every adapter and device of every machine description in the project
// resolves through the maker's product rows of the storage library, and the
// operating system's view of the storage section agrees with it.
#include "storageRequests.h"

#include "sim/catalog/catalog.h"
#include "sim/pnp.h"
#include "sim/storage/storage_machine.h"
#include "storage_library/sysmod/makerProductRows.h"

#include <cctype>
#include <filesystem>

namespace simtest {
namespace {

using Core::SysMod::kControllerIdentityRows;
using Core::SysMod::kControllerMarketingRows;
using Core::SysMod::kHbaRows;
using sim::catalog::Kind;

// Only trailing spaces are removed, so a space-padded fixed-width value compares equal to its
// shorter form.
std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The controller name the identification rows give for a model, or "":
// the rows by all four PCI ids first, then the last subsystem row of its
// SSdeviceID.
std::string ControllerName(const sim::catalog::Model& m)
{
    for (const auto& row : kControllerIdentityRows) {
        // A row with vendor id 0 ends the table; any rows after it are never read.
        if (row.pciVendorId == 0) break;
        // A row with wildcard 1 matches every subsystem id of that vendor, device and subsystem
        // vendor.
        if (row.pciVendorId == m.pciVendorId && row.pciDeviceId == m.pciDeviceId &&
            row.pciSubsystemVendorId == m.pciSubsystemVendorId &&
            (row.wildcard == 1 || row.pciSubsystemId == m.pciSubsystemId)) {
            return row.controllerName;
        }
    }
    std::string name;
    // The subsystem vendor fills the high 16 bits and the subsystem id the low 16: 0x1111 and
    // 0x2222 give 0x11112222.
    const uint32_t ssDeviceId = (uint32_t{m.pciSubsystemVendorId} << 16) | m.pciSubsystemId;
    for (const auto& row : Core::SysMod::kControllerSubsystemRows) {
        if (row.ssDeviceId == ssDeviceId) name = row.controllerName;
    }
    return name;
}

void ExpectResolves(const sim::storage::NodeDescription& node)
{
    // Every failure is labelled with the node id, on top of the file name traced by the caller.
    SCOPED_TRACE(node.id);
    // Every node is expected to carry a model; the pointer is dereferenced without a check.
    const sim::catalog::Model& m = *node.model;
    switch (node.kind) {
    case Kind::ArrayController: {
        const std::string name = ControllerName(m);
        ASSERT_FALSE(name.empty());
        bool marketed = false;
        // A name from the identification rows passes only if the marketing rows also list it.
        for (const auto& row : kControllerMarketingRows) marketed = marketed || name == row.controllerName;
        EXPECT_TRUE(marketed) << name;
        break;
    }
    case Kind::HostBusAdapter: {
        // The HBA rows hold the packed subsystem id as decimal text, so the same value is turned
        // into text: 0x11112222 gives "286335522".
        const std::string key = std::to_string((uint32_t{m.pciSubsystemVendorId} << 16) | m.pciSubsystemId);
        bool listed = false;
        for (const auto& row : kHbaRows) listed = listed || key == row.subsystemIdText;
        EXPECT_TRUE(listed) << key;
        break;
    }
    case Kind::NvmeController:
        EXPECT_EQ(m.pciSubsystemVendorId, Core::SysMod::kMakerPciVendorId);
        break;
    case Kind::SataDrive:
        EXPECT_EQ(m.vendor, "ATA"); // through the translation layer
        break;
    case Kind::SasDrive:
        EXPECT_EQ(Trimmed(node.vendor), Trimmed(Core::SysMod::kMakerDriveInquiryVendor));
        break;
    case Kind::NvmeDrive:
        break; // the adapter's identity
    // Every kind not named above is compared with the maker's inquiry vendor, again ignoring
    // trailing spaces.
    default:
        EXPECT_EQ(Trimmed(node.vendor), Trimmed(Core::SysMod::kMakerInquiryVendor));
        break;
    }
}

TEST(StorageCatalog, EveryMachineDescriptionResolvesThroughTheMakersRows)
{
    std::vector<std::string> files = {VELA_SOURCE_DIR "/sim/default_machine.json"};
    // Only the top level of the examples directory is read, and only files ending in .json.
    for (const auto& entry : std::filesystem::directory_iterator(VELA_SOURCE_DIR "/examples/machines")) {
        if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
    // The default file plus at least three examples must be found, so an empty or misplaced
    // examples directory fails here.
    ASSERT_GE(files.size(), 4u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Each file replaces the current machine in turn, and its storage description is walked
        // node by node.
        sim::Machine::UseFile(file);
        for (const auto* node : sim::Machine::Current().Storage().Description().All()) ExpectResolves(*node);
    }
    // The default machine is restored so that later tests do not run against the last example
    // loaded.
    sim::Machine::UseDefault();
}

TEST(StorageCatalog, ADeviceListKeptAcrossAMachineChangeStaysAsItWas)
{
    sim::Machine::UseDefault();
    const sim::pnp::DeviceList before = sim::pnp::Devices();
    ASSERT_FALSE(before.empty());
    // This refers into before, which is never changed, so it stays valid after the machine is
    // switched.
    const sim::pnp::Device& first = *before.begin();
    nlohmann::json overlay = {{"base", "default"},
                              {"storage", {{"adapters", {{{"id", "ctrl1"}, {"kind", "array_controller"}, {"model", "Tarvik64"}}}}}}};
    // The overlay adds a second array controller, ctrl1, which should bring exactly one more
    // device.
    sim::Machine::Use(overlay);
    const sim::pnp::DeviceList after = sim::pnp::Devices();
    EXPECT_EQ(after.size(), before.size() + 1);
    // The kept list still answers its own lookups, by any letter case.
    std::string upper = first.instanceId;
    // The lookup is given an all-uppercase id, so it passes only if instance ids match regardless
    // of letter case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(before.ByInstanceId(upper), &first);
    EXPECT_EQ(before.ByDevInst(first.devInst), &first);
    for (const sim::pnp::Device& device : before) {
        for (const sim::pnp::Interface& entry : device.interfaces) {
            // Every interface path of the old list must still lead to the same instance id in the
            // new list, so the added controller cannot take over an existing path.
            const sim::pnp::Device* owner = after.ByInterfacePath(entry.path);
            ASSERT_NE(owner, nullptr) << entry.path;
            EXPECT_EQ(owner->instanceId, device.instanceId);
        }
    }
    // A path that matches no interface gives null rather than some device.
    EXPECT_EQ(after.ByInterfacePath("\\\\?\\no#such#interface"), nullptr);
    sim::Machine::UseDefault();
}

TEST(StorageCatalog, OperatingSystemViewIsDerivedFromTheStorageSection)
{
    sim::Machine::UseDefault();
    const auto devices = sim::pnp::Devices();
    const auto& storage = sim::Machine::Current().Storage();
    size_t disks = 0;
    for (const auto& device : devices) {
        for (const auto& i : device.interfaces) {
            // Interfaces of this class are counted, and each must be a path the storage section
            // knows.
            if (i.guid == "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}") {
                ++disks;
                EXPECT_TRUE(storage.Knows(i.path)) << i.path;
            }
            if (i.guid == "{2accfe60-c130-11d2-b082-00a0c91efb8b}") {
                EXPECT_TRUE(storage.Knows(i.path)) << i.path;
            }
        }
    }
    // The default machine is expected to show exactly five interfaces of the counted class.
    EXPECT_EQ(disks, 5u);

    // A second controller gets a node of its own; a listed node that
    // disagrees with the storage section is refused.
    nlohmann::json overlay = {{"base", "default"},
                              {"storage", {{"adapters", {{{"id", "ctrl1"}, {"kind", "array_controller"}, {"model", "Tarvik64"}}}}}}};
    sim::Machine::Use(overlay);
    bool found = false;
    for (const auto& device : sim::pnp::Devices()) {
        // A device matches only if its first hardware id is this string and it exposes at least
        // one interface.
        found = found || (!device.hardwareIds.empty() && device.hardwareIds.front() == "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1C1E5A&REV_01" &&
                          !device.interfaces.empty());
    }
    EXPECT_TRUE(found);
    // This overlay gives ctrl0 a different model, so the device the base file lists for that
    // adapter no longer matches it. Construction must then throw, with a message naming the listed
    // entry and the expected hardware id.
    nlohmann::json wrong = {{"base", "default"}, {"storage", {{"adapters", {{{"id", "ctrl0"}, {"model", "Tarvik64"}}}}}}};
    try {
        sim::Machine machine(wrong);
        ADD_FAILURE() << "loaded";
    } catch (const sim::MachineError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "pnp/devices/1: disagrees with the storage adapter 'ctrl0' (expected the hardware id "
                  "PCI\\VEN_9005&DEV_028F&SUBSYS_0A1C1E5A&REV_01)");
    }
    // The default machine is restored for later tests.
    sim::Machine::UseDefault();
}

} // namespace
} // namespace simtest
