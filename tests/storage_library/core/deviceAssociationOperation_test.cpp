// The association frame: candidates of the target type at or below the
// search root (the whole tree under the mod root when none is given), links
// in the predicate's directions, each (owner, name, member) once, counts.
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceAssociationOperation.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Core::DevicePtr;
using Core::DeviceAssociationOperation;
using TestTree::childAt;

// Smallest concrete operation: the name is fixed and visit does nothing, so only the association
// frame inherited from DeviceAssociationOperation is exercised.
class Link : public DeviceAssociationOperation {
public:
    explicit Link(const std::string& target) : DeviceAssociationOperation(target) {}
    std::string nameImpl() const override { return "OPERATION_TEST_LINK"; }
    Core::OperationReturn visit(Core::Device&) override { return Core::OperationReturn(); }
};

// Passes the candidates whose unique id is listed; records every pair asked.
class Listed : public DeviceAssociationOperation::AssociationPredicate {
public:
    Listed(const char* name, uint32_t flags, std::vector<std::string> passing)
        : AssociationPredicate(name, flags), passing_(std::move(passing))
    {
    }
    // Logs "source>candidate" before deciding, so asked lists every candidate offered in order,
    // rejected ones included; a candidate passes when its unique id is in passing_.
    bool test(DevicePtr source, DevicePtr candidate) override
    {
        asked.push_back(source->GetUniqueId() + ">" + candidate->GetUniqueId());
        for (const std::string& id : passing_) {
            if (candidate->GetUniqueId() == id) return true;
        }
        return false;
    }
    std::vector<std::string> asked;

private:
    std::vector<std::string> passing_;
};

// Every association of every device of the tree: "owner name: members".
std::map<std::string, std::string> Links(const DevicePtr& root)
{
    std::map<std::string, std::string> out;
    // std::function lets the lambda recurse through children; each key joins owner id and
    // association name, and each value lists the members comma-separated in association order.
    std::function<void(const DevicePtr&)> walk = [&](const DevicePtr& d) {
        for (auto a = d->AssociationsBegin(); a != d->AssociationsEnd(); ++a) {
            std::string members;
            for (auto m = (*a)->devicesBegin(); m != (*a)->devicesEnd(); ++m) {
                members += (members.empty() ? "" : ",") + (*m)->GetUniqueId();
            }
            // A device without associations adds no key, while an empty association would add a
            // key with an empty value; the last table case relies on that difference.
            out[d->GetUniqueId() + " " + (*a)->getName()] = members;
        }
        for (auto c = d->ChildrenBegin(); c != d->ChildrenEnd(); ++c) walk(*c);
    };
    walk(root);
    return out;
}

class AssociationFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestTree::resetTestClasses();
        // TR: C1 (D1, D2), C2 (D3)
        root = TestTree::buildTree({{1, {1, 2}}, {2, {3}}});
        c1 = childAt(root, 0);
        c2 = childAt(root, 1);
    }
    // The table loop calls SetUp and TearDown itself for each case; releasing the pointers here
    // lets each built tree go before the next one is built.
    void TearDown() override
    {
        c1.reset();
        c2.reset();
        root.reset();
        TestTree::resetTestClasses();
    }
    DevicePtr root, c1, c2;
};

