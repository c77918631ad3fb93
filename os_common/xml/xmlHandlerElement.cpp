/*
 * Stores an XML element as a name, a text value and owned vectors of child and attribute pointers,
 * which Clear and the destructor delete. Path lookups split on "/" and descend one name at a time.
 * Instead of null pointers they return shared null objects, so chained lookups can go on. The
 * writer half turns a tree back into indented text: it escapes values and maps names and bytes
 * into forms an XML reader accepts. WrittenText applies the same byte mapping to texts that are
 * compared with the written form.
 */
#include "os_common/xml/xmlHandlerElement.h"

#include "os_common/generic/stringHelpers.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_set>

namespace Xml {

namespace {

// Pieces of a "/"-separated path. GetElement and GetAttribute treat an empty result as naming the
// element itself or no attribute.
std::vector<std::string> SplitPath(const std::string& path)
{
    return Split(path, "/", false);
}

} // namespace

// ---------------------------------------------------------------------------
// Attributes

XmlHandlerElement::XmlHandlerAttribute::XmlHandlerAttribute(const std::string& name, const std::string& value)
    : name(name), value(value)
{
}

std::string XmlHandlerElement::XmlHandlerAttribute::GetName() const
{
    return name;
}

std::string XmlHandlerElement::XmlHandlerAttribute::GetValue() const
{
    return value;
}

bool XmlHandlerElement::XmlHandlerAttribute::IsNull() const
{
    // An attribute with both parts empty reads as the null attribute, so HasAttribute reports it
    // absent.
    return name.empty() && value.empty();
}

XmlHandlerElement::NullAttribute::NullAttribute() : XmlHandlerAttribute(std::string(), std::string())
{
}

// ---------------------------------------------------------------------------
// Shared null objects

XmlHandlerElement::NullElement::NullElement() : XmlHandlerElement(std::string(), std::string())
{
}

// The setters and creators of the shared null element do nothing, so a write through a failed
// lookup cannot give the null object content. Callers of CreateElement or CreateAttribute on it
// get nullptr.
void XmlHandlerElement::NullElement::SetName(const std::string&)
{
}

void XmlHandlerElement::NullElement::SetValue(const std::string&)
{
}

XmlHandlerElement* XmlHandlerElement::NullElement::CreateElement(const std::string&, std::string)
{
    return nullptr;
}

XmlHandlerElement::XmlHandlerAttribute* XmlHandlerElement::NullElement::CreateAttribute(const std::string&,
                                                                                      const std::string&)
{
    return nullptr;
}

XmlHandlerElement* XmlHandlerElement::GetNullElement()
{
    // Function-local static: built on first use and shared by every lookup that finds nothing.
    static NullElement nullElement;
    return &nullElement;
}

XmlHandlerElement::XmlHandlerAttribute* XmlHandlerElement::GetNullAttribute()
{
    static NullAttribute nullAttribute;
    return &nullAttribute;
}

void XmlHandlerElement::InitNullElement()
{
    GetNullElement();
}

void XmlHandlerElement::InitNullAttribute()
{
    GetNullAttribute();
}

namespace {
// Both shared null objects exist before any document is read.
[[maybe_unused]] const bool nullObjectsReady = (XmlHandlerElement::InitNullElement(), XmlHandlerElement::InitNullAttribute(), true);
} // namespace

// ---------------------------------------------------------------------------
// Elements

XmlHandlerElement::XmlHandlerElement(const std::string& name, std::string value) : name(name), value(std::move(value))
{
}

// Name and value are copied here; children and attributes are copied deeply through
// CopyContentFrom.
XmlHandlerElement::XmlHandlerElement(const XmlHandlerElement& other)
    : PrintableInterface(other), name(other.name), value(other.value)
{
    CopyContentFrom(other);
}

XmlHandlerElement& XmlHandlerElement::operator=(const XmlHandlerElement& other)
{
    // The shared null element never takes content.
    if (this != &other && this != GetNullElement()) {
        // The copy is made before anything is cleared, so if copying throws this element keeps its
        // old content. Swapping takes over the copy's owned pointers, and the copy then destroys
        // the empty vectors that Clear left.
        XmlHandlerElement copy(other);
        Clear();
        name = std::move(copy.name);
        value = std::move(copy.value);
        children.swap(copy.children);
        attributes.swap(copy.attributes);
    }
    return *this;
}

XmlHandlerElement::~XmlHandlerElement()
{
    // The qualified call runs this class's Clear; during destruction a derived override is not
    // reachable anyway.
    XmlHandlerElement::Clear();
}

void XmlHandlerElement::CopyContentFrom(const XmlHandlerElement& other)
{
    try {
        for (const XmlHandlerAttribute* attribute : other.attributes) {
            // The slot is added before the object is allocated. A failing push_back therefore
            // leaks nothing, and a failing new leaves a nullptr slot that Clear skips or deletes
            // harmlessly.
            attributes.push_back(nullptr);
            attributes.back() = new XmlHandlerAttribute(attribute->GetName(), attribute->GetValue());
        }
        for (const XmlHandlerElement* child : other.children) {
            children.push_back(nullptr);
            children.back() = new XmlHandlerElement(*child);
        }
    } catch (...) {
        // A throwing constructor gets no destructor call, so the children and attributes already
        // copied are freed here before the exception goes on.
        XmlHandlerElement::Clear();
        throw;
    }
}

std::string XmlHandlerElement::ToString() const
{
    return WriteElement(this, 0);
}

std::string XmlHandlerElement::GetName() const
{
    return name;
}

std::string XmlHandlerElement::GetValue() const
{
    return value;
}

void XmlHandlerElement::SetName(const std::string& newName)
{
    name = newName;
}

void XmlHandlerElement::SetValue(const std::string& newValue)
{
    value = newValue;
}

XmlHandlerElement* XmlHandlerElement::CreateElement(const std::string& childName, std::string childValue)
{
    try {
        // The unique_ptr keeps the child until push_back has stored it. If push_back throws, the
        // child is freed and bad_alloc is turned into FailedAllocateMemoryException.
        std::unique_ptr<XmlHandlerElement> child(new XmlHandlerElement(childName, std::move(childValue)));
        children.push_back(child.get());
        return child.release();
    } catch (const std::bad_alloc&) {
        VELA_THROW_DETAIL(FailedAllocateMemoryException, "Failed to create element " << childName);
    }
}

XmlHandlerElement::XmlHandlerAttribute* XmlHandlerElement::CreateAttribute(const std::string& attributeName,
                                                                           const std::string& attributeValue)
{
    try {
        // Same ownership hand-over as CreateElement. Duplicate names are appended, and
        // GetAttribute then finds the first one.
        std::unique_ptr<XmlHandlerAttribute> attribute(new XmlHandlerAttribute(attributeName, attributeValue));
        attributes.push_back(attribute.get());
        return attribute.release();
    } catch (const std::bad_alloc&) {
        VELA_THROW_DETAIL(FailedAllocateMemoryException, "Failed to create attribute " << attributeName);
    }
}

XmlHandlerElement* XmlHandlerElement::GetElement(const std::string& path, unsigned int index) const
{
    std::vector<std::string> names = SplitPath(path);
    if (names.empty()) {
        // "", "/" (and any path made of "/" only) name the element itself.
        return const_cast<XmlHandlerElement*>(this);
    }
    if (names.size() == 1) {
        // index counts only the children with the matching name: among children a, b, a,
        // GetElement("a", 1) returns the second a.
        unsigned int count = 0;
        for (XmlHandlerElement* child : children) {
            if (child->name == names[0]) {
                if (count == index) {
                    return child;
                }
                ++count;
            }
        }
        return GetNullElement();
    }
    // Intermediate steps always take the first match, and index applies to the last name only. For
    // "a/b/c" with index 2, the first a and its first b are taken, then the third c. A missing
    // step yields the null element, whose lookups yield it again.
    XmlHandlerElement* first = GetElement(names[0], 0);
    names.erase(names.begin());
    return first->GetElement(Join(names, "/"), index);
}

XmlHandlerElement::XmlHandlerAttribute* XmlHandlerElement::GetAttribute(const std::string& path) const
{
    std::vector<std::string> names = SplitPath(path);
    if (names.empty()) {
        return GetNullAttribute();
    }
    // The last piece names an attribute of this element and earlier pieces name elements:
    // "item/id" reads attribute id of the first item child.
    if (names.size() == 1) {
        for (XmlHandlerAttribute* attribute : attributes) {
            if (attribute->GetName() == names[0]) {
                return attribute;
            }
        }
        return GetNullAttribute();
    }
    XmlHandlerElement* first = GetElement(names[0], 0);
    names.erase(names.begin());
    return first->GetAttribute(Join(names, "/"));
}

XmlHandlerElement::AttributeList XmlHandlerElement::GetAttributes() const
{
    // Returns a copy of the pointer list. The pointers stay owned by this element and are gone
    // after Clear or destruction.
    return attributes;
}

bool XmlHandlerElement::HasElement(const std::string& path, unsigned int index) const
{
    // Presence is decided by IsNull, so any found element that has a name counts as present even
    // when it is empty.
    return !GetElement(path, index)->IsNull();
}

bool XmlHandlerElement::HasAttribute(const std::string& path) const
{
    return !GetAttribute(path)->IsNull();
}

XmlHandlerElement::ElementList XmlHandlerElement::GetChildElements(const std::string& path) const
{
    return GetElement(path, 0)->GetChildElements();
}

XmlHandlerElement::ElementList XmlHandlerElement::GetChildElements() const
{
    return children;
}

std::string XmlHandlerElement::GetElementValue(const std::string& path, unsigned int index) const
{
    return GetElement(path, index)->GetValue();
}

std::string XmlHandlerElement::GetAttributeValue(const std::string& path) const
{
    return GetAttribute(path)->GetValue();
}

void XmlHandlerElement::Clear()
{
    value.clear();
    // Each child is emptied, deleted and its slot nulled before the vectors are cleared; the name
    // is left in place.
    for (XmlHandlerElement*& child : children) {
        if (child != nullptr) {
            child->Clear();
            delete child;
            child = nullptr;
        }
    }
    for (XmlHandlerAttribute*& attribute : attributes) {
        delete attribute;
        attribute = nullptr;
    }
    children.clear();
    attributes.clear();
}

bool XmlHandlerElement::IsEmpty() const
{
    // IsEmpty ignores the name. IsNull also needs an empty name, which is the state of the shared
    // null element.
    return children.empty() && attributes.empty() && value.empty();
}

bool XmlHandlerElement::IsNull() const
{
    return IsEmpty() && name.empty();
}

std::string XmlHandlerElement::GetElementText(const std::string& path, unsigned int index) const
{
    std::string out;
    // The string-returning forms wrap the out-parameter forms; an absent path gives an empty text.
    GetElementText(path, index, out);
    return out;
}

void XmlHandlerElement::GetElementText(const std::string& path, unsigned int index, std::string& out) const
{
    out = GetElement(path, index)->GetValue();
}

std::string XmlHandlerElement::GetAttributeText(const std::string& path) const
{
    std::string out;
    GetAttributeText(path, out);
    return out;
}

void XmlHandlerElement::GetAttributeText(const std::string& path, std::string& out) const
{
    out = GetAttribute(path)->GetValue();
}

// ---------------------------------------------------------------------------
// Writer

bool XmlHandlerElement::IsWritable(unsigned char byte)
{
    // No XML 1.0 document can carry the other control characters.
    return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
}

std::string XmlHandlerElement::EscapeText(const std::string& text, bool attribute)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The five markup characters always become entity references, in values and attributes
        // alike: "a<b" becomes "a&lt;b".
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += "&quot;";
            continue;
        case '\'':
            out += "&apos;";
            continue;
        case '\r':
            // Written as a reference so that a reader does not fold it into a line feed.
            out += "&#13;";
            continue;
        case '\t':
            // A reader normalizes literal tabs and line feeds inside an attribute to spaces. They
            // are therefore written as character references there and kept literal in element
            // text.
            out += attribute ? "&#9;" : "\t";
            continue;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            continue;
        default:
            break;
        }
        // Control bytes other than tab, line feed and carriage return become kUnwritableMark, so
        // byte 0x01 is written as '?'.
        if (!IsWritable(byte)) {
            out += kUnwritableMark;
        } else if (byte >= 0x80) {
            // Texts hold one byte per character (U+0000..U+00FF): write the
            // character by its code so the output stays plain ASCII.
            out += "&#x";
            // The high nibble comes first, then the low one: byte 0xE9 is written as "&#xE9;".
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0x0F];
            out += ';';
        } else {
            out += c;
        }
    }
    return out;
}

