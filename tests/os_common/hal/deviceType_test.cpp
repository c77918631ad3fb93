/*
 * Checks how DeviceBase classifies a device by its kind text and how it answers health and
 * identity queries. A parameterized test runs a table of kind texts against both settings of the
 * scripted API's constructor flag. It checks the resulting type code and whether the node counts
 * as its own host. The health fixture links c0 → a0 → d0 and c0 → s0 under an empty-id root with
 * no interface, and leaves p0, h0 and u0 unlinked. BreakController writes a set of failure
 * attributes onto c0. The tests cover status texts with their reason out-parameter, host status,
 * walks over parents and associates, SEP zoning, and per-kind model, firmware and product-id
 * rules.
 */
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/deviceBase.h"

#include <gtest/gtest.h>

#include <memory>

using hal::DeviceBase;
using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;
// A pointer to a string member names a kind text without fixing its value; api.*kind reads the
// text held by that particular API instance.
typedef std::string StorageApiInterface::*Identifier;

namespace {

// Every kind text maps to its code, with the interface's own vocabulary.
class DeviceTypeKinds : public ::testing::TestWithParam<bool> {};

// Both HBA texts for a generic adapter map to GenericHba, while the VelaArray adapter text maps to
// Unknown. A node is its own host exactly when IsHostKind holds for its type.
TEST_P(DeviceTypeKinds, KindTextsMapToCodes)
{
    ScriptedStorageApi api(GetParam());
    const struct {
        Identifier kind;
        hal::DeviceType type;
    } table[] = {
        {&StorageApiInterface::ExpanderAttrNameType, hal::Expander},
        {&StorageApiInterface::SEPAttrNameType, hal::SEP},
        {&StorageApiInterface::EnclosureAttrNameType, hal::Enclosure},
        {&StorageApiInterface::PhysicalDriveAttrNameType, hal::PhysicalDrive},
        {&StorageApiInterface::PhysicalDrive4knAttrNameType, hal::PhysicalDrive4Kn},
        {&StorageApiInterface::DriveCageAttrNameType, hal::DriveCage},
        {&StorageApiInterface::HbaAttrNameType, hal::GenericHba},
        {&StorageApiInterface::HbaAttrAdapterTypeValueGeneric, hal::GenericHba},
        {&StorageApiInterface::HbaAttrAdapterTypeValueCsmi, hal::CsmiHba},
        {&StorageApiInterface::HbaAttrAdapterTypeValueNVMe, hal::NvmeHba},
        {&StorageApiInterface::CtrlAttrNameType, hal::Controller},
        {&StorageApiInterface::NonVelaDriveAttrNameType, hal::NonVelaDrive},
        {&StorageApiInterface::ArrayAttrNameType, hal::Array},
        {&StorageApiInterface::LunAttrNameType, hal::Lun},
        {&StorageApiInterface::MirrorGroupAttrNameType, hal::MirrorGroup},
        {&StorageApiInterface::ParityGroupAttrNameType, hal::ParityGroup},
        {&StorageApiInterface::PortAttrNameType, hal::Port},
        {&StorageApiInterface::HbaAttrAdapterTypeValueVelaArray, hal::Unknown},
    };
    int n = 0;
    for (const auto& row : table) {
        // Each row gets a fresh id, dev0, dev1 and so on, so every device is registered once.
        const std::string id = "dev" + std::to_string(n++);
        api.AddDevice(id, "", row.kind);
        DeviceBase node(id, &api);
        // The streamed kind text is printed only when the expectation fails.
        EXPECT_EQ(hal::GetDeviceType(node), row.type) << api.*(row.kind);
        EXPECT_EQ(node.GetHost() == &node, hal::IsHostKind(row.type));
    }
    // A controller kind with a trailing space is not recognized, so the kind text must match
    // exactly. A node with a null interface is Unknown as well.
    api.AddDevice("blank", "", api.CtrlAttrNameType + " ");
    EXPECT_EQ(hal::GetDeviceType(DeviceBase("blank", &api)), hal::Unknown);
    EXPECT_EQ(hal::GetDeviceType(DeviceBase("", nullptr)), hal::Unknown);
}

// Runs the table once with the flag false and once with it true.
INSTANTIATE_TEST_SUITE_P(Vocabularies, DeviceTypeKinds, ::testing::Bool());

class DeviceHealthTest : public ::testing::Test {
protected:
    DeviceHealthTest()
    {
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice("a0", "c0", &StorageApiInterface::ArrayAttrNameType);
        api.AddDevice("d0", "a0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
        api.AddDevice("s0", "c0", &StorageApiInterface::SEPAttrNameType);
        api.AddDevice("h0", "", &StorageApiInterface::HbaAttrNameType);
        // A kind text that matches no table entry, so u0 classifies as Unknown.
        api.AddDevice("u0", "", "something else");
        api.SetValue("c0", &StorageApiInterface::CtrlAttrStatus, &StorageApiInterface::CtrlAttrStatusValueOk);
        // Only c0, a0, d0 and s0 are linked; p0, h0 and u0 have no parent in this tree.
        root.AddChild(Node("c0"));
        Node("c0")->AddChild(Node("a0"));
        Node("a0")->AddChild(Node("d0"));
        Node("c0")->AddChild(Node("s0"));
    }
    // Runs in the destructor body while the map still holds the nodes. nodes is declared after
    // root, so it is destroyed before root.
    ~DeviceHealthTest() override { root.DisassociateTree(); }

    DeviceBase* Node(const std::string& id)
    {
        auto found = nodes.find(id);
        if (found == nodes.end()) {
            found = nodes.emplace(id, std::make_unique<DeviceBase>(id, &api)).first;
        }
        return found->second.get();
    }
    // Fixed cache texts "CS" and "CT" make the composed controller status predictable in the
    // expectations.
    void BreakController(Identifier state)
    {
        api.SetAttribute("c0", &StorageApiInterface::CtrlAttrStatus, "FAILED");
        api.SetValue("c0", &StorageApiInterface::CtrlAttrState, state);
        api.SetAttribute("c0", &StorageApiInterface::CtrlCacheAttrStatus, "CS");
        api.SetAttribute("c0", &StorageApiInterface::CtrlCacheAttrState, "CT");
    }

    ScriptedStorageApi api{true};
    DeviceBase root{"", nullptr};
    std::map<std::string, std::unique_ptr<DeviceBase>> nodes;
};

// Among these rows only "FAILED" fails. OK, predictive failure, empty and whitespace-only all
// pass. The reason is overwritten with the raw status each time, even when empty, and the overload
// without a reason gives the same answer.
TEST_F(DeviceHealthTest, DriveStatusValues)
{
    std::string reason = "stale";
    struct Row {
        std::string status;
        bool ok;
    } rows[] = {{api.PhysicalDriveAttrStatusValueOk, true},
                {api.PhysicalDriveAttrStatusValuePredictiveFailure, true},
                {"", true},
                {"  \t", true},
                {"FAILED", false}};
    for (const Row& row : rows) {
        api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrStatus, row.status);
        EXPECT_EQ(Node("d0")->IsStatusOk(reason), row.ok) << row.status;
        EXPECT_EQ(reason, row.status);
        EXPECT_EQ(Node("d0")->IsStatusOk(), row.ok);
    }
}

// A port has no status to check: it passes with the reason cleared to "". An unrecognized kind
// passes with "UNKNOWN DEVICE". The interface-less root fails every check and has empty firmware
// and model.
TEST_F(DeviceHealthTest, KindsWithoutStatusAndUnknownAndNoInterface)
{
    std::string reason = "stale";
    EXPECT_TRUE(Node("p0")->IsStatusOk(reason));
    EXPECT_EQ(reason, "");
    EXPECT_TRUE(Node("u0")->IsStatusOk(reason));
    EXPECT_EQ(reason, "UNKNOWN DEVICE");
    EXPECT_FALSE(root.IsStatusOk(reason));
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(root.IsHostStatusOk(reason));
    EXPECT_FALSE(root.IsSepZoningAllowed());
    EXPECT_EQ(root.GetFirmwareVersion(), "");
    EXPECT_EQ(root.GetModel(), "");
}

// The composed status is the status text followed by State, Cache Status and Cache State lines,
// each label padded to 20 characters. Host status tolerates the cache-problem state but not a
// communication error or an unrecognized controller.
TEST_F(DeviceHealthTest, UnhealthyControllerComposesItsStatus)
{
    BreakController(&StorageApiInterface::CtrlAttrStateValueCacheProblem);
    const std::string expected = "FAILED\nState:              " + api.CtrlAttrStateValueCacheProblem +
                                 "\nCache Status:       CS\nCache State:        CT";
    EXPECT_EQ(Node("c0")->GetControllerStatus(), expected);
    std::string reason;
    EXPECT_FALSE(Node("c0")->IsStatusOk(reason));
    EXPECT_EQ(reason, expected);
    // A cache problem still lets the controller be flashed.
    EXPECT_TRUE(Node("c0")->IsHostStatusOk(reason));
    EXPECT_EQ(reason, expected);
    BreakController(&StorageApiInterface::CtrlAttrStateValueCommunicationError);
    EXPECT_FALSE(Node("c0")->IsHostStatusOk(reason));
    BreakController(&StorageApiInterface::CtrlAttrStateValueNotRecognized);
    EXPECT_FALSE(Node("c0")->IsHostStatusOk());
    // A non-controller node gets an empty controller status.
    EXPECT_EQ(Node("d0")->GetControllerStatus(), "");
}

// An HBA passes the host check with "UNKNOWN DEVICE". An SEP is judged by its own status: DEGRADED
// fails with that text as the reason, and the OK value passes.
TEST_F(DeviceHealthTest, HostStatusOfOtherKinds)
{
    std::string reason;
    EXPECT_TRUE(Node("h0")->IsHostStatusOk(reason));
    EXPECT_EQ(reason, "UNKNOWN DEVICE");
    api.SetAttribute("s0", &StorageApiInterface::SEPAttrStatus, "DEGRADED");
    EXPECT_FALSE(Node("s0")->IsHostStatusOk(reason));
    EXPECT_EQ(reason, "DEGRADED");
    api.SetValue("s0", &StorageApiInterface::SEPAttrStatus, &StorageApiInterface::SEPAttrStatusValueOk);
    EXPECT_TRUE(Node("s0")->IsHostStatusOk(reason));
}

// c0's only parent is the root, which fails IsStatusOk. c0 still passes, so the walk stops before
// the root. d0 fails when a0 fails, and also when the controller two levels up is broken.
TEST_F(DeviceHealthTest, ParentsSkipTheRoot)
{
    std::string reason;
    EXPECT_TRUE(Node("c0")->AreParentsStatusOk(reason));
    api.SetAttribute("a0", &StorageApiInterface::ArrayAttrStatus, "FAILED");
    EXPECT_FALSE(Node("d0")->AreParentsStatusOk(reason));
    EXPECT_EQ(reason, "FAILED");
    api.SetValue("a0", &StorageApiInterface::ArrayAttrStatus, &StorageApiInterface::ArrayAttrStatusValueOk);
    BreakController(&StorageApiInterface::CtrlAttrStateValueCacheProblem);
    EXPECT_FALSE(Node("d0")->AreParentsStatusOk());
    EXPECT_TRUE(Node("c0")->AreParentsStatusOk());
}

// With no associates the check passes and leaves the reason as it was. A port associate brings
// nothing attached, so failed d1, not yet under a0, is not reached. Once d1 becomes a0's child,
// its failure shows.
TEST_F(DeviceHealthTest, AssociatesAndTheirAttachedDevices)
{
    api.AddDevice("l0", "a0", &StorageApiInterface::LunAttrNameType);
    api.AddDevice("d1", "a0", &StorageApiInterface::PhysicalDriveAttrNameType);
    DeviceBase* drive = Node("d0");
    std::string reason = "given";
    EXPECT_TRUE(drive->AreAssociatesStatusOk(reason));
    EXPECT_EQ(reason, "given");
    drive->AddAssociate(Node("p0"));
    // Only a port associated: nothing attached is checked.
    api.SetAttribute("d1", &StorageApiInterface::PhysicalDriveAttrStatus, "FAILED");
    EXPECT_TRUE(drive->AreAttachedToAssociatesStatusOk(reason));
    drive->AddAssociate(Node("a0"));
    EXPECT_TRUE(drive->AreAttachedToAssociatesStatusOk(reason));  // a0's child d0 is healthy
    Node("a0")->AddAssociate(Node("l0"));
    Node("a0")->AddChild(Node("d1"));
    EXPECT_FALSE(drive->AreAttachedToAssociatesStatusOk(reason));
    EXPECT_EQ(reason, "FAILED");
    api.SetAttribute("l0", &StorageApiInterface::LunAttrStatus, "OFFLINE");
    // With both l0 and d1 bad, the reported reason is l0's, because associates of an associate are
    // checked before its children.
    EXPECT_FALSE(drive->AreAttachedToAssociatesStatusOk(reason));
    EXPECT_EQ(reason, "OFFLINE");  // associates of the associate come first
    api.SetAttribute("a0", &StorageApiInterface::ArrayAttrStatus, "BROKEN");
    EXPECT_FALSE(drive->AreAssociatesStatusOk(reason));
    EXPECT_EQ(reason, "BROKEN");
}

// With zoning enabled on the parent controller, an SEP whose product is on the seven-entry list is
// refused, and the reason is the zoning-enabled value. An unlisted product or disabled zoning is
// allowed and leaves the reason untouched. A drive is allowed with "UNKNOWN DEVICE".
TEST_F(DeviceHealthTest, SepZoning)
{
    const std::string listed = hal::ZoningSensitiveSepProducts().front();
    EXPECT_EQ(hal::ZoningSensitiveSepProducts().size(), 7u);
    api.SetValue("c0", &StorageApiInterface::CtrlAttrZoningEnabled, &StorageApiInterface::CtrlAttrZoningEnabledTrue);
    std::string reason = "given";
    api.SetAttribute("s0", &StorageApiInterface::SEPAttrProduct, "Other Product");
    EXPECT_TRUE(Node("s0")->IsSepZoningAllowed(reason));
    EXPECT_EQ(reason, "given");
    api.SetAttribute("s0", &StorageApiInterface::SEPAttrProduct, listed);
    EXPECT_FALSE(Node("s0")->IsSepZoningAllowed(reason));
    EXPECT_EQ(reason, api.CtrlAttrZoningEnabledTrue);
    api.SetValue("c0", &StorageApiInterface::CtrlAttrZoningEnabled, &StorageApiInterface::CtrlAttrZoningEnabledFalse);
    EXPECT_TRUE(Node("s0")->IsSepZoningAllowed());
    EXPECT_TRUE(Node("d0")->IsSepZoningAllowed(reason));
    EXPECT_EQ(reason, "UNKNOWN DEVICE");
    // ListContainsString compares exactly, so case differences do not match.
    EXPECT_TRUE(ListContainsString({"a", "b"}, "b"));
    EXPECT_FALSE(ListContainsString({"a", "b"}, "B"));
}

// A controller's product id is its trimmed subsystem id. When eight characters remain, the halves
// are swapped: " ABCDEFGH " becomes ABCD|EFGH and then EFGHABCD. The seven-character id " ABCDEFG"
// is returned only trimmed.
TEST_F(DeviceHealthTest, PerKindAttributes)
{
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSubSystemIdHex, " ABCDEFGH ");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrMarketName, "Vela Array 800");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrFirmware, "2.10");
    EXPECT_EQ(Node("c0")->GetProductId(), "EFGHABCD");
    EXPECT_EQ(Node("c0")->GetModel(), "Vela Array 800");
    EXPECT_EQ(Node("c0")->GetFirmwareVersion(), "2.10");
    api.SetAttribute("c0", &StorageApiInterface::CtrlAttrSubSystemIdHex, " ABCDEFG");
    EXPECT_EQ(Node("c0")->GetProductId(), "ABCDEFG");

    // "VENDOR    MX500  " yields model MX500 and a one-word model is kept whole. A drive's product
    // id is the same text as its model.
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrModel, "VENDOR    MX500  ");
    EXPECT_EQ(Node("d0")->GetModel(), "MX500");
    EXPECT_EQ(Node("d0")->GetProductId(), "MX500");
    api.SetAttribute("d0", &StorageApiInterface::PhysicalDriveAttrModel, "MX500");
    EXPECT_EQ(Node("d0")->GetModel(), "MX500");

    // An HBA reports firmware from the controller firmware attribute and product id from its PCI
    // device id. An array has no firmware, and an SEP's product id is its product text.
    api.SetAttribute("h0", &StorageApiInterface::CtrlAttrFirmware, "7.1");
    api.SetAttribute("h0", &StorageApiInterface::HbaAttrPciDeviceID, "0x1234");
    EXPECT_EQ(Node("h0")->GetFirmwareVersion(), "7.1");
    EXPECT_EQ(Node("h0")->GetProductId(), "0x1234");
    EXPECT_EQ(Node("a0")->GetFirmwareVersion(), "");
    api.SetAttribute("s0", &StorageApiInterface::SEPAttrProduct, "Box 12");
    EXPECT_EQ(Node("s0")->GetProductId(), "Box 12");
}

} // namespace