TEST_F(AssociationFrame, DirectionsRootsAndCounts)
{
    using P = DeviceAssociationOperation::AssociationPredicate;
    // Each case gives the direction flags, whether the search runs with no root, which candidates
    // pass, the expected count and the full association map afterwards.
    struct Case {
        const char* label;
        uint32_t flags;
        bool wholeTree;
        std::vector<std::string> passing;
        unsigned count;
        std::map<std::string, std::string> links;
    } const cases[] = {
        {"forward: the source lists the candidates", P::FORWARD, false, {"TR:C1:D1", "TR:C1:D2"}, 2,
         {{"TR:C1 ASSOCIATION_DATA_DRIVE", "TR:C1:D1,TR:C1:D2"}}},
        {"backward: each candidate lists the source", P::BACKWARD, false, {"TR:C1:D2"}, 1,
         {{"TR:C1:D2 ASSOCIATION_DATA_DRIVE", "TR:C1"}}},
        {"both ways, two links per candidate", P::BOTH, false, {"TR:C1:D1"}, 2,
         {{"TR:C1 ASSOCIATION_DATA_DRIVE", "TR:C1:D1"}, {"TR:C1:D1 ASSOCIATION_DATA_DRIVE", "TR:C1"}}},
        {"the search stays below its root", P::FORWARD, false, {"TR:C2:D3"}, 0, {}},
        {"no root: the whole tree", P::FORWARD, true, {"TR:C1:D1", "TR:C2:D3"}, 2,
         {{"TR:C1 ASSOCIATION_DATA_DRIVE", "TR:C1:D1,TR:C2:D3"}}},
        {"nothing passes: no association, not an empty one", P::BOTH, true, {}, 0, {}},
    };
    for (const Case& c : cases) {
        // Rebuilding per case keeps links from one case out of the next; the first pass rebuilds
        // over the tree the framework already set up.
        SetUp();
        Link link(ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
        Listed predicate(ASSOCIATION_DATA_DRIVE, c.flags, c.passing);
        // The source is always C1, and an empty DevicePtr as root searches the whole tree; in the
        // stays-below case D3 sits under C2, outside C1, so no passing drive is offered and the
        // count is 0.
        EXPECT_EQ(link.associate(c1, predicate, c.wholeTree ? DevicePtr() : c1), c.count) << c.label;
        EXPECT_EQ(Links(root), c.links) << c.label;
        TearDown();
    }
}

TEST_F(AssociationFrame, CandidatesArePresentDevicesOfTheTypeInWalkOrderTheSourceIncluded)
{
    // D2 is deleted, leaving D1 and D3 as the present drives.
    childAt(c1, 1)->SetDeleted(true);
    Link link(ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    Listed predicate(ASSOCIATION_DATA_DRIVE, DeviceAssociationOperation::AssociationPredicate::FORWARD, {});
    const DevicePtr d1 = childAt(c1, 0);
    link.associate(d1, predicate, ATTR_VALUE_TYPE_PHYSICAL_DRIVE, root);
    // The source D1 is offered to itself, deleted D2 is skipped, and TR and the controllers are
    // not drives; since nothing passes, no links are made.
    EXPECT_EQ(predicate.asked, (std::vector<std::string>{"TR:C1:D1>TR:C1:D1", "TR:C1:D1>TR:C2:D3"}));
    // A type given on the call replaces the operation's own; the root itself
    // comes first.
    Listed controllers(ASSOCIATION_DATA_DRIVE, DeviceAssociationOperation::AssociationPredicate::FORWARD, {});
    // Only C1 is a controller at or below root C1, so it is the single candidate.
    link.associate(d1, controllers, ATTR_VALUE_TYPE_ARRAY_CONTROLLER, c1);
    EXPECT_EQ(controllers.asked, (std::vector<std::string>{"TR:C1:D1>TR:C1"}));
}

TEST_F(AssociationFrame, RepeatedLinksListTheMemberOnceAndCountAgain)
{
    Link link(ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    using P = DeviceAssociationOperation::AssociationPredicate;
    // first links both ways with D1 (C1 to D1 and D1 to C1, 2), second forward with D1 and D2 (2,
    // though C1 to D1 already exists), spare forward with D2 (1).
    Listed first(ASSOCIATION_DATA_DRIVE, P::BOTH, {"TR:C1:D1"});
    Listed second(ASSOCIATION_DATA_DRIVE, P::FORWARD, {"TR:C1:D1", "TR:C1:D2"});
    Listed spare(ASSOCIATION_SPARE_DRIVE, P::FORWARD, {"TR:C1:D2"});
    // The counts of the predicates in list order: 2 + 2 + 1.
    EXPECT_EQ(link.associateAll(c1, {&first, &second, &spare}, c1), 5u);
    // Each predicate meets every candidate below the root, in walk order.
    const std::vector<std::string> walk{"TR:C1>TR:C1:D1", "TR:C1>TR:C1:D2"};
    EXPECT_EQ(first.asked, walk);
    EXPECT_EQ(second.asked, walk);
    EXPECT_EQ(spare.asked, walk);
    // D1 appears once in C1's data-drive list although two predicates linked it.
    const auto once = Links(root);
    EXPECT_EQ(once, (std::map<std::string, std::string>{{"TR:C1 ASSOCIATION_DATA_DRIVE", "TR:C1:D1,TR:C1:D2"},
                                                        {"TR:C1 ASSOCIATION_SPARE_DRIVE", "TR:C1:D2"},
                                                        {"TR:C1:D1 ASSOCIATION_DATA_DRIVE", "TR:C1"}}));
    // Running the same list again counts all 5 links again but leaves the map unchanged.
    EXPECT_EQ(link.associateAll(c1, {&first, &second, &spare}, c1), 5u);
    EXPECT_EQ(Links(root), once);
}

} // namespace
