/*
 * Exercises DeviceFinder over a small test tree: upward searches run from the start device toward
 * the root, downward ones in pre-order, criteria are matched by comparing texts, and deleted
 * devices stay hidden except from DeletedDeviceFinder. It also covers DeviceAssociation
 * membership, an association operation's addAssociationMember, and the mod root handed out by
 * DeviceFactory or built as Schema::ModRoot. The Finder fixture rebuilds TR with C1 (D1, D2) and
 * C2 (D3) for each test. The ids helper turns result lists into unique ids in list order, so
 * comparisons check order too.
 */
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceAssociationOperation.h"
#include "storage_library/core/deviceFactory.h"
#include "storage_library/core/deviceFinder.h"
#include "storage_library/core/library.h"
#include "storage_library/schema/modRoot.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DeviceFinder;
using Core::DevicePtr;
using TestTree::childAt;

std::vector<std::string> ids(const Core::DeviceList& devices)
{
    std::vector<std::string> result;
    for (Core::DeviceList::const_iterator it = devices.begin(); it != devices.end(); ++it) {
        result.push_back((*it)->GetUniqueId());
    }
    return result;
}

class Finder : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestTree::resetTestClasses();
        root = TestTree::buildTree({{1, {1, 2}}, {2, {3}}});
    }
    void TearDown() override
    {
        // The tree pointer is released before the test classes are reset.
        root.reset();
        TestTree::resetTestClasses();
    }
    DevicePtr root;
};

TEST_F(Finder, UpwardsFindsTheNearestMatch)
{
    // This is D2, and its nearest controller upward is its parent C1.
    DevicePtr drive = childAt(childAt(root, 0), 1);
    DeviceFinder finder(drive);
    finder.addAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    EXPECT_EQ(finder.findFirst(DeviceFinder::DIRECTION_UP).get(), childAt(root, 0).get());

    // The start device is tested too, so a search from C1 answers C1 itself.
    DeviceFinder fromController(childAt(root, 0));
    fromController.addAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_ARRAY_CONTROLLER));
    EXPECT_EQ(fromController.findFirst(DeviceFinder::DIRECTION_UP).get(), childAt(root, 0).get());

    Core::DeviceList all;
    DeviceFinder everything(drive);
    // With no criteria every device on the way up is listed: start, parent, root.
    everything.find(all, DeviceFinder::DIRECTION_UP);
    EXPECT_EQ(ids(all), (std::vector<std::string>{"TR:C1:D2", "TR:C1", "TR"}));
}

TEST_F(Finder, DownwardsWalksInPreOrder)
{
    Core::DeviceList all;
    DeviceFinder finder(root);
    finder.find(all, DeviceFinder::DIRECTION_DOWN);
    // Each parent comes before its children, and children keep their insertion order.
    EXPECT_EQ(ids(all), (std::vector<std::string>{"TR", "TR:C1", "TR:C1:D1", "TR:C1:D2", "TR:C2", "TR:C2:D3"}));

    Core::DeviceList drives;
    DeviceFinder byType(root);
    byType.addAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_PHYSICAL_DRIVE));
    byType.find(drives, DeviceFinder::DIRECTION_DOWN);
    EXPECT_EQ(ids(drives), (std::vector<std::string>{"TR:C1:D1", "TR:C1:D2", "TR:C2:D3"}));

    DeviceFinder byId(root);
    byId.addAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, "TR:C2:D3"));
    EXPECT_EQ(byId.findFirst(DeviceFinder::DIRECTION_DOWN).get(), childAt(childAt(root, 1), 0).get());
    // The second unique-id criterion replaces the first, and no device has TR:C9, so findFirst
    // returns an empty pointer.
    byId.addAttribute(AttributePair(ATTR_NAME_UNIQUE_ID, "TR:C9"));
    EXPECT_FALSE(byId.findFirst(DeviceFinder::DIRECTION_DOWN));

    Core::DeviceList none;
    DeviceFinder startOnly(root);
    // A direction value other than DIRECTION_UP or DIRECTION_DOWN leaves only the start device in
    // the list.
    startOnly.find(none, 7);
    EXPECT_EQ(ids(none), (std::vector<std::string>{"TR"}));
}

