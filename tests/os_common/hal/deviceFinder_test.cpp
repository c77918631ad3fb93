/*
 * Exercises DeviceBase finders, which select nodes of a device tree by attribute matchers. The
 * fixture registers a controller c0 with the scripted storage API. Under c0 it registers two SEPs
 * whose product texts differ only in letter case, three drives with SAS, SATA and NVMe interfaces,
 * and a port p0. It then links the SEPs and drives as c0's children and p0 only as d0's associate.
 * The tests compare the AND and OR finders and the per-matcher case flag. They also check that a
 * search covers the start node and its descendants but not associates, and what happens with
 * duplicate, empty or nameless matchers.
 */
#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/deviceBase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using hal::DeviceBase;
using hal::DeviceSet;
using hal::StorageApiInterface;
using VelaTest::ScriptedStorageApi;

namespace {

// Keeps the set's own iteration order. The expected lists below are written in ascending id order,
// for example c0, d0, d1, d2, s0, s1, although s0 was added as a child first, so every comparison
// depends on that order.
std::vector<std::string> Ids(const DeviceSet& set)
{
    std::vector<std::string> ids;
    for (const DeviceBase* node : set) {
        ids.push_back(node->GetId());
    }
    return ids;
}

class DeviceFinderTest : public ::testing::Test {
protected:
    // AddDevice only records a device, its parent id and its kind text in the scripted API. Tree
    // links are made separately with AddChild and AddAssociate below.
    DeviceFinderTest()
    {
        api.AddDevice("c0", "", &StorageApiInterface::CtrlAttrNameType);
        api.AddDevice("s0", "c0", &StorageApiInterface::SEPAttrNameType);
        api.AddDevice("s1", "c0", &StorageApiInterface::SEPAttrNameType);
        api.AddDevice("d0", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("d1", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("d2", "c0", &StorageApiInterface::PhysicalDriveAttrNameType);
        api.AddDevice("p0", "c0", &StorageApiInterface::PortAttrNameType);
        // The two product texts differ only in case, so a case-insensitive matcher selects both
        // SEPs and a case-sensitive one selects just s0.
        api.SetAttribute("s0", &StorageApiInterface::SEPAttrProduct, "Box12 Backplane");
        api.SetAttribute("s1", &StorageApiInterface::SEPAttrProduct, "BOX12 backplane");
        api.SetValue("d0", &StorageApiInterface::PhysicalDriveAttrInterface,
                     &StorageApiInterface::PhysicalDriveAttrInterfaceValueSAS);
        api.SetValue("d1", &StorageApiInterface::PhysicalDriveAttrInterface,
                     &StorageApiInterface::PhysicalDriveAttrInterfaceValueSATA);
        api.SetValue("d2", &StorageApiInterface::PhysicalDriveAttrInterface,
                     &StorageApiInterface::PhysicalDriveAttrInterfaceValueNVME);
        // p0 is left out of c0's children, so the only route to it is as d0's associate.
        for (const char* id : {"s0", "s1", "d0", "d1", "d2"}) {
            Node("c0")->AddChild(Node(id));
        }
        Node("d0")->AddAssociate(Node("p0"));
    }

    // Creates a node on its first request and keeps ownership in the map. Later calls return the
    // same pointer, so the links made in the constructor and the lookups in the tests refer to one
    // object per id.
    DeviceBase* Node(const std::string& id)
    {
        auto found = nodes.find(id);
        if (found == nodes.end()) {
            found = nodes.emplace(id, std::make_unique<DeviceBase>(id, &api)).first;
        }
        return found->second.get();
    }

    ScriptedStorageApi api{true};
    std::map<std::string, std::unique_ptr<DeviceBase>> nodes;
};

// The third argument is the case flag read back as caseSensitive. With 0, "box12 BACKPLANE"
// matches both SEPs. SetMatcher then replaces that matcher in place with a case-sensitive one, so
// only s0 matches and the list still holds two matchers.
TEST_F(DeviceFinderTest, AllConditionsWithCaseInsensitiveProduct)
{
    DeviceBase::DeviceFinder finder;
    // The type matcher limits results to SEP nodes. Without it, c0 and the drives would be tested
    // against the product matcher too.
    finder.AddMatcher(api.AttrType, api.SEPAttrNameType, 1);
    finder.AddMatcher(api.SEPAttrProduct, "box12 BACKPLANE", 0);
    EXPECT_EQ(Ids(Node("c0")->FindDevices(finder)), (std::vector<std::string>{"s0", "s1"}));
    finder.SetMatcher(api.SEPAttrProduct, "Box12 Backplane", 1);
    EXPECT_EQ(Ids(finder.Find(Node("c0"))), (std::vector<std::string>{"s0"}));
    EXPECT_EQ(finder.GetMatchers().size(), 2u);
}

// An AND finder refuses a second matcher on the same attribute and keeps the first one. An OR
// finder accepts it and matches either value, giving d0 (SAS) and d1 (SATA).
TEST_F(DeviceFinderTest, DuplicateMatchersAndAlternatives)
{
    DeviceBase::AndDeviceFinder all;
    all.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSAS, 1);
    try {
        all.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSATA, 1);
        FAIL();
    } catch (const DeviceBase::DeviceFinder::DuplicateMatcherException& e) {
        EXPECT_EQ(e.GetDetail(), "Invalid override of finder attribute " + api.PhysicalDriveAttrInterface);
    }
    EXPECT_EQ(all.GetMatchers().size(), 1u);

