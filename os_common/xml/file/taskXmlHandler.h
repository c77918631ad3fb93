// TASK.xml: whether the component may be installed on a running system, and
// the dependencies (a description and a restriction expression).
#pragma once

#include "os_common/xml/xmlHandlerBase.h"

#include <string>

namespace VelaComponent {

class TaskXmlHandler : public Xml::XmlHandlerBase {
public:
    // The document in force while no TASK.xml has been read.
    static const char* const kDefaultDocument;
    static const char* const kOnlinePath;

    // Holds the built-in default document, which allows online installation.
    TaskXmlHandler();
    ~TaskXmlHandler() override;

    void Read(FileManager::FileInterface* file) override;
    void Parse(const char* text) override;

    // True when the online attribute's first word is "yes" in any case.
    bool IsOnlineCapable() const;

private:
    void Validate() const;
};

} // namespace VelaComponent
