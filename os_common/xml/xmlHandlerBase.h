// Base of the component's XML document handlers: owns the document's root
// element, reads a document from a file object, a path or a text, and answers
// path lookups from the root. Handlers that validate override Read and Parse.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/threads/nonCopyable.h"
#include "os_common/xml/xmlHandlerElement.h"

#include <string>

namespace FileManager {
class FileInterface;
}

namespace Xml {

class XmlHandlerBase : public VelaComponent::NonCopyable, public PrintableInterface {
public:
    class XmlException : public RuntimeExceptionBase {
    public:
        XmlException(const std::string& message, const std::string& file, int line);
    };
    VELA_EXCEPTION_CLASS(InvalidXmlFileException, XmlException,
                         "Path to XML file is invalid or file could not be read");
    VELA_EXCEPTION_CLASS(InvalidOrMissingTagException, XmlException, "A required tag in the XML data is missing");

    XmlHandlerBase();
    ~XmlHandlerBase() override;

    // Parses the whole (open) file into the root.
    virtual void Read(FileManager::FileInterface* file);
    // Parses the text into the root.
    virtual void Parse(const char* text);
    // Opens the path for reading and calls Read through the virtual call.
    virtual void ReadFile(const char* path);
    virtual XmlHandlerElement* GetElement(std::string path) const;
    virtual XmlHandlerElement GetElementCopy(std::string path) const;

    // The whole document as the element writer writes it.
    std::string ToString() const override;

    template <typename T>
    T GetElementAs(const std::string& path, unsigned int index = 0) const
    {
        return root.GetElementAs<T>(path, index);
    }
    template <typename T>
    T GetAttributeAs(const std::string& path) const
    {
        return root.GetAttributeAs<T>(path);
    }

protected:
    XmlHandlerElement root;
};

} // namespace Xml
