/*
 * Parses a whole XML document with expat into a tree of CMvkXMLNode objects under a "#DOCROOT"
 * element, then answers name and attribute lookups on that tree. Load reads a file into memory and
 * passes it to Parse. Parse installs the element, character-data and CDATA callbacks. Those
 * callbacks share one ParseState on Parse's stack, which tracks the node being filled, the depth,
 * the node count and whether a limit or an allocation failure has stopped the parse. Each node
 * owns its first child and its next sibling, so deleting the root frees the whole tree. After any
 * failure the reader is reset to an empty root with loaded_ at 0, and lookups find nothing until a
 * parse succeeds.
 */
#include "Source/mvkxmlreader.h"

#include <expat.h>

#include <climits>
#include <new>
#include <vector>

// The callbacks reinterpret expat's strings as WCHAR text, which holds only when XML_Char has the
// same 16-bit width, so a build against 8-bit expat fails to compile here rather than producing
// garbled names.
static_assert(sizeof(XML_Char) == sizeof(WCHAR), "the reader needs expat's 16-bit character build");

namespace {

// Views expat's text in place without copying; the pointer lives only for the callback that
// received it, which is why AddAttribute and SetValue copy the characters into strings.
const WCHAR* W(const XML_Char* text)
{
    return reinterpret_cast<const WCHAR*>(text);
}

bool IsWhite(WCHAR c)
{
    return c == WIDE(' ') || c == WIDE('\t') || c == WIDE('\n') || c == WIDE('\r') || c == WIDE('\v') ||
           c == WIDE('\f');
}

// Exact, case-sensitive comparison through lstrcmpW; a null on either side counts as different, so
// a null search name never matches.
bool SameName(LPCWSTR a, LPCWSTR b)
{
    return a != nullptr && b != nullptr && lstrcmpW(a, b) == 0;
}

// What one document may hold, the same as the installer's own reader
// allows; a document beyond any of them fails to parse like a malformed one.
constexpr size_t kMaxDocumentBytes = 8u * 1024u * 1024u;
constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxTextUnits = 64u * 1024u;
// Elements, attributes and text or CDATA nodes all count against this one budget; an element with
// three attributes uses four.
constexpr size_t kMaxNodes = 100000;

// Every callback of one Parse reaches this through expat's user data. current is where new
// children are linked. collecting says whether the current run of text is kept, newText that the
// next chunk opens a new run, and inCdata that chunks go straight into the CDATA node.
struct ParseState {
    XML_Parser parser = nullptr;
    size_t depth = 0;
    size_t nodes = 0;
    bool overLimit = false;
    CMvkXMLNode* current = nullptr;
    CMvkXMLNode* currentText = nullptr; // the text node being collected, or none
    unsigned char collecting = 1;
    unsigned char inCdata = 0;
    unsigned char newText = 0;
    bool outOfMemory = false;
};

// Stops the parse at a limit; false when the parse goes on.
bool OverLimit(ParseState* state, bool over)
{
    // Only the first breach stops expat; later calls just report it, so the result is true both
    // for a new breach and for one found earlier.
    if (over && !state->overLimit) {
        state->overLimit = true;
        XML_StopParser(state->parser, XML_FALSE);
    }
    return state->overLimit;
}

bool TextTooLong(const XML_Char* text)
{
    // Counting stops at the first unit past the limit, so a huge string costs at most 65,537
    // steps; a null string counts as short.
    size_t units = 0;
    while (text != nullptr && text[units] != 0) {
        if (++units > kMaxTextUnits) {
            return true;
        }
    }
    return false;
}

// A callback that runs out of memory stops the parse instead of unwinding
// through the parser.
template <typename F>
void Guarded(ParseState* state, F body)
{
    // After either stop flag is set, callbacks that expat still delivers are ignored.
    if (state->outOfMemory || state->overLimit) {
        return;
    }
    try {
        body();
    } catch (const std::bad_alloc&) {
        state->outOfMemory = true;
        XML_StopParser(state->parser, XML_FALSE);
    }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<ParseState*>(data);
    Guarded(state, [&]() {
        size_t count = 0;
        bool tooLong = TextTooLong(name);
        // expat passes name, value, name, value, then null; every pair is counted and every length
        // checked before anything is allocated.
        for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
            ++count;
            tooLong = tooLong || TextTooLong(attributes[i]) || TextTooLong(attributes[i + 1]);
        }
        // Depth is tested before the increment, so 256 levels are reached but never exceeded.
        // Example: 99,997 nodes used plus an element with 3 attributes gives 100,001, which stops
        // the parse.
        if (OverLimit(state, tooLong || state->depth >= kMaxDepth || state->nodes + 1 + count > kMaxNodes)) {
            return;
        }
        state->nodes += 1 + count;
        ++state->depth;
        // Each new element opens a fresh text run, so the first character chunk inside it decides
        // whether its text is kept.
        state->collecting = 1;
        state->newText = 1;
        auto node = std::make_unique<CMvkXMLNode>(CMvkXMLNode::kElement, W(name));
        for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
            node->AddAttribute(W(attributes[i]), W(attributes[i + 1]));
        }
        // The tree takes ownership before current moves down; later children and text attach to
        // this element until OnEnd climbs back.
        CMvkXMLNode* raw = node.release();
        state->current->Link(raw);
        state->current = raw;
    });
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto* state = static_cast<ParseState*>(data);
    // After a stop Parse discards the tree, so the position is no longer tracked.
    if (state->overLimit || state->outOfMemory) {
        return;
    }
    if (state->depth > 0) {
        --state->depth;
    }
    // The root has no parent, so a closing tag never moves current above #DOCROOT.
    if (state->current->GetParent() != nullptr) {
        state->current = state->current->GetParent();
    }
}

