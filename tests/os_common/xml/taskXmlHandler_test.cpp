/*
 * Tests TaskXmlHandler. A fresh handler holds a built-in default document that allows online
 * installs. Reading a task file replaces that answer with the online attribute at
 * installation/install/install_caps. gtest builds a new fixture for each test, and each loop row
 * builds its own handler, so no state passes between cases. The cases pin how the online word is
 * matched and which failures throw with which detail. They also pin whether a failed read keeps
 * the default's yes or leaves online denied.
 */
#include "os_common/xml/file/taskXmlHandler.h"

#include "os_common/xml/xmlHandlerParser.h"

#include "xmlTestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using VelaComponent::TaskXmlHandler;

namespace {

class TaskXmlHandlerTest : public ::testing::Test {
protected:
    // Installs the named file from the task folder into this test's sandbox and returns the string
    // xml_test::Install gives back, which ReadFile takes as its path.
    std::string Fixture(const std::string& name) { return xml_test::Install(sandbox, "task/" + name); }
    vela_test::ScopedSandbox sandbox;
};

TEST_F(TaskXmlHandlerTest, StartsWithTheDefaultDocument)
{
    // Pins the length of the raw default text, so an edit to it fails here even when ToString
    // would lay the tree out the same way.
    EXPECT_EQ(std::strlen(TaskXmlHandler::kDefaultDocument), 153u);
    TaskXmlHandler task;
    EXPECT_TRUE(task.IsOnlineCapable());
    // The default document has no dependencies element, so the lookup yields the shared null
    // element rather than nullptr.
    EXPECT_EQ(task.GetElement("dependencies/restrictions"), Xml::XmlHandlerElement::GetNullElement());
    EXPECT_EQ(task.ToString(), "<task>\n\t<installation>\n\t\t<install>\n\t\t\t<install_caps online=\"yes\" />\n"
                               "\t\t</install>\n\t</installation>\n</task>\n");
}

TEST_F(TaskXmlHandlerTest, ReadsTheOnlineAttribute)
{
    struct Case {
        const char* file;
        bool online;
        const char* failure; // detail of InvalidOrMissingTagException, or null
    };
    // The last two rows throw InvalidOrMissingTagException naming the online attribute's path. The
    // handler still answers false afterwards, so a read that throws here never leaves the
    // default's yes in place.
    const Case cases[] = {
        {"online_yes.xml", true, nullptr},
        {"other_root.xml", true, nullptr},
        {"online_no.xml", false, nullptr},
        {"online_blank.xml", false, nullptr},
        {"online_empty.xml", false, "Attribute Value At: installation/install/install_caps/online"},
        {"no_install_caps.xml", false, "Attribute Value At: installation/install/install_caps/online"},
    };
    for (const Case& c : cases) {
        TaskXmlHandler task;
        try {
            task.ReadFile(Fixture(c.file).c_str());
            // Reached only when ReadFile returned; a row that expects a failure must not get here.
            EXPECT_EQ(c.failure, nullptr) << c.file;
        } catch (const Xml::XmlHandlerBase::InvalidOrMissingTagException& failure) {
            ASSERT_NE(c.failure, nullptr) << c.file;
            EXPECT_EQ(failure.GetDetail(), c.failure) << c.file;
            // what() is the fixed message, a newline and a tab, then the detail.
            EXPECT_EQ(std::string(failure.what()), std::string("A required tag in the XML data is missing\n\t") +
                                                        c.failure);
        }
        // Checked after both the normal and the catch path, so it also covers the state a throwing
        // read leaves behind.
        EXPECT_EQ(task.IsOnlineCapable(), c.online) << c.file;
    }
}

TEST_F(TaskXmlHandlerTest, OnlineWordsTable)
{
    struct Case {
        const char* value;
        bool online;
    };
    // Matching ignores case and surrounding spaces and looks only at the first word, so ' yes '
    // and 'yes please' pass while 'yess', 'y' and 'true' fail.
    const Case cases[] = {{"yes", true}, {"Yes", true}, {"YES", true}, {" yes ", true}, {"yes please", true},
                          {"y", false},  {"true", false}, {"no", false}, {"   ", false}, {"yess", false}};
    for (const Case& c : cases) {
        TaskXmlHandler task;
        const std::string text = std::string("<task><installation><install><install_caps online=\"") + c.value +
                                 "\"/></install></installation></task>";
        task.Parse(text.c_str());
        EXPECT_EQ(task.IsOnlineCapable(), c.online) << "'" << c.value << "'";
    }
}

TEST_F(TaskXmlHandlerTest, MalformedFileLeavesNoOnlinePermission)
{
    TaskXmlHandler task;
    try {
        task.ReadFile(Fixture("malformed.xml").c_str());
        FAIL();
    } catch (const Xml::XmlHandlerParser::FailedParseException& failure) {
        EXPECT_EQ(failure.GetDetail(), "Error Code: 7(mismatched tag) at line 3, at column 42\n"
                                       "  <installation>\n"
                                       "    <install><install_caps online=\"yes\"></install>\n"
                                       "                                         ^\n"
                                       "  </installation>\n");
    }
    // A parse failure leaves online denied, unlike the missing file below, where the default's yes
    // survives.
    EXPECT_FALSE(task.IsOnlineCapable());
}

TEST_F(TaskXmlHandlerTest, MissingFileFails)
{
    TaskXmlHandler task;
    // The path is not in the sandbox, so opening fails before any parsing and the handler's tree
    // is left as it was.
    EXPECT_THROW(task.ReadFile("C:\\data\\absent.xml"), Xml::XmlHandlerBase::InvalidXmlFileException);
    EXPECT_TRUE(task.IsOnlineCapable()); // the default stays in force
}

TEST_F(TaskXmlHandlerTest, ExposesTheDependencies)
{
    TaskXmlHandler task;
    task.ReadFile(Fixture("online_yes.xml").c_str());
    EXPECT_EQ(task.GetElement("dependencies/description")->GetValue(),
              "Drives behind a controller in HBA mode are not updated.");
    EXPECT_EQ(task.GetElement("dependencies/restrictions")->GetChildElements().size(), 2u);
    // GetElementCopy returns an element by value, so the attribute is read from a copy rather than
    // from the handler's tree.
    EXPECT_EQ(task.GetElementCopy("dependencies/restrictions/expr").GetAttributeValue("rhs"),
              "attr:CtrlAttrControllerModeValueHba");
}

} // namespace
