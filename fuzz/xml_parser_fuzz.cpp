// Any text either parses or fails with FailedParseException; what parses is
// written back as XML that parses again to the same text.
#include "os_common/xml/xmlHandlerElement.h"
#include "os_common/xml/xmlHandlerParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Xml::XmlHandlerElement root("fuzz");
    Xml::XmlHandlerParser parser;
    try {
        parser.ParseText(text, &root);
    } catch (const Xml::XmlHandlerParser::FailedParseException&) {
        if (!root.IsEmpty()) {
            std::abort(); // a failed parse leaves no content
        }
        return 0;
    }

    const std::string written = root.ToString();
    Xml::XmlHandlerElement again("again");
    Xml::XmlHandlerParser second;
    try {
        second.ParseText(written, &again);
    } catch (const Xml::XmlHandlerParser::FailedParseException&) {
        std::abort(); // the writer produced XML that does not parse
    }
    if (again.ToString() != written) {
        std::abort(); // writing is not stable
    }

    // Copies are independent of their source.
    Xml::XmlHandlerElement copy(root);
    root.Clear();
    if (copy.ToString() != written) {
        std::abort();
    }
    return 0;
}
