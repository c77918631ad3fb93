// The library's reading of the simulated devices against what the outside
// decoders read from the same devices' replies: product ids and firmware
// revisions (sg_inq; hdparm for SATA drives), a SEP's id from its SES
// logical identifier and the enclosure's component versions (sg_ses), on the
// built-in machine and on each example machine.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/library.h"
#include "storage_library/core/operationRegistry.h"
#include "storage_library/operations/discoverSEP.h"
#include "storage_library/schema/storageEnclosure.h"
#include "tests/fixtures/libraryState.h"
#include "tests/fixtures/scopedSandbox.h"
#include "tests/sim/standardReplies.h"

#include "platform/clock.h"
#include "sim/machine.h"
#include "sim/storage/storage_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Core::DevicePtr;
using sim::storage::Kind;
using sim::storage::NodeDescription;

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text after "label" up to the end of its line; empty when absent.
std::string Field(const std::string& output, const std::string& label)
{
    const std::regex pattern(label + "\\s*([^\\n]*)");
    std::smatch match;
    return std::regex_search(output, match, pattern) ? Trimmed(match[1].str()) : std::string();
}

void Walk(const DevicePtr& device, std::vector<DevicePtr>& out)
{
    out.push_back(device);
    for (auto it = device->ChildrenBegin(); it != device->ChildrenEnd(); ++it) Walk(*it, out);
}

std::string Attribute(const DevicePtr& device, const char* name)
{
    return device->hasAttribute(name) ? Trimmed(device->getAttributeString(name)) : std::string();
}

std::vector<std::string> Machines()
{
    std::vector<std::string> files = {""};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VELA_SOURCE_DIR) + "/examples/machines")) {
        if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
    std::sort(files.begin() + 1, files.end());
    return files;
}

class LibraryReadsAsDecoders : public ::testing::Test {
protected:
    void TearDown() override
    {
        sim::Machine::UseDefault();
        VelaTest::ResetLibraryProcessState();
    }

    static std::vector<DevicePtr> Enumerate()
    {
        VelaTest::ResetLibraryProcessState();
        Core::initialize(false, false);
        Core::OperationRegistry::registerOperations();
        Core::OperationRegistry::enableOperation(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE, OPERATION_DISCOVER_SEPS);
        DevicePtr root = Core::DeviceFactory().getRoot();
        Core::Device::ReenumeratePredicate all;
        root->Reenumerate(all);
        std::vector<DevicePtr> devices;
        Walk(root, devices);
        return devices;
    }

    vela_test::ScopedSandbox sandbox_;
    platform::ScopedVirtualClock clock_;
};

