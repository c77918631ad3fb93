/*
 * Holds the TASK.xml document and answers whether the component may be installed online. The
 * constructor loads a built-in default that allows it; Read and Parse replace the document through
 * the base handler and then require a non-empty online attribute.
 */
#include "os_common/xml/file/taskXmlHandler.h"

#include "os_common/generic/stringHelpers.h"

namespace VelaComponent {

const char* const TaskXmlHandler::kDefaultDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                     "<task>\n"
                                                     "  <installation>\n"
                                                     "    <install>\n"
                                                     "      <install_caps online=\"yes\"/>\n"
                                                     "    </install>\n"
                                                     "  </installation>\n"
                                                     "</task>\n";

const char* const TaskXmlHandler::kOnlinePath = "installation/install/install_caps/online";

TaskXmlHandler::TaskXmlHandler()
{
    // The default passes through the same Validate as a file that is read.
    Xml::XmlHandlerBase::Parse(kDefaultDocument);
    Validate();
}

TaskXmlHandler::~TaskXmlHandler() = default;

void TaskXmlHandler::Read(FileManager::FileInterface* file)
{
    Xml::XmlHandlerBase::Read(file);
    Validate();
}

void TaskXmlHandler::Parse(const char* text)
{
    Xml::XmlHandlerBase::Parse(text);
    Validate();
}

bool TaskXmlHandler::IsOnlineCapable() const
{
    // The value is upper-cased before the comparison, so "yes", "Yes" and "YES" all give true, and
    // "no" gives false.
    return ToUpper(GetAttributeAs<std::string>(kOnlinePath)) == "YES";
}

void TaskXmlHandler::Validate() const
{
    // An attribute that is present but empty is refused as if it were missing.
    if (!root.HasAttribute(kOnlinePath) || root.GetAttributeValue(kOnlinePath).empty()) {
        VELA_THROW_DETAIL(InvalidOrMissingTagException, "Attribute Value At: " << kOnlinePath);
    }
}

} // namespace VelaComponent
