// Builds an element tree from XML text with expat (16-bit character build).
#pragma once

#include "os_common/exception_handling/runtimeExceptionBase.h"
#include "os_common/xml/xmlHandlerElement.h"

#include <expat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace FileManager {
class FileInterface;
}

namespace Xml {

class XmlHandlerParser {
public:
    VELA_EXCEPTION_CLASS(FailedParseException, RuntimeExceptionBase, "Failed to parse XML data");

    // Limits on what one document may hold; a document beyond any of them
    // fails to parse like a malformed one.
    static constexpr size_t kMaxDocumentBytes = 8u * 1024u * 1024u;
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxTextBytes = 64u * 1024u;
    // A discovery file writes fewer than 30 elements and attributes for a
    // device: the one the component writes for a machine of ten thousand
    // devices reads back.
    static constexpr size_t kMaxNodes = 400000;

    XmlHandlerParser();
    virtual ~XmlHandlerParser();
    XmlHandlerParser(const XmlHandlerParser&) = delete;
    XmlHandlerParser& operator=(const XmlHandlerParser&) = delete;

    // Fills root from the text, or raises FailedParseException and leaves
    // root without children, attributes or value.
    void ParseText(const std::string& text, XmlHandlerElement* root);
    // Reads the whole file and parses it; the file's position is kept.
    void ParseFile(FileManager::FileInterface* file, XmlHandlerElement* root);

    virtual void StartElement(const XML_Char* name, const XML_Char** attributes);
    virtual void EndElement(const XML_Char* name);
    virtual void CharacterData(const XML_Char* text, int length);

    // The lines around a failure, with a caret under the column. Lines are
    // quoted from kContextBefore characters before the column to
    // kContextAfter after it; where a line was cut, kContextCutMark says so.
    static constexpr size_t kContextBefore = 80;
    static constexpr size_t kContextAfter = 80;
    static constexpr const char* kContextCutMark = "[...]";
    static std::string ErrorContext(const std::string& text, unsigned long line, unsigned long column);
    // Keeps the low 8 bits of each 16-bit unit.
    static std::string Narrow(const XML_Char* text);
    static std::string Narrow(const XML_Char* text, int length);

private:
    void Release();
    void RecordLimit(const std::string& what);

    XML_Parser parser;
    XmlHandlerElement* root;
    std::vector<XmlHandlerElement*> openElements;
    size_t nodeCount;
    std::string limitFailure;
    unsigned long limitLine;
    unsigned long limitColumn;
};

} // namespace Xml
