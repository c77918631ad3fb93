/*
 * Tests VisitorDebugXML against hand-built TestTree devices by comparing its output, one line at a
 * time, with the expected text. The dump helper runs the visitor into a string stream and splits
 * the result into lines. The fixture clears the test classes' operation registries, the Hardware
 * and the log before and after each test, so operations one test registers cannot show up in
 * another test's output. The cases cover a bare root, a controller with operations, a capability,
 * an association and a refused write, escaping, and a device with no type.
 */
#include "storage_library/common/outputStream.h"
#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/visitorDebugXML.h"

#include "testTree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Core::AttributePair;
using Core::DevicePtr;
using TestTree::childAt;
using TestTree::TestController;
using TestTree::TestDrive;
using TestTree::TestRoot;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    // getline drops each '\n', so text that ends in a newline produces no empty final element.
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> dump(Core::Device& device)
{
    Common::shared_ptr<Common::OutputStreamToString> stream(new Common::OutputStreamToString());
    VisitorDebugXML visitor(stream);
    Core::OperationReturn result = visitor.visit(device);
    EXPECT_TRUE(result.isSuccess());
    // The dump must end in a newline; lines() alone would hide whether it did.
    EXPECT_EQ(stream->text().back(), '\n');
    return lines(stream->text());
}

// A write whose capability describes one argument with two values.
class Describing : public TestTree::ScriptedOperation {
public:
    // The base class is given no visit or filter, so only the capability tree below differs from a
    // plain write.
    Describing() : TestTree::ScriptedOperation("OPERATION_TEST_DESCRIBED", KIND_WRITE, 7) {}
    Common::shared_ptr<Core::Capability> capabilityImpl(DevicePtr) override
    {
        Common::shared_ptr<Core::Capability> root(new Core::Capability());
        // One class for ATTR_NAME_MODE holding two instances; "fast" is marked default, which the
        // dump writes as ATTR_NAME_DEFAULT_VALUE, while "slow" has no such mark.
        Common::shared_ptr<Core::Capability> mode(new CapabilityClass("ATTR_NAME_MODE", ATTR_VALUE_INSTANCE_TYPE_STRING,
                                                                      ATTR_VALUE_CARDINALITY_SINGLE,
                                                                      ATTR_VALUE_ACTION_ABSOLUTE,
                                                                      ATTR_VALUE_INSTANCE_RANGE_CLOSED));
        mode->addCapability(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance("fast", CapabilityInstance::Default(true), CapabilityInstance::Current(false))));
        mode->addCapability(Common::shared_ptr<Core::Capability>(new CapabilityInstance("slow")));
        root->addCapability(mode);
        return root;
    }
};

class DebugDump : public ::testing::Test {
protected:
    // Resetting on both sides also protects tests in other files from the shared static state.
    void SetUp() override { TestTree::resetTestClasses(); }
    void TearDown() override { TestTree::resetTestClasses(); }
};

TEST_F(DebugDump, RootOnlyGivesOpeningAttributesClosing)
{
    DevicePtr root(new TestRoot());
    root->setAttribute(AttributePair("ATTR_NAME_A", "1"));
    // The expected attribute lines are in name order, whatever order they were set in, and the
    // type value serves as both the opening and closing tag.
    EXPECT_EQ(dump(*root), (std::vector<std::string>{
                               "<ATTR_VALUE_TYPE_MOD_ROOT>",
                               "<Attribute ATTR_NAME_A=\"1\" />",
                               "<Attribute ATTR_NAME_TYPE=\"ATTR_VALUE_TYPE_MOD_ROOT\" />",
                               "<Attribute ATTR_NAME_UNIQUE_ID=\"TR\" />",
                               "</ATTR_VALUE_TYPE_MOD_ROOT>",
                           }));
}