void XMLCALL OnCharacters(void* data, const XML_Char* text, int length)
{
    auto* state = static_cast<ParseState*>(data);
    // Checked outside Guarded because chars[0] is read below; one run of text may arrive in
    // several calls.
    if (length <= 0) {
        return;
    }
    const WCHAR* chars = W(text);
    const size_t count = static_cast<size_t>(length);
    Guarded(state, [&]() {
        // Inside CDATA, current is the #CDATA node itself, and every chunk, whitespace included,
        // is appended to it.
        if (state->inCdata != 0) {
            if (!OverLimit(state, state->current->GetValueLength() + count > kMaxTextUnits)) {
                state->current->AppendValue(chars, count);
            }
            return;
        }
        if (state->collecting == 0) {
            return;
        }
        if (state->newText != 0) {
            // The first chunk decides the whole run: if it starts with whitespace nothing is
            // collected until the next start tag, which drops indentation between elements.
            if (IsWhite(chars[0])) {
                state->collecting = 0;
                return;
            }
            state->newText = 0;
            // A #TEXT node is made only while the element has no children, so when it exists it is
            // always the first child.
            if (state->current->GetFirstChild() == nullptr) {
                if (OverLimit(state, count > kMaxTextUnits || state->nodes + 1 > kMaxNodes)) {
                    return;
                }
                ++state->nodes;
                auto node = std::make_unique<CMvkXMLNode>(CMvkXMLNode::kText, WIDE("#TEXT"));
                node->SetValue(chars, count);
                state->currentText = node.release();
                state->current->Link(state->currentText);
            } else {
                // Text after a child element has no place in the tree; it
                // is not kept (and so not leaked), and its further chunks
                // are dropped with it.
                state->currentText = nullptr;
            }
            return;
        }
        // Later chunks of a kept run are appended unless they begin with whitespace; such a chunk
        // is skipped, but the run stays open for the chunks after it.
        if (IsWhite(chars[0]) || state->currentText == nullptr) {
            return;
        }
        // The limit applies to the accumulated text, not to each chunk alone.
        if (OverLimit(state, state->currentText->GetValueLength() + count > kMaxTextUnits)) {
            return;
        }
        state->currentText->AppendValue(chars, count);
    });
}

void XMLCALL OnCdataStart(void* data)
{
    auto* state = static_cast<ParseState*>(data);
    Guarded(state, [&]() {
        if (OverLimit(state, state->nodes + 1 > kMaxNodes)) {
            return;
        }
        ++state->nodes;
        state->collecting = 1;
        state->inCdata = 1;
        // The CDATA node is linked like a child element and becomes current, so the section's text
        // goes into it whatever the element already holds.
        auto node = std::make_unique<CMvkXMLNode>(CMvkXMLNode::kText, WIDE("#CDATA"));
        // An empty value is set so that GetValue returns an empty string rather than none for an
        // empty section.
        node->SetValue(WIDE(""), 0);
        CMvkXMLNode* raw = node.release();
        state->current->Link(raw);
        state->current = raw;
    });
}

