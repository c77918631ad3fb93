// Remote volume discovery: the attributes one external logical-device
// address gives a remote volume, the filter, and re-enumerations of a
// simulated controller with volumes of external storage boxes behind it.
#include "storage_library/operations/discoverRemoteVolumes.h"

#include "storage_library/schema/remoteVolume.h"
#include "storage_library/sysmod/transportAddress.h"
#include "tests/storage_library/operations/attachedDiscoveryMachine.h"
#include "tests/storage_library/operations/controllerInfo/controllerReplies.h"

#include <cstdio>

namespace attached_test {
namespace {

using controller_replies::attribute;
using controller_replies::kAbsent;
namespace TA = Core::SysMod;

// Formats the four fields into transport-address text, so each case feeds remoteVolumeFromAddress
// the same form the parser reads back. The type defaults to an external logical device.
std::string Address(const std::string& ownId, const std::string& identifier, const std::string& number,
                    const std::string& type = "EXTERNAL_LOGICAL_DEVICE")
{
    TA::TransportAddress fields;
    fields[TA::TA_OWN_ID] = ownId;
    fields[TA::TA_WORLD_WIDE_ID] = identifier;
    fields[TA::TA_DEVICE_INDEX] = number;
    fields[TA::TA_DEVICE_TYPE] = type;
    return TA::FormatTransportAddress(fields);
}

TEST(RemoteVolumeAttributes, FromTheExternalLogicalDeviceAddress)
{
    // Each row names the address and the identifier, box index, volume number and unique id the
    // volume must get from it.
    const struct Case {
        const char* what;
        std::string address;
        const char* identifier;
        const char* box;
        const char* number;
        const char* uniqueId;
    } cases[] = {
        {"box in the LUN's third byte", Address("CISS:0100054001000000", "600C0FF0AB", "1"), "600C0FF0AB", "5", "1",
         "RV:600C0FF0AB,V:1"},
        {"box 63", Address("CISS:07003F4001000000", "AA", "7"), "AA", "63", "7", "RV:AA,V:7"},
        {"own id that is no LUN address", Address("CSMI:1:59E7A10000000001", "BB", "2"), "BB", "0", "2",
         "RV:BB,V:2"},
        {"LUN address cut short", Address("CISS:0100", "CC", "3"), "CC", "0", "3", "RV:CC,V:3"},
        {"no identifier", Address("CISS:0200024001000000", "", "2"), kAbsent, "2", "2", "RV:,V:2"},
        {"no number", Address("CISS:0200024001000000", "DD", ""), "DD", "2", kAbsent, "RV:DD"},
    };
    // Traced rows: in "0100054001000000" the third byte is 05, giving box 5. In "07003F4001000000"
    // it is 3F, giving box 63. An own id that is not CISS, or is cut short, gives box "0". An
    // empty number drops ",V:" from the unique id, for example "RV:DD".
    for (const Case& c : cases) {
        const Core::DevicePtr volume = Operations::DiscoverRemoteVolumes::remoteVolumeFromAddress(c.address);
        EXPECT_EQ(volume->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_REMOTE_VOLUME) << c.what;
        EXPECT_EQ(attribute(volume, ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER), c.identifier) << c.what;
        EXPECT_EQ(attribute(volume, ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX), c.box) << c.what;
        EXPECT_EQ(attribute(volume, ATTR_NAME_VOLUME_NUMBER), c.number) << c.what;
        // The unique id keeps "RV:" and ",V:" even with an empty identifier, for example
        // "RV:,V:2".
        EXPECT_EQ(volume->GetUniqueIdImpl(), c.uniqueId) << c.what;
    }
}

TEST(RemoteVolumeAttributes, FilterRefusesWhileAnActivationRuns)
{
    // A null status means the controller carries no OFA status attribute at all.
    const struct Case {
        const char* status;
        bool available;
    } cases[] = {
        {nullptr, true},
        {ATTR_VALUE_OFA_STATUS_NOT_RUNNING, true},
        {ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, true},
        {ATTR_VALUE_OFA_STATUS_FLUSHING, false},
    };
    for (const Case& c : cases) {
        // A fresh controller for each row, so a status set for one row cannot reach the next.
        const Core::DevicePtr controller = controller_replies::newController();
        if (c.status != nullptr) controller->setAttribute(Core::AttributePair(ATTR_NAME_OFA_STATUS, c.status));
        const Core::FilterReturn verdict = Operations::DiscoverRemoteVolumes().getFilter()->filter(controller);
        // Among the listed statuses only flushing makes the filter refuse, while not-running and
        // initiate-pending leave discovery available.
        EXPECT_EQ(verdict.isAvailable(), c.available) << (c.status != nullptr ? c.status : "no activation");
    }
}

class RemoteVolumes : public AttachedDiscoveryMachine {
protected:
    // The built-in controller with an external controller standing for
    // remote box 5 and the volumes of that box.
    static void UseRemoteBox(const nlohmann::json& volumes)
    {
        // One external controller, number 100, with its own world-wide name, standing for remote
        // box 5 and carrying the given volume list.
        const nlohmann::json external = {{"id", "ctrl0.ext0"},
                                         {"number", 100},
                                         {"wwn", "500C0FF000000100"},
                                         {"remote_box", 5},
                                         {"remote_volumes", volumes}};
        UseController({{"external_controllers", nlohmann::json::array({external})}});
    }
    // Returns one text per device in the devices' order, so the vector comparisons below also
    // check child order.
    static std::vector<std::string> Texts(const std::vector<DevicePtr>& devices, const char* name)
    {
        std::vector<std::string> out;
        for (const auto& d : devices) out.push_back(attribute(d, name));
        return out;
    }
};

TEST_F(RemoteVolumes, OnlyLocalLogicalDrivesGiveNone)
{
    // An empty overlay keeps the base machine, which has local logical drives but no external
    // controller.
    Use(nlohmann::json::object());
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    EXPECT_FALSE(Below(controller, ATTR_VALUE_TYPE_LOGICAL_DRIVE).empty());
    EXPECT_TRUE(Children(controller, ATTR_VALUE_TYPE_REMOTE_VOLUME).empty());
}

TEST_F(RemoteVolumes, VolumesOfTheRemoteBoxKeepTheirIdentityAcrossPasses)
{
    // Numbers 1 and 300 show the volume number is kept as reported, not renumbered.
    UseRemoteBox({{{"number", 1}, {"wwn", "600C0FF000000011"}}, {{"number", 300}, {"wwn", "600C0FF000000022"}}});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto volumes = Children(controller, ATTR_VALUE_TYPE_REMOTE_VOLUME);
    ASSERT_EQ(volumes.size(), 2u);
    // Each identifier is the external controller's world-wide name "500C0FF000000100" followed by
    // the volume's own name.
    EXPECT_EQ(Texts(volumes, ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER),
              (std::vector<std::string>{"500C0FF000000100600C0FF000000011", "500C0FF000000100600C0FF000000022"}));
    EXPECT_EQ(Texts(volumes, ATTR_NAME_VOLUME_NUMBER), (std::vector<std::string>{"1", "300"}));
    EXPECT_EQ(Texts(volumes, ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX), (std::vector<std::string>{"5", "5"}));
    EXPECT_EQ(volumes[0]->GetUniqueIdImpl(), "RV:500C0FF000000100600C0FF000000011,V:1");
    // The external controller stands for the same box, and the local
    // logical drives are still only the controller's own.
    const auto externals = Children(controller, ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER);
    ASSERT_EQ(externals.size(), 1u);
    EXPECT_EQ(externals[0]->getAttributeString(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX), "5");
    // Remote volumes add no logical drives; the count below the controller stays at the
    // controller's own two.
    EXPECT_EQ(Below(controller, ATTR_VALUE_TYPE_LOGICAL_DRIVE).size(), 2u);

    // Further passes hand the same volumes over again: the same devices stay.
    for (int pass = 0; pass < 2; ++pass) {
        const auto again = Children(Controller(Enumerate()), ATTR_VALUE_TYPE_REMOTE_VOLUME);
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0].get(), volumes[0].get());
        EXPECT_EQ(again[1].get(), volumes[1].get());
    }
}