    DeviceBase::OrDeviceFinder any;
    any.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSAS, 1);
    any.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSATA, 1);
    EXPECT_EQ(Ids(Node("c0")->FindDevices(any)), (std::vector<std::string>{"d0", "d1"}));
    // Several finders: the union of their matches.
    DeviceBase::DeviceFinder nvme;
    nvme.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueNVME, 1);
    // FindDevices over a list of finders returns the union: the AND finder contributes d0 and the
    // NVMe finder contributes d2.
    std::vector<DeviceBase::DeviceFinder> finders = {all, nvme};
    EXPECT_EQ(Ids(Node("c0")->FindDevices(finders)), (std::vector<std::string>{"d0", "d2"}));
}

// SetMatcherValue on an absent attribute adds a case-sensitive matcher, so lower-case text matches
// neither SEP. On an existing matcher it changes only the value and keeps its flag 0, so both SEPs
// match.
TEST_F(DeviceFinderTest, SetMatcherAndSetMatcherValue)
{
    DeviceBase::DeviceFinder finder;
    finder.SetMatcherValue(api.SEPAttrProduct, "box12 backplane");
    ASSERT_EQ(finder.GetMatchers().size(), 1u);
    EXPECT_EQ(finder.GetMatchers()[0].caseSensitive, 1);
    EXPECT_TRUE(finder.Find(Node("c0")).empty());
    finder.SetMatcher(api.SEPAttrProduct, "x", 0);
    finder.SetMatcherValue(api.SEPAttrProduct, "box12 backplane");
    ASSERT_EQ(finder.GetMatchers().size(), 1u);
    EXPECT_EQ(finder.GetMatchers()[0].caseSensitive, 0);
    EXPECT_EQ(finder.Find(Node("c0")).size(), 2u);
    // With no matchers, both Find and an OR finder's Matches throw rather than return an empty or
    // full result.
    finder.ClearMatchers();
    EXPECT_THROW(finder.Find(Node("c0")), DeviceBase::DeviceFinder::EmptyMatcherListException);
    DeviceBase::OrDeviceFinder any;
    EXPECT_THROW(any.Matches(Node("c0")), DeviceBase::DeviceFinder::EmptyMatcherListException);
    // Both finder kinds are driven through DeviceFinder pointers. An empty attribute name is
    // rejected by all three add and set calls and leaves the matcher list empty.
    for (DeviceBase::DeviceFinder* f : {static_cast<DeviceBase::DeviceFinder*>(&finder),
                                        static_cast<DeviceBase::DeviceFinder*>(&any)}) {
        EXPECT_THROW(f->AddMatcher("", "v", 1), DeviceBase::DeviceFinder::InvalidFinderAttributeNameException);
        EXPECT_THROW(f->SetMatcher("", "v", 1), DeviceBase::DeviceFinder::InvalidFinderAttributeNameException);
        EXPECT_THROW(f->SetMatcherValue("", "v"), DeviceBase::DeviceFinder::InvalidFinderAttributeNameException);
        EXPECT_TRUE(f->GetMatchers().empty());
    }
}

// A missing attribute compared with "" counts as a match. Find includes its start node and
// descends through children only. So starting at c0 leaves out p0, while starting at p0 returns
// just p0.
TEST_F(DeviceFinderTest, MissingAttributesAndLeavesAndAssociates)
{
    DeviceBase::DeviceFinder finder;
    finder.AddMatcher(api.SEPAttrWWID, "", 1);
    // Every device lacks a WWID, so every node below c0 (not the port, an
    // associate) matches an empty value.
    EXPECT_EQ(Ids(finder.Find(Node("c0"))), (std::vector<std::string>{"c0", "d0", "d1", "d2", "s0", "s1"}));
    EXPECT_EQ(Ids(finder.Find(Node("p0"))), (std::vector<std::string>{"p0"}));
    DeviceBase::DeviceFinder sas;
    sas.AddMatcher(api.PhysicalDriveAttrInterface, api.PhysicalDriveAttrInterfaceValueSAS, 1);
    EXPECT_EQ(Ids(sas.Find(Node("d0"))), (std::vector<std::string>{"d0"}));
    EXPECT_TRUE(sas.Find(Node("d1")).empty());
    // A node built with a null interface makes Find throw instead of treating its attributes as
    // empty.
    DeviceBase root("", nullptr);
    EXPECT_THROW(sas.Find(&root), DeviceBase::UseOfNullInterfaceException);
}

} // namespace