void XMLCALL OnCdataEnd(void* data)
{
    auto* state = static_cast<ParseState*>(data);
    // Runs even after a stop because it only resets flags; clearing collecting means text after
    // the section is not stored until the next start tag.
    state->collecting = 0;
    state->inCdata = 0;
    // Climbs only out of a node that OnCdataStart linked. Element names cannot begin with '#', so
    // no element is taken for one, and if the start was skipped, current stays where it is.
    if (state->current->GetParent() != nullptr && state->current->GetName() != nullptr &&
        SameName(state->current->GetName(), WIDE("#CDATA"))) {
        state->current = state->current->GetParent();
    }
}

} // namespace

// ------------------------------------------------------------------ nodes

CMvkXMLNode::CMvkXMLNode(int type, LPCWSTR name) : type_(type), name_(name != nullptr ? name : WIDE("")) {}

CMvkXMLNode::~CMvkXMLNode()
{
    // The subtree and the rest of the sibling chain are destroyed without
    // recursion, so that deep or long documents cannot exhaust the stack.
    std::vector<CMvkXMLNode*> pending;
    // Each node's links are cleared before it is deleted, so its own destructor finds nothing left
    // to free. Deleting any node also frees all its later siblings, so only the root, or a node
    // without siblings, can be deleted on its own.
    if (firstChild_ != nullptr) pending.push_back(firstChild_);
    if (nextSibling_ != nullptr) pending.push_back(nextSibling_);
    firstChild_ = nullptr;
    nextSibling_ = nullptr;
    while (!pending.empty()) {
        CMvkXMLNode* node = pending.back();
        pending.pop_back();
        if (node->firstChild_ != nullptr) pending.push_back(node->firstChild_);
        if (node->nextSibling_ != nullptr) pending.push_back(node->nextSibling_);
        node->firstChild_ = nullptr;
        node->nextSibling_ = nullptr;
        delete node;
    }
}

LPCWSTR CMvkXMLNode::GetAttribute(LPCWSTR name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    // i + 1 < size keeps the value index in range. Names compare case-sensitively, unlike the
    // case-insensitive value match in FindChild.
    for (size_t i = 0; i + 1 < attributes_.size(); i += 2) {
        if (lstrcmpW(attributes_[i].c_str(), name) == 0) {
            return attributes_[i + 1].c_str();
        }
    }
    return nullptr;
}

void CMvkXMLNode::AddAttribute(LPCWSTR name, LPCWSTR value)
{
    attributes_.emplace_back(name != nullptr ? name : WIDE(""));
    attributes_.emplace_back(value != nullptr ? value : WIDE(""));
}

void CMvkXMLNode::SetValue(const WCHAR* text, size_t length)
{
    value_.assign(text, length);
    hasValue_ = true;
}

void CMvkXMLNode::AppendValue(const WCHAR* text, size_t length)
{
    value_.append(text, length);
    hasValue_ = true;
}

void CMvkXMLNode::Link(CMvkXMLNode* child)
{
    child->parent_ = this;
    // Every later child goes right after the first one: linking A, B, C gives A, C, B, because C
    // is inserted ahead of B.
    if (firstChild_ == nullptr) {
        firstChild_ = child;
        return;
    }
    child->nextSibling_ = firstChild_->nextSibling_;
    firstChild_->nextSibling_ = child;
}

// ----------------------------------------------------------------- reader

CMvkXMLReader::CMvkXMLReader()
{
    Reset();
}

CMvkXMLReader::~CMvkXMLReader()
{
    delete root_;
    delete[] encoding_;
}

void CMvkXMLReader::Reset()
{
    // Deleting the root frees the whole tree. If new throws, root_ stays null with loaded_ at 0,
    // and FindChild checks loaded_ before it touches the root.
    delete root_;
    root_ = nullptr;
    loaded_ = 0;
    root_ = new CMvkXMLNode(CMvkXMLNode::kElement, WIDE("#DOCROOT"));
}