TEST_F(RemoteVolumes, AVolumeReportedTwiceIsOneDevice)
{
    // Both entries carry the same number and world-wide name, so discovery must produce a single
    // device for them.
    UseRemoteBox({{{"number", 4}, {"wwn", "600C0FF000000044"}}, {{"number", 4}, {"wwn", "600C0FF000000044"}}});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto volumes = Children(controller, ATTR_VALUE_TYPE_REMOTE_VOLUME);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0]->getAttributeString(ATTR_NAME_VOLUME_NUMBER), "4");
}

TEST_F(RemoteVolumes, DefaultsGiveEveryVolumeAnIdentifierOfItsOwn)
{
    // Three empty entries take defaults: numbers 0, 1 and 2 in list order.
    UseRemoteBox({nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object()});
    const DevicePtr controller = Controller(Enumerate());
    ASSERT_TRUE(controller);
    const auto volumes = Children(controller, ATTR_VALUE_TYPE_REMOTE_VOLUME);
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(Texts(volumes, ATTR_NAME_VOLUME_NUMBER), (std::vector<std::string>{"0", "1", "2"}));
    const auto ids = Texts(volumes, ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    // Three distinct identifiers in a set prove that the defaults never repeat one within the box.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
}

TEST_F(RemoteVolumes, TheExampleMachineAndItsSavedForm)
{
    sim::Machine::UseFile(VELA_SOURCE_DIR "/examples/machines/remote_volumes.json");
    // Each call re-enumerates and renders every remote volume as "<unique id> box <box index>".
    const auto read = [] {
        std::vector<std::string> out;
        for (const DevicePtr& v : Children(Controller(Enumerate()), ATTR_VALUE_TYPE_REMOTE_VOLUME)) {
            out.push_back(v->GetUniqueIdImpl() + " box " + v->getAttributeString(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX));
        }
        return out;
    };
    const std::vector<std::string> volumes = read();
    ASSERT_EQ(volumes.size(), 3u);
    // The last five characters, so this holds only while the box index is a single digit.
    EXPECT_EQ(volumes[0].substr(volumes[0].size() - 5), "box 3");
    EXPECT_EQ(volumes[1].substr(volumes[1].size() - 5), "box 3");
    // The identifier: the external controller's world-wide name, then the volume's.
    EXPECT_EQ(volumes[2].substr(3 + 16), "600C0FF0004A0002,V:2 box 4");

    // The machine written back and loaded again reports the same volumes.
    nlohmann::json saved = sim::Machine::Current().Save();
    sim::Machine::Use(std::move(saved));
    // The library is reset and set up again so the next read enumerates the reloaded machine.
    // Texts are compared, not pointers, since the devices may be new.
    Core::resetProcessState();
    Core::initialize(false, false);
    Core::OperationRegistry::registerOperations();
    EXPECT_EQ(read(), volumes);
}

} // namespace
} // namespace attached_test