TEST_F(Finder, CriteriaCompareTexts)
{
    DevicePtr drive = childAt(childAt(root, 0), 0);
    drive->setAttribute(AttributePair("ATTR_NAME_COUNT", "12"));
    DeviceFinder finder(root);
    // Stored as the text "12" and sought as the number 12, they match because both sides are
    // compared as texts.
    finder.addAttribute(AttributePair("ATTR_NAME_COUNT", 12u));
    EXPECT_EQ(finder.findFirst(DeviceFinder::DIRECTION_DOWN).get(), drive.get());

    // Held texts and other values, each against criteria given as texts and
    // as numbers: equal when their texts are equal.
    struct Case {
        const char* label;
        Core::AttributeValue stored;
        Core::AttributeValue criterion;
        bool matches;
    } const cases[] = {
        {"text against text", Core::AttributeValue(std::string("12")), Core::AttributeValue(std::string("12")), true},
        {"text against number", Core::AttributeValue(std::string("12")), Core::AttributeValue(12u), true},
        {"number against text", Core::AttributeValue(12u), Core::AttributeValue(std::string("12")), true},
        {"number against number", Core::AttributeValue(12u), Core::AttributeValue(12u), true},
        {"C text against text", Core::AttributeValue("12"), Core::AttributeValue(std::string("12")), true},
        {"text against a longer text", Core::AttributeValue(std::string("12")), Core::AttributeValue("123"), false},
        {"padded text against number", Core::AttributeValue(std::string("012")), Core::AttributeValue(12u), false},
        {"number against another number", Core::AttributeValue(13u), Core::AttributeValue(std::string("12")), false},
        {"empty text against empty text", Core::AttributeValue(std::string()), Core::AttributeValue(""), true},
    };
    // Each case overwrites D1's attribute, then checks matches directly and through a full
    // downward find, which must list D1 alone or nothing; "012" fails against 12 since the texts
    // differ, and "12" against "123" shows there is no prefix match.
    for (const Case& c : cases) {
        drive->setAttribute(AttributePair("ATTR_NAME_COUNT", c.stored));
        DeviceFinder one(root);
        one.addAttribute(AttributePair("ATTR_NAME_COUNT", c.criterion));
        EXPECT_EQ(one.matches(drive), c.matches) << c.label;
        Core::DeviceList found;
        one.find(found, DeviceFinder::DIRECTION_DOWN);
        EXPECT_EQ(ids(found), c.matches ? std::vector<std::string>{"TR:C1:D1"} : std::vector<std::string>{}) << c.label;
    }

    // A second criterion of a name replaces the first.
    drive->setAttribute(AttributePair("ATTR_NAME_COUNT", "12"));
    DeviceFinder replaced(root);
    replaced.addAttribute(AttributePair("ATTR_NAME_COUNT", "13"));
    EXPECT_FALSE(replaced.matches(drive));
    replaced.addAttribute(AttributePair("ATTR_NAME_COUNT", "12"));
    EXPECT_TRUE(replaced.matches(drive));
    replaced.addAttribute(AttributePair("ATTR_NAME_COUNT", "11"));
    EXPECT_FALSE(replaced.matches(drive));

    DeviceFinder empty(root);
    // An absent attribute does not equal the empty text, so this criterion matches nothing.
    empty.addAttribute(AttributePair("ATTR_NAME_ABSENT", ""));
    EXPECT_FALSE(empty.findFirst(DeviceFinder::DIRECTION_DOWN));
    EXPECT_FALSE(empty.matches(drive));
    DeviceFinder nothing(root);
    // A finder without criteria matches any device.
    EXPECT_TRUE(nothing.matches(drive));
}

TEST_F(Finder, DeletedDevicesAreInvisibleExceptToTheDeletedFinder)
{
    DevicePtr controller = childAt(root, 0);
    // Deleting C1 also hides D1 and D2 from the downward walk, though they are not marked
    // themselves.
    controller->SetDeleted(true);
    Core::DeviceList visible;
    DeviceFinder finder(root);
    finder.find(visible, DeviceFinder::DIRECTION_DOWN);
    EXPECT_EQ(ids(visible), (std::vector<std::string>{"TR", "TR:C2", "TR:C2:D3"}));

    Core::DeviceList all;
    // DeletedDeviceFinder lists all six devices, the deleted C1 included.
    Core::DeletedDeviceFinder deleted(root);
    deleted.find(all, DeviceFinder::DIRECTION_DOWN);
    EXPECT_EQ(all.size(), 6u);

    DeviceFinder up(childAt(controller, 0));
    up.addAttribute(AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_MOD_ROOT));
    EXPECT_FALSE(up.findFirst(DeviceFinder::DIRECTION_UP)); // stops below the deleted parent
    Core::DeviceList upwards;
    DeviceFinder any(childAt(controller, 0));
    any.find(upwards, DeviceFinder::DIRECTION_UP);
    // Even with no criteria, only D1 itself is collected.
    EXPECT_EQ(ids(upwards), (std::vector<std::string>{"TR:C1:D1"}));
}

