/*
 * Holds a document as one root element and fills it from a file object, a path or a text by
 * handing the content to XmlHandlerParser, which replaces whatever the root held. Lookups go
 * straight to the root, so a path starts below the document element.
 */
#include "os_common/xml/xmlHandlerBase.h"

#include "os_common/file/fileHandler.h"
#include "os_common/xml/xmlHandlerParser.h"

namespace Xml {

XmlHandlerBase::XmlException::XmlException(const std::string& message, const std::string& file, int line)
    : RuntimeExceptionBase(message, file, line)
{
}

XmlHandlerBase::XmlHandlerBase() : root(std::string(), std::string())
{
}

XmlHandlerBase::~XmlHandlerBase()
{
    root.Clear();
}

void XmlHandlerBase::Read(FileManager::FileInterface* file)
{
    // A null, missing or unopened file is refused before any parsing, which leaves the root as it
    // was.
    if (file == nullptr || !file->Exists() || !file->IsOpen()) {
        InvalidXmlFileException failure(__FILE__, __LINE__);
        failure << "Failed to open XML file";
        throw failure;
    }
    XmlHandlerParser parser;
    parser.ParseFile(file, &root);
}

void XmlHandlerBase::Parse(const char* text)
{
    if (text == nullptr) {
        XmlHandlerParser::FailedParseException failure(__FILE__, __LINE__);
        failure << "No XML text given";
        throw failure;
    }
    const std::string copy(text);
    XmlHandlerParser parser;
    parser.ParseText(copy, &root);
}

void XmlHandlerBase::ReadFile(const char* path)
{
    FileManager::FileHandler file(path, 1);
    file.Open(path, 1);
    // The file is closed whether Read succeeds or throws, and the exception then travels on
    // unchanged.
    try {
        Read(&file);
    } catch (...) {
        if (file.IsOpen()) {
            file.Close();
        }
        throw;
    }
    if (file.IsOpen()) {
        file.Close();
    }
}

XmlHandlerElement* XmlHandlerBase::GetElement(std::string path) const
{
    return root.GetElement(path, 0);
}

XmlHandlerElement XmlHandlerBase::GetElementCopy(std::string path) const
{
    // GetElement never returns null, so an absent path copies the shared null element into a
    // nameless empty element.
    return XmlHandlerElement(*GetElement(path));
}

std::string XmlHandlerBase::ToString() const
{
    return root.ToString();
}

} // namespace Xml