TEST_F(DebugDump, WritesOperationsRefusalsAssociationsAndChildren)
{
    auto& controllers = DeviceOperationRegistry<TestController>::classOperations();
    controllers.push_back(TestTree::makeRead("OPERATION_TEST_READ", 7));
    controllers.push_back(Common::shared_ptr<Core::DeviceOperation>(new Describing()));
    controllers.push_back(TestTree::makeAssociateDrives());
    // The write goes on drives only, so each drive shows either an Operation or an
    // UnavailableOperation entry for it.
    DeviceOperationRegistry<TestDrive>::classOperations().push_back(TestTree::makeWrite("OPERATION_TEST_WRITE"));

    DevicePtr root = TestTree::buildTree({{1, {1, 2}}});
    DevicePtr controller = childAt(root, 0);
    // Only the second drive (bay 2) gets drive mix, so the write filter refuses it and accepts bay
    // 1.
    childAt(controller, 1)->setAttribute(AttributePair(ATTR_NAME_DRIVE_MIX, ATTR_VALUE_DRIVE_MIX_TRUE));
    class NoDiscovery : public Core::Device::ReenumeratePredicate {
    public:
        // Returning false keeps the children buildTree made instead of rediscovering them, while
        // the reenumeration still attaches the operations and the association that the dump shows.
        bool RediscoverChildren(DevicePtr) override { return false; }
    } keep;
    root->Reenumerate(keep);

    // The dump starts at the controller, so the root's tag and attributes do not appear and the
    // drives are nested inside the controller.
    const std::vector<std::string> text = dump(*controller);
    const std::vector<std::string> expected = {
        "<ATTR_VALUE_TYPE_ARRAY_CONTROLLER>",
        "<Attribute ATTR_NAME_TYPE=\"ATTR_VALUE_TYPE_ARRAY_CONTROLLER\" />",
        "<Attribute ATTR_NAME_UNIQUE_ID=\"TR:C1\" />",
        "<Operation Name=\"OPERATION_TEST_READ\"></Operation>",
        "<Operation Name=\"OPERATION_TEST_DESCRIBED\"><ATTR_NAME_CAPABILITY>",
        "<ATTR_NAME_CAPABILITY_CLASS ATTR_NAME_ACTION=\"ATTR_VALUE_ACTION_ABSOLUTE\" "
        "ATTR_NAME_ATTRIBUTE_NAME=\"ATTR_NAME_MODE\" ATTR_NAME_CARDINALITY=\"ATTR_VALUE_CARDINALITY_SINGLE\" "
        "ATTR_NAME_INSTANCE_RANGE=\"ATTR_VALUE_INSTANCE_RANGE_CLOSED\" "
        "ATTR_NAME_INSTANCE_TYPE=\"ATTR_VALUE_INSTANCE_TYPE_STRING\">",
        "<ATTR_NAME_CAPABILITY_INSTANCE ATTR_NAME_DEFAULT_VALUE=\"ATTR_VALUE_DEFAULT_VALUE_TRUE\" "
        "ATTR_NAME_MODE=\"fast\">",
        "</ATTR_NAME_CAPABILITY_INSTANCE>",
        "<ATTR_NAME_CAPABILITY_INSTANCE ATTR_NAME_MODE=\"slow\">",
        "</ATTR_NAME_CAPABILITY_INSTANCE>",
        "</ATTR_NAME_CAPABILITY_CLASS>",
        "</ATTR_NAME_CAPABILITY>",
        "</Operation>",
        "<Association name=\"ASSOCIATION_DATA_DRIVE\"><device ATTR_NAME_UNIQUE_ID=\"TR:C1:D1\" />",
        "<device ATTR_NAME_UNIQUE_ID=\"TR:C1:D2\" />",
        "</Association>",
        "<ATTR_VALUE_TYPE_PHYSICAL_DRIVE>",
        "<Attribute ATTR_NAME_TYPE=\"ATTR_VALUE_TYPE_PHYSICAL_DRIVE\" />",
        "<Attribute ATTR_NAME_UNIQUE_ID=\"TR:C1:D1\" />",
        "<Operation Name=\"OPERATION_TEST_WRITE\"></Operation>",
        "</ATTR_VALUE_TYPE_PHYSICAL_DRIVE>",
        "<ATTR_VALUE_TYPE_PHYSICAL_DRIVE>",
        "<Attribute ATTR_NAME_DRIVE_MIX=\"ATTR_VALUE_DRIVE_MIX_TRUE\" />",
        "<Attribute ATTR_NAME_TYPE=\"ATTR_VALUE_TYPE_PHYSICAL_DRIVE\" />",
        "<Attribute ATTR_NAME_UNIQUE_ID=\"TR:C1:D2\" />",
        "<UnavailableOperation  ATTR_NAME_OPERATION_NAME=\"OPERATION_TEST_WRITE\" "
        "ATTR_NAME_UNAVAILABLE_REASON=\"ATTR_VALUE_UNAVAILABLE_REASON_NOT_SUPPORTED\" "
        "ATTR_NAME_UNAVAILABLE_REASON_COMMENT=\"drive mix\"/>",
        "</ATTR_VALUE_TYPE_PHYSICAL_DRIVE>",
        "</ATTR_VALUE_TYPE_ARRAY_CONTROLLER>",
    };
    EXPECT_EQ(text, expected);
}

TEST_F(DebugDump, EscapesWhatItWrites)
{
    DevicePtr root(new TestRoot());
    root->setAttribute(AttributePair("ATTR_NAME_NOTE", "a<b & \"c\" > 'd'"));
    root->setAttribute(AttributePair(ATTR_NAME_TYPE, "T&<>"));
    const std::vector<std::string> text = dump(*root);
    // Five lines: the opening tag, the NOTE, TYPE and UNIQUE_ID attributes, then the closing tag.
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[0], "<T&amp;&lt;&gt;>");
    // All five characters & < > " ' are replaced with entities inside attribute values.
    EXPECT_EQ(text[1], "<Attribute ATTR_NAME_NOTE=\"a&lt;b &amp; &quot;c&quot; &gt; &apos;d&apos;\" />");
    EXPECT_EQ(text[4], "</T&amp;&lt;&gt;>");
}

TEST_F(DebugDump, DeviceWithoutTypeGivesEmptyTags)
{
    DevicePtr root(new TestRoot());
    root->removeAttribute(ATTR_NAME_TYPE);
    const std::vector<std::string> text = dump(*root);
    // Without a type only the unique id attribute remains between the two empty tags.
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text.front(), "<>");
    EXPECT_EQ(text.back(), "</>");
}

} // namespace