TEST_F(LibraryReadsAsDecoders, ProductIdsVersionsAndEnclosureIdentitiesAgree)
{
    for (const char* tool : {"sg_inq", "sg_ses", "hdparm"}) {
        ASSERT_TRUE(sgtools::ToolPresent(tool)) << tool << " is not installed (scripts/install-deps.sh)";
    }
    size_t compared = 0;
    size_t sepsCompared = 0;
    // The machines, and the built-in one with the enclosure model whose SEP
    // reports its components' versions in its element descriptors.
    std::vector<std::string> machines = Machines();
    machines.push_back("element descriptor versions");
    for (const std::string& file : machines) {
        if (file.empty()) {
            sim::Machine::UseDefault();
        } else if (file == machines.back()) {
            nlohmann::json overlay = {
                {"storage",
                 {{"adapters",
                   {{{"id", "ctrl0"},
                     {"boxes", {{{"id", "ctrl0.box2"}, {"seps", {{{"id", "ctrl0.sep0"}, {"model", "ORVA52SEP"}}}}}}}}}}}}};
            overlay["base"] = "default";
            sim::Machine::Use(std::move(overlay));
        } else {
            sim::Machine::UseFile(file);
        }
        SCOPED_TRACE(file.empty() ? "built-in" : file);
        const std::vector<DevicePtr> devices = Enumerate();
        // One device of each kind and model per machine.
        std::set<std::pair<Kind, std::string>> seen;
        for (const NodeDescription* node : sim::Machine::Current().Storage().Description().All()) {
            const std::optional<simtest::Route> route = simtest::Route::To(*node);
            if (!route || node->IsAdapter()) continue;
            // The library's device of the same serial number, or for a SEP
            // of the same SAS address.
            char sas[17];
            std::snprintf(sas, sizeof sas, "%016llX", static_cast<unsigned long long>(node->sasAddress));
            DevicePtr found;
            for (const DevicePtr& d : devices) {
                char wwn[17];
                std::snprintf(wwn, sizeof wwn, "%016llX", static_cast<unsigned long long>(node->wwn));
                const std::string id = Upper(Attribute(d, ATTR_NAME_WWID));
                const bool same = node->kind == Kind::Sep ? id == sas || id == wwn
                                                          : !Trimmed(node->serial).empty() &&
                                                                Attribute(d, ATTR_NAME_SERIAL_NUMBER) ==
                                                                    Trimmed(node->serial);
                if (same && d->hasAttribute(ATTR_NAME_PRODUCT_ID)) found = d;
            }
            if (!found || !seen.insert({node->kind, node->model->name}).second) continue;
            SCOPED_TRACE(node->id);
            const simtest::ScsiReply inquiry = route->Scsi({0x12, 0, 0, 0, 96, 0}, 96);
            ASSERT_TRUE(inquiry.sent && inquiry.status == 0);
            const std::string decoded = simtest::DecodeHex("sg_inq --inhex=", inquiry.data);
            std::string product = Field(decoded, "Product identification:");
            std::string revision = Field(decoded, "Product revision level:");
            if (node->kind == Kind::SataDrive) { // the ATA identity, as the library reads it
                const std::string identify = simtest::DecodeIdentify(route->Identify());
                product = Field(identify, "Model Number:");
                revision = Field(identify, "Firmware Revision:");
            }
            EXPECT_EQ(Attribute(found, ATTR_NAME_PRODUCT_ID), product) << decoded;
            EXPECT_EQ(Attribute(found, ATTR_NAME_FIRMWARE_REVISION), revision) << decoded;
            ++compared;
            if (node->kind != Kind::Sep) continue;
            // Behind a host bus adapter the SEP's id is its enclosure's
            // logical identifier (behind an array controller the library
            // takes the world-wide name the controller reports).
            const simtest::ScsiReply configuration = route->Scsi({0x1C, 0x01, 0x01, 0x10, 0x00, 0}, 4096);
            ASSERT_TRUE(configuration.sent && configuration.status == 0);
            const std::string pages = simtest::DecodeHex("sg_ses --status --page=0x01 --inhex=", configuration.data);
            if (node->adapter->kind == Kind::HostBusAdapter) {
                EXPECT_EQ(Upper(Field(pages, "enclosure logical identifier \\(hex\\):")),
                          Attribute(found, ATTR_NAME_WWID));
            }
            // Component versions the library read from the element
            // descriptors, against the overall descriptor texts sg_ses reads.
            const simtest::ScsiReply descriptors = route->Scsi({0x1C, 0x01, 0x07, 0x10, 0x00, 0}, 4096);
            ASSERT_TRUE(descriptors.sent && descriptors.status == 0);
            // sg_ses reads the descriptors with the configuration page before
            // them, each page as long as its own header says.
            const auto own = [](std::vector<uint8_t> page) {
                if (page.size() >= 4) page.resize(std::min<size_t>(page.size(), 4u + (page[2] << 8 | page[3])));
                return page;
            };
            std::vector<uint8_t> input = own(configuration.data);
            const std::vector<uint8_t> descriptorPage = own(descriptors.data);
            input.insert(input.end(), descriptorPage.begin(), descriptorPage.end());
            const std::string texts = simtest::DecodeHex("sg_ses --status --page=0x07 --inhex=", input);
            // By type descriptor header: power supply, midplane logic, LED control.
            const struct {
                const char* attribute;
                const char* header;
            } versioned[] = {{ATTR_NAME_POWER_SUPPLY_VERSION, "3"},
                             {ATTR_NAME_MIDPLANE_LOGIC_VERSION, "18"},
                             {ATTR_NAME_LED_CONTROL_PSOC_VERSION, "19"}};
            for (const auto& v : versioned) {
                if (!found->hasAttribute(v.attribute)) continue;
                const std::string overall =
                    Field(texts, std::string("\\[ti=") + v.header + "\\]\\n\\s*Overall descriptor:");
                EXPECT_EQ(Attribute(found, v.attribute), "(1) " + overall.substr(0, overall.find(' ')))
                    << v.attribute << "\n" << texts;
                ++sepsCompared;
            }
        }
    }
    EXPECT_GT(compared, 0u);
    EXPECT_GT(sepsCompared, 0u);
}

} // namespace
