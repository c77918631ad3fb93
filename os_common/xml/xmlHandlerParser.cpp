/*
 * Builds an XmlHandlerElement tree from XML text with the expat library. ParseText creates an
 * expat parser whose callbacks forward to StartElement, EndElement and CharacterData. These keep a
 * stack of open elements: the first start tag names the target element, and later ones create
 * children of the top of the stack. Limits on document size, depth, node count and text lengths
 * are checked as data arrives; a breached limit is recorded once and the callbacks ignore the
 * rest. After parsing, an expat error or the recorded limit becomes a FailedParseException with
 * the target cleared, and ParseFile reads a whole file into ParseText.
 */
#include "os_common/xml/xmlHandlerParser.h"

#include "os_common/file/fileHandler.h"
#include "os_common/generic/stringHelpers.h"

namespace Xml {

namespace {

extern "C" void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    // userData is the XmlHandlerParser set with XML_SetUserData in ParseText, so each expat
    // callback reaches the object that started the parse.
    static_cast<XmlHandlerParser*>(userData)->StartElement(name, attributes);
}

extern "C" void XMLCALL OnEndElement(void* userData, const XML_Char* name)
{
    static_cast<XmlHandlerParser*>(userData)->EndElement(name);
}

extern "C" void XMLCALL OnCharacterData(void* userData, const XML_Char* text, int length)
{
    static_cast<XmlHandlerParser*>(userData)->CharacterData(text, length);
}

} // namespace

XmlHandlerParser::XmlHandlerParser()
    : parser(nullptr), root(nullptr), nodeCount(0), limitLine(0), limitColumn(0)
{
}

XmlHandlerParser::~XmlHandlerParser()
{
    Release();
}

void XmlHandlerParser::Release()
{
    // Release frees the expat parser and forgets the stack and the target. It runs before each
    // parse, on every failure and from the destructor.
    if (parser != nullptr) {
        XML_ParserFree(parser);
        parser = nullptr;
    }
    openElements.clear();
    root = nullptr;
}

std::string XmlHandlerParser::Narrow(const XML_Char* text)
{
    std::string out;
    if (text != nullptr) {
        for (; *text != 0; ++text) {
            // Keeps the low byte of each XML_Char, so the tree holds one byte per character as the
            // writer expects.
            out += static_cast<char>(*text & 0xFF);
        }
    }
    return out;
}

std::string XmlHandlerParser::Narrow(const XML_Char* text, int length)
{
    std::string out;
    if (text != nullptr && length > 0) {
        out.reserve(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            out += static_cast<char>(text[i] & 0xFF);
        }
    }
    return out;
}

void XmlHandlerParser::RecordLimit(const std::string& what)
{
    // Only the first breached limit is kept, with the line and column expat had reached at that
    // moment.
    if (limitFailure.empty()) {
        limitFailure = what;
        limitLine = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
        limitColumn = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser));
    }
}

void XmlHandlerParser::ParseText(const std::string& text, XmlHandlerElement* target)
{
    // Release comes first because a parser object can be reused: the previous parse's expat parser
    // and stack are dropped.
    Release();
    limitFailure.clear();
    nodeCount = 0;

    if (target == nullptr) {
        FailedParseException failure(__FILE__, __LINE__);
        failure << "No element to parse into";
        throw failure;
    }
    // An oversized text is refused before expat sees it, and the target is cleared as on any other
    // failure.
    if (text.size() > kMaxDocumentBytes) {
        target->Clear();
        FailedParseException failure(std::string(), -1);
        failure << "Document of " << static_cast<unsigned long long>(text.size())
                << " bytes exceeds the limit of " << static_cast<unsigned long long>(kMaxDocumentBytes) << " bytes";
        throw failure;
    }

    parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacterData);

    // The target is emptied before parsing, so the parsed content replaces its content rather than
    // adding to it. root marks it as the element that the first start tag fills.
    target->Clear();
    root = target;

    XML_Status status = XML_STATUS_ERROR;
    try {
        // The whole text goes to expat in one call, marked as final.
        status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    } catch (...) {
        // A failure inside a callback (allocation): leave no partial tree.
        Release();
        target->Clear();
        throw;
    }
    // A limit breach does not stop expat, so success needs both an OK status and no recorded
    // limit. The expat parser itself stays until the next parse or destruction.
    if (status == XML_STATUS_OK && limitFailure.empty()) {
        openElements.clear();
        root = nullptr;
        return;
    }

    FailedParseException failure(std::string(), -1);
    // Expat errors are reported with expat's own code, description and position; otherwise the
    // recorded limit and its position are reported.
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser);
        const XML_LChar* description = XML_ErrorString(code);
        const unsigned long line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser));
        const unsigned long column = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser));
        failure << "Error Code: " << static_cast<int>(code) << "("
                << (description != nullptr ? std::string(description) : std::string("UNKNOWN_ERROR")) << ")"
                << " at line " << line << ", at column " << column << "\n"
                << ErrorContext(text, line, column);
    } else {
        failure << limitFailure << " at line " << limitLine << ", at column " << limitColumn << "\n"
                << ErrorContext(text, limitLine, limitColumn);
    }
    // Nothing of a failed parse is kept: the target is cleared before the exception leaves.
    Release();
    target->Clear();
    throw failure;
}