int CMvkXMLReader::Parse(const void* bytes, size_t size)
{
    try {
        // Resetting first means a failed parse never leaves an earlier document visible.
        Reset();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // The cap also keeps the int cast of the size passed to XML_Parse in range.
    if (size > kMaxDocumentBytes) {
        return kParseError;
    }
    XML_Parser parser = XML_ParserCreate(reinterpret_cast<const XML_Char*>(encoding_));
    if (parser == nullptr) {
        return kNoMemory;
    }
    ParseState state;
    state.parser = parser;
    state.current = root_;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnCharacters);
    XML_SetCdataSectionHandler(parser, OnCdataStart, OnCdataEnd);
    // The final flag is 1 because the whole document is here. A stopped parse returns an error
    // status, and the state flags tell a memory failure from a limit.
    const XML_Status status = XML_Parse(parser, static_cast<const char*>(bytes), static_cast<int>(size), 1);
    XML_ParserFree(parser);
    // Tested before status, so an allocation failure is reported as kNoMemory even though expat
    // also reports an error.
    if (state.outOfMemory) {
        Reset();
        return kNoMemory;
    }
    if (status != XML_STATUS_OK || state.overLimit) {
        Reset();
        return kParseError;
    }
    loaded_ = 1;
    return kLoaded;
}

int CMvkXMLReader::Load(LPCWSTR path)
{
    try {
        Reset();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kCannotOpen;
    }
    int result = kCannotRead;
    try {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
            result = kCannotRead;
        } else if (static_cast<unsigned long long>(size.QuadPart) > kMaxDocumentBytes) {
            result = kParseError; // refused before a byte of it is held
        } else {
            std::vector<char> buffer(static_cast<size_t>(size.QuadPart));
            DWORD total = 0;
            bool ok = true;
            // ReadFile may return fewer bytes than asked. Zero bytes before the buffer is full
            // means the file shrank, and that is reported as kCannotRead.
            while (total < buffer.size()) {
                DWORD got = 0;
                if (!ReadFile(file, buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &got, nullptr) ||
                    got == 0) {
                    ok = false;
                    break;
                }
                total += got;
            }
            result = ok ? Parse(buffer.data(), buffer.size()) : kCannotRead;
        }
    } catch (const std::bad_alloc&) {
        result = kNoMemory;
    }
    CloseHandle(file);
    // Keeps the reader empty on every failure path; a bad_alloc here is swallowed so that the
    // first result is still returned.
    if (result != kLoaded) {
        try {
            Reset();
        } catch (const std::bad_alloc&) {
        }
    }
    return result;
}

CMvkXMLNode* CMvkXMLReader::FindChild(CMvkXMLNode* parent, LPCWSTR name, LPCWSTR attributeName,
                                      LPCWSTR attributeValue) const
{
    if (loaded_ == 0 || name == nullptr) {
        return nullptr;
    }
    // A null parent searches the children of the document root, where the outermost element is.
    const CMvkXMLNode* from = parent != nullptr ? parent : root_;
    // The filter applies only when both name and value are given; with either one null, the first
    // child of that name is returned.
    const bool filter = attributeName != nullptr && attributeValue != nullptr;
    for (CMvkXMLNode* child = from->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!SameName(child->GetName(), name)) {
            continue;
        }
        if (!filter) {
            return child;
        }
        LPCWSTR value = child->GetAttribute(attributeName);
        if (value != nullptr && _wcsicmp(value, attributeValue) == 0) {
            return child;
        }
    }
    return nullptr;
}

LPCWSTR CMvkXMLReader::GetAttribute(const CMvkXMLNode* node, LPCWSTR name) const
{
    return node != nullptr ? node->GetAttribute(name) : nullptr;
}

LPCWSTR CMvkXMLReader::GetNodeValue(const CMvkXMLNode* node) const
{
    return node != nullptr ? node->GetValue() : nullptr;
}

LPCWSTR CMvkXMLReader::GetNodeName(const CMvkXMLNode* node) const
{
    return node != nullptr ? node->GetName() : nullptr;
}

CMvkXMLNode* CMvkXMLReader::FindChildNamed(const CMvkXMLNode* node, LPCWSTR name) const
{
    // Unlike FindChild, this works without a loaded document and does not fall back to the root.
    if (node == nullptr) {
        return nullptr;
    }
    for (CMvkXMLNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (SameName(child->GetName(), name)) {
            return child;
        }
    }
    return nullptr;
}

CMvkXMLNode* CMvkXMLReader::FindNextSiblingNamed(const CMvkXMLNode* node, LPCWSTR name) const
{
    if (node == nullptr) {
        return nullptr;
    }
    // The search starts after node, so calling it again on each result walks every sibling of that
    // name in link order.
    for (CMvkXMLNode* next = node->GetNextSibling(); next != nullptr; next = next->GetNextSibling()) {
        if (SameName(next->GetName(), name)) {
            return next;
        }
    }
    return nullptr;
}