std::string XmlHandlerElement::WriteName(const std::string& name)
{
    // Texts hold one byte per character, and a name cannot carry a
    // character reference: keep to the ASCII name characters.
    std::string out;
    out.reserve(name.size() + 1);
    for (char c : name) {
        // Letters, digits and "_:-." are kept; any other byte, including every byte at or above
        // 0x80, becomes "_".
        const bool nameChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '_' || c == ':' || c == '-' || c == '.';
        out += nameChar ? c : '_';
    }
    // A name may not start with a digit, "-" or ".", so one "_" goes in front: "2nd item" becomes
    // "2nd_item" and then "_2nd_item".
    if (!out.empty() && ((out[0] >= '0' && out[0] <= '9') || out[0] == '-' || out[0] == '.')) {
        out.insert(out.begin(), '_');
    }
    return out;
}

std::string XmlHandlerElement::WriteElement(const XmlHandlerElement* element, int depth)
{
    std::string out;
    AppendElement(element, depth, out);
    return out;
}

void XmlHandlerElement::AppendElement(const XmlHandlerElement* element, int depth, std::string& out)
{
    // Negative depths indent like zero, and each level adds one tab.
    const std::string indent(depth > 0 ? static_cast<size_t>(depth) : 0, '\t');
    const std::string name = WriteName(element->name);
    out += indent;
    out += '<';
    out += name;
    if (!element->value.empty()) {
        out += '>';
        out += EscapeText(element->value, false);
        out += "</" + name + ">\n";
        return;
    }
    // A name appears once per start tag; lookups find the first anyway.
    std::unordered_set<std::string> written;
    written.reserve(element->attributes.size());
    for (const XmlHandlerAttribute* attribute : element->attributes) {
        std::string attributeName = WriteName(attribute->GetName());
        // Names are compared after WriteName, so attributes "a b" and "a_b" both become "a_b" and
        // only the first is written.
        if (!written.insert(attributeName).second) {
            continue;
        }
        out += ' ';
        out += attributeName;
        out += "=\"";
        out += EscapeText(attribute->GetValue(), true);
        out += '"';
    }
    // An element with neither value nor children is closed in its start tag.
    if (element->children.empty()) {
        out += " />\n";
        return;
    }
    out += ">\n";
    for (const XmlHandlerElement* child : element->children) {
        // Children are written one tab deeper, into the same output string.
        AppendElement(child, depth + 1, out);
    }
    out += indent + "</" + name + ">\n";
}

std::string XmlHandlerElement::WrittenText(const std::string& text)
{
    // Only the unwritable control bytes change, in the same way EscapeText changes them. A text
    // compared with what a reader gets back after writing therefore carries the same marks.
    std::string out = text;
    for (char& c : out) {
        if (!IsWritable(static_cast<unsigned char>(c))) {
            c = kUnwritableMark;
        }
    }
    return out;
}

} // namespace Xml