void XmlHandlerParser::ParseFile(FileManager::FileInterface* file, XmlHandlerElement* target)
{
    if (file == nullptr || !file->Exists() || !file->IsOpen()) {
        FailedParseException failure(__FILE__, __LINE__);
        failure << "Invalid/Closed file handler path=";
        if (file == nullptr) {
            failure << "0";
        } else {
            failure << file->GetPath();
        }
        throw failure;
    }

    // The position is remembered so the file is left where the caller had it, on success and on
    // failure alike.
    const int32_t position = file->Tell();
    const int32_t size = file->Size();
    // A size of zero or less skips this check; ParseText still checks the length of what is read.
    if (size > 0 && static_cast<unsigned long>(size) > kMaxDocumentBytes) {
        target->Clear();
        FailedParseException failure(std::string(), -1);
        failure << "File " << file->GetPath() << " of " << static_cast<unsigned long long>(size)
                << " bytes exceeds the limit of " << static_cast<unsigned long long>(kMaxDocumentBytes) << " bytes";
        throw failure;
    }

    // Rewinds so that the whole file is parsed, whatever the caller's position was.
    file->Rewind();
    const std::string content = file->ReadAll();
    try {
        ParseText(content, target);
    } catch (...) {
        if (position >= 0) {
            file->Seek(position, 1);
        }
        throw;
    }
    if (position >= 0) {
        file->Seek(position, 1);
    }
}

void XmlHandlerParser::StartElement(const XML_Char* name, const XML_Char** attributes)
{
    if (name == nullptr || root == nullptr || !limitFailure.empty()) {
        return;
    }
    // The stack holds the open elements, so its size is the current nesting depth.
    if (openElements.size() >= kMaxDepth) {
        RecordLimit("Elements nested deeper than " + ToString(static_cast<unsigned>(kMaxDepth)) + " levels");
        return;
    }
    size_t attributeCount = 0;
    for (const XML_Char** pair = attributes; pair != nullptr && pair[0] != nullptr; pair += 2) {
        ++attributeCount;
    }
    // The element and all its attributes are counted together before anything is created, so the
    // node limit is checked once per start tag.
    if (nodeCount + 1 + attributeCount > kMaxNodes) {
        RecordLimit("More than " + ToString(static_cast<unsigned>(kMaxNodes)) + " elements and attributes");
        return;
    }
    const std::string elementName = Narrow(name);
    if (elementName.size() > kMaxTextBytes) {
        RecordLimit("Element name longer than " + ToString(static_cast<unsigned>(kMaxTextBytes)) + " bytes");
        return;
    }

    XmlHandlerElement* current = nullptr;
    if (openElements.empty()) {
        // The document element fills the target itself: the target takes its name and no extra
        // child is created.
        root->SetName(elementName);
        current = root;
    } else {
        XmlHandlerElement* parent = openElements.back();
        // A parent that gains a child loses any text it held, such as whitespace before the first
        // child. CharacterData then stores no text for it, so an element holds either a value or
        // children.
        parent->SetValue(std::string());
        current = parent->CreateElement(elementName, std::string());
    }
    nodeCount += 1 + attributeCount;

    for (const XML_Char** pair = attributes; pair != nullptr && pair[0] != nullptr; pair += 2) {
        std::string attributeName = Narrow(pair[0]);
        std::string attributeValue = Narrow(pair[1]);
        if (attributeName.size() > kMaxTextBytes || attributeValue.size() > kMaxTextBytes) {
            RecordLimit("Attribute of element <" + elementName + "> longer than " +
                        ToString(static_cast<unsigned>(kMaxTextBytes)) + " bytes");
            return;
        }
        current->CreateAttribute(attributeName, attributeValue);
    }
    // The element is pushed only after all its attributes are stored, and EndElement pops it.
    openElements.push_back(current);
}