TEST_F(Finder, AssociationMembers)
{
    Core::DeviceAssociation association(ASSOCIATION_PORT_DEVICE);
    EXPECT_EQ(association.getName(), ASSOCIATION_PORT_DEVICE);
    DevicePtr drive = childAt(childAt(root, 0), 0);
    // Adding the same device twice succeeds both times and stores it twice, as the count of one
    // after a single removal shows.
    EXPECT_TRUE(association.AddDevice(drive));
    EXPECT_TRUE(association.AddDevice(drive));
    // RemoveDevice returns the iterator after the removed entry, here the second copy of D1.
    Core::DeviceIterator after = association.RemoveDevice(drive);
    EXPECT_EQ(after->get(), drive.get());
    std::size_t members = 0;
    for (Core::DeviceIterator it = association.devicesBegin(); it != association.devicesEnd(); ++it) {
        ++members;
    }
    EXPECT_EQ(members, 1u);
    // Removing a non-member returns end.
    EXPECT_EQ(association.RemoveDevice(childAt(root, 1)), association.devicesEnd());
    // hasMember takes a raw pointer and still finds the remaining copy.
    EXPECT_TRUE(association.hasMember(drive.get()));
}

class Link : public Core::DeviceAssociationOperation {
public:
    explicit Link(const std::string& target) : Core::DeviceAssociationOperation(target) {}
    std::string nameImpl() const override { return "OPERATION_TEST_LINK"; }
    Core::OperationReturn visit(Core::Device&) override { return Core::OperationReturn(); }
};

TEST_F(Finder, AssociationOperationsLinkOncePerMember)
{
    Link link(ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    EXPECT_EQ(link.getKind(), 3);
    EXPECT_EQ(link.getPhaseFlags(), 7);
    EXPECT_EQ(link.getTargetType(), ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    DevicePtr controller = childAt(root, 0);
    // matchesTarget compares the device type with the target, and an empty target matches any
    // device.
    EXPECT_FALSE(link.matchesTarget(*controller));
    EXPECT_TRUE(link.matchesTarget(*childAt(controller, 0)));
    EXPECT_TRUE(Link("").matchesTarget(*controller));

    link.addAssociationMember(ASSOCIATION_DATA_DRIVE, controller, childAt(controller, 0));
    link.addAssociationMember(ASSOCIATION_DATA_DRIVE, controller, childAt(controller, 1));
    // Unlike AddDevice, addAssociationMember does not store a repeated member again; the first
    // call created the association on the controller.
    link.addAssociationMember(ASSOCIATION_DATA_DRIVE, controller, childAt(controller, 0));
    Common::shared_ptr<Core::DeviceAssociation> association = controller->GetAssociation(ASSOCIATION_DATA_DRIVE);
    ASSERT_TRUE(association);
    std::vector<std::string> members;
    for (Core::DeviceIterator it = association->devicesBegin(); it != association->devicesEnd(); ++it) {
        members.push_back((*it)->GetUniqueId());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"TR:C1:D1", "TR:C1:D2"}));
}

TEST(TreeRoot, FactoryAnswersOneRefreshedLibraryRoot)
{
    Core::DeviceFactory factory;
    DevicePtr root = factory.getRoot();
    ASSERT_TRUE(root);
    // A second factory returns the same root object.
    EXPECT_EQ(Core::DeviceFactory().getRoot().get(), root.get());
    EXPECT_EQ(root->getAttributeString(ATTR_NAME_TYPE), ATTR_VALUE_TYPE_MOD_ROOT);
    EXPECT_EQ(root->getAttributeString(ATTR_NAME_KIVOMOD_VERSION), "4.10.43.0 2019-04-23");
    // The unique id starts with "MR:", and GetUniqueId returns the same text as the attribute.
    EXPECT_EQ(root->getAttributeString(ATTR_NAME_UNIQUE_ID).rfind("MR:", 0), 0u);
    EXPECT_EQ(root->GetUniqueId(), root->getAttributeString(ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ(root->GetSharedSelf().get(), root.get());
    EXPECT_FALSE(root->HasParent());
    EXPECT_FALSE(root->IsWriteRegistrationPending()); // refreshed once
}

TEST(TreeRoot, EachRootHasItsOwnInstanceNumber)
{
    DevicePtr first(new Schema::ModRoot());
    DevicePtr second(new Schema::ModRoot());
    // Each root gets its own unique id, yet Equals still holds, so the comparison does not depend
    // on the id.
    EXPECT_NE(first->GetUniqueId(), second->GetUniqueId());
    EXPECT_TRUE(first->Equals(*second));
    // CloneTree keeps the id, and the clone's GetSharedSelf points at the clone, not the original.
    DevicePtr copy = first->CloneTree();
    EXPECT_EQ(copy->GetUniqueId(), first->GetUniqueId());
    EXPECT_EQ(copy->GetSharedSelf().get(), copy.get());
    TestTree::TestRoot other;
    // A root of another type is not equal.
    EXPECT_FALSE(first->Equals(other));
}

} // namespace
