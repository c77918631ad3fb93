/*
 * Tests the restriction filter built from a task document. Each test reads or parses a task,
 * builds a RestrictionFilter over it and asks whether a scripted device is rejected, sometimes
 * also whether the rejection came from a status test. The fixture scripts a controller C in HBA
 * mode with an OK status, a controller BAD whose status is FAILED, and, under C, a SEP S and a
 * drive D with their firmware strings. Malformed operators and unknown attribute names are not
 * caught when the filter is built; they throw only when IsRejected evaluates the expression.
 */
#include "os_common/flash/filter/restrictionFilter.h"

#include "fixtures/scriptedStorageApi.h"
#include "os_common/hal/flashDevice.h"
#include "os_common/xml/file/taskXmlHandler.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

#include <string>

using hal::StorageApiInterface;
using VelaComponent::RestrictionFilter;
using VelaComponent::TaskXmlHandler;
using VelaTest::ScriptedStorageApi;

namespace {

class RestrictionFilterTest : public ::testing::Test {
protected:
    // Copies the named task file from the test data into the sandbox and returns the path to read.
    std::string Fixture(const std::string& name) { return xml_test::Install(sandbox, "task/" + name); }
    vela_test::ScopedSandbox sandbox;
    void SetUp() override
    {
        // Devices added with an empty parent are roots; S and D below name C as their parent.
        hw.AddDevice("C", "", &StorageApiInterface::CtrlAttrNameType);
        hw.SetValue("C", &StorageApiInterface::CtrlAttrStatus, &StorageApiInterface::CtrlAttrStatusValueOk);
        hw.SetValue("C", &StorageApiInterface::CtrlAttrControllerMode,
                    &StorageApiInterface::CtrlAttrControllerModeValueHba);
        hw.AddDevice("BAD", "", &StorageApiInterface::CtrlAttrNameType);
        // BAD's status is set as a raw string rather than one of the interface's named values, so
        // status expressions see FAILED.
        hw.SetAttribute("BAD", &StorageApiInterface::CtrlAttrStatus, "FAILED");
        hw.AddDevice("S", "C", &StorageApiInterface::SEPAttrNameType);
        hw.SetAttribute("S", &StorageApiInterface::SEPAttrFirmware, "1.0");
        hw.AddDevice("D", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
        hw.SetAttribute("D", &StorageApiInterface::PhysicalDriveAttrFirmware, "1.5");
    }

    ScriptedStorageApi hw;
};

TEST_F(RestrictionFilterTest, WithoutRestrictionsNothingIsRefused)
{
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    // The empty name stands for a task that is never read; with it and both fixture files, C must
    // be accepted.
    for (const char* file : {"", "empty_restrictions.xml", "online_no.xml"}) {
        TaskXmlHandler task;
        if (*file != 0) {
            task.ReadFile(Fixture(file).c_str());
        }
        RestrictionFilter filter(&task);
        // statusCause starts true so the check below shows that IsRejected clears it even when
        // nothing is rejected.
        bool statusCause = true;
        EXPECT_FALSE(filter.IsRejected(&ctrl, statusCause)) << file;
        EXPECT_FALSE(statusCause) << file;
    }
    // A filter with no task at all rejects nothing; this uses the overload without the status
    // flag.
    RestrictionFilter none(nullptr);
    EXPECT_FALSE(none.IsRejected(&ctrl));
}

TEST_F(RestrictionFilterTest, UsesTheFirstExpressionAndTheDescription)
{
    TaskXmlHandler task;
    task.ReadFile(Fixture("online_yes.xml").c_str());
    RestrictionFilter filter(&task);
    EXPECT_EQ(filter.GetDescription(), "Drives behind a controller in HBA mode are not updated.");
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    hal::FlashDevice::Ctrl bad("BAD", &hw);
    bool statusCause = true;
    // C is in HBA mode, so the first expression rejects it, and not because of its status.
    EXPECT_TRUE(filter.IsRejected(&ctrl, statusCause));
    EXPECT_FALSE(statusCause);
    EXPECT_FALSE(filter.IsRejected(&bad)); // the second expression (always true) is ignored
}

TEST_F(RestrictionFilterTest, TheFilterKeepsItsOwnCopyOfTheExpression)
{
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    auto task = std::make_unique<TaskXmlHandler>();
    task->ReadFile(Fixture("online_yes.xml").c_str());
    RestrictionFilter filter(task.get());
    // The task is destroyed before evaluation: the filter must hold the expression itself, not a
    // pointer into the task.
    task.reset();
    EXPECT_TRUE(filter.IsRejected(&ctrl));
}

TEST_F(RestrictionFilterTest, RecursiveExpressionsMarkTheStatusCause)
{
    TaskXmlHandler task;
    task.ReadFile(Fixture("recursive_bad_status.xml").c_str());
    RestrictionFilter filter(&task);
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    hal::FlashDevice::Ctrl bad("BAD", &hw);
    bool statusCause = false;
    // BAD is rejected by its FAILED status, so the flag reports a status cause.
    EXPECT_TRUE(filter.IsRejected(&bad, statusCause));
    EXPECT_TRUE(statusCause);
    EXPECT_FALSE(filter.IsRejected(&ctrl, statusCause));
    EXPECT_FALSE(statusCause); // cleared before every test
}

TEST_F(RestrictionFilterTest, DeferExpressionsSwitchDevicesThatCanDefer)
{
    // NEW differs from D only in its firmware, 2.5 against 1.5, so any difference in outcome comes
    // from the firmware the expression tests.
    hw.AddDevice("NEW", "C", &StorageApiInterface::PhysicalDriveAttrNameType);
    hw.SetAttribute("NEW", &StorageApiInterface::PhysicalDriveAttrFirmware, "2.5");
    TaskXmlHandler task;
    task.ReadFile(Fixture("defer_old_firmware.xml").c_str());
    RestrictionFilter filter(&task);

    // A drive without deferred download modes cannot defer: refused.
    hal::FlashDevice::Disk old("D", &hw);
    EXPECT_TRUE(filter.IsRejected(&old));
    EXPECT_EQ(old.GetTakesEffect(), hal::TakesEffectUnset);

    // A drive that does not match stays as it is.
    hal::FlashDevice::Disk recent("NEW", &hw);
    EXPECT_FALSE(filter.IsRejected(&recent));
    EXPECT_EQ(recent.GetTakesEffect(), hal::TakesEffectUnset);

    // A SEP supports deferred activation: accepted, now deferred.
    Xml::XmlHandlerElement always("expr-defer");
    always.CreateAttribute("operator", "eq");
    always.CreateAttribute("lhs", "a");
    always.CreateAttribute("rhs", "a");
    TaskXmlHandler sepTask;
    // The restriction compares a with a, so it matches every device; whether a match is refused
    // depends only on whether the device can defer.
    sepTask.Parse("<task><installation><install><install_caps online='yes'/></install></installation>"
                  "<dependencies><restrictions><expr-defer operator='eq' lhs='a' rhs='a'/></restrictions>"
                  "</dependencies></task>");
    RestrictionFilter sepFilter(&sepTask);
    hal::FlashDevice::SEP sep("S", &hw);
    EXPECT_FALSE(sepFilter.IsRejected(&sep));
    EXPECT_EQ(sep.GetTakesEffect(), hal::TakesEffectDeferred);

    // A node that is not flashable stays refused.
    hal::DeviceBase plain("S", &hw);
    EXPECT_TRUE(sepFilter.IsRejected(&plain));
}

TEST_F(RestrictionFilterTest, SelfReferencingOperatorsAreMalformed)
{
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    // Each expression names expr-recursive or expr-defer as its operator, on its own tag or nested
    // inside an AND.
    const char* const expressions[] = {
        "<expr operator='expr-recursive'/>",
        "<expr operator='expr-defer'/>",
        "<expr-recursive operator='expr-defer'/>",
        "<expr-defer operator='expr-defer'/>",
        "<expr operator='AND'><expr operator='eq' lhs='a' rhs='a'/><expr-defer operator='expr-recursive'/></expr>",
    };
    for (const char* expression : expressions) {
        TaskXmlHandler task;
        // Wraps each expression in a minimal task with one install section and a single
        // restriction.
        const std::string text =
            std::string("<task><installation><install><install_caps online='yes'/></install></installation>"
                        "<dependencies><restrictions>") +
            expression + "</restrictions></dependencies></task>";
        task.Parse(text.c_str());
        RestrictionFilter filter(&task);
        try {
            // Parsing and constructing succeed; reaching FAIL means evaluation accepted the
            // self-reference.
            filter.IsRejected(&ctrl);
            FAIL() << expression;
        } catch (const Xml::XmlBooleanExpression::MalformedExpressionException& failure) {
            EXPECT_NE(failure.GetDetail().find("refers back to its own tag"), std::string::npos)
                << failure.GetDetail();
        }
    }
    TaskXmlHandler task;
    // The same refusal must hold for a self-reference read from a file.
    task.ReadFile(Fixture("self_referencing.xml").c_str());
    RestrictionFilter filter(&task);
    EXPECT_THROW(filter.IsRejected(&ctrl), Xml::XmlBooleanExpression::MalformedExpressionException);
}

TEST_F(RestrictionFilterTest, UnknownAttributeNamesFailOnEvaluation)
{
    TaskXmlHandler task;
    // device:Nope names no known attribute; parsing accepts it and evaluation throws.
    task.Parse("<task><installation><install><install_caps online='yes'/></install></installation>"
               "<dependencies><restrictions><expr operator='eq' lhs='device:Nope' rhs='x'/></restrictions>"
               "</dependencies></task>");
    RestrictionFilter filter(&task);
    hal::FlashDevice::Ctrl ctrl("C", &hw);
    EXPECT_THROW(filter.IsRejected(&ctrl), Xml::XmlDeviceMatcher::InvalidAttributeSymbol);
}

} // namespace