void XmlHandlerParser::EndElement(const XML_Char*)
{
    // After a limit breach the stack stops changing, because StartElement may have returned
    // without pushing.
    if (!limitFailure.empty()) {
        return;
    }
    if (!openElements.empty()) {
        // Expat checks that end tags match, so the name is not needed here.
        openElements.pop_back();
    }
}

void XmlHandlerParser::CharacterData(const XML_Char* text, int length)
{
    if (text == nullptr || length <= 0 || root == nullptr || !limitFailure.empty()) {
        return;
    }
    XmlHandlerElement* target = openElements.empty() ? root : openElements.back();
    if (!target->children.empty()) {
        return;
    }
    // Expat can deliver one text in several pieces, so the limit applies to the accumulated value.
    if (target->value.size() + static_cast<size_t>(length) > kMaxTextBytes) {
        RecordLimit("Text of element <" + target->name + "> longer than " +
                    ToString(static_cast<unsigned>(kMaxTextBytes)) + " bytes");
        return;
    }
    target->value += Narrow(text, length);
}

namespace {

// Line number (from 1) of the text as a view, or none past the last line.
bool FindLine(const std::string& text, unsigned long number, std::string_view& line)
{
    size_t start = 0;
    for (unsigned long current = 1; current < number; ++current) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
    const size_t end = text.find('\n', start);
    line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// The part [from, from + width) of a line, marked where it was cut.
std::string Window(std::string_view line, size_t from, size_t width)
{
    std::string out;
    // A mark goes in front only when text before from is left out, and after only when text past
    // from + width is left out. For a 100-byte line, from 20 and width 50 give mark, bytes 20 to
    // 69, mark.
    if (from > 0 && from < line.size()) {
        out += XmlHandlerParser::kContextCutMark;
    }
    if (from < line.size()) {
        out += line.substr(from, width);
        if (from + width < line.size()) {
            out += XmlHandlerParser::kContextCutMark;
        }
    }
    return out;
}

} // namespace

std::string XmlHandlerParser::ErrorContext(const std::string& text, unsigned long line, unsigned long column)
{
    // Line and column count from 1 here.
    if (line < 1 || column < 1) {
        return std::string();
    }
    std::string_view current;
    if (!FindLine(text, line, current)) {
        return std::string();
    }
    // Unsigned comparison: for a 10-byte line, columns 1 to 10 pass, and column 11 (10 > 9) gives
    // no context.
    if (column - 1 > static_cast<unsigned long>(current.size()) - 1) {
        return std::string();
    }
    // Long lines are quoted only around the column, so that a message
    // holding the context stays short whatever the document.
    const size_t caret = static_cast<size_t>(column - 1);
    // The window starts at most kContextBefore bytes before the column and, through width, ends
    // kContextAfter bytes after it.
    const size_t from = caret > kContextBefore ? caret - kContextBefore : 0;
    const size_t width = (caret - from) + kContextAfter;
    std::string_view previous;
    std::string_view next;
    std::string context;
    // Neighboring lines are cut at the same offsets so their columns line up; empty neighbors are
    // left out.
    if (line > 1 && FindLine(text, line - 1, previous) && !previous.empty()) {
        context += Window(previous, from, width) + "\n";
    }
    context += Window(current, from, width) + "\n";
    // The caret is shifted by the length of the leading cut mark when one was written, so it sits
    // under the reported column.
    const size_t marked = from > 0 && from < current.size() ? std::string_view(kContextCutMark).size() : 0;
    context += std::string(caret - from + marked, ' ') + "^\n";
    if (FindLine(text, line + 1, next) && !next.empty()) {
        context += Window(next, from, width) + "\n";
    }
    return context;
}

} // namespace Xml
