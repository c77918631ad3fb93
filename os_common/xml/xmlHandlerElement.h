// In-memory XML element tree: elements with a text value, child elements and
// attributes, looked up by "/"-separated paths and written back as XML text.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <sstream>
#include <string>
#include <vector>

namespace Xml {

class XmlHandlerElement : public PrintableInterface {
public:
    class XmlHandlerAttribute {
    public:
        XmlHandlerAttribute(const std::string& name, const std::string& value);
        virtual ~XmlHandlerAttribute() = default;
        virtual std::string GetName() const;
        virtual std::string GetValue() const;
        // True when both name and value are empty.
        virtual bool IsNull() const;

    private:
        std::string name;
        std::string value;
    };

    // The attribute that failed attribute lookups return.
    class NullAttribute : public XmlHandlerAttribute {
    public:
        NullAttribute();
    };

    // The element that failed element lookups return: reads like an empty
    // element with an empty name and refuses to change.
    class NullElement;

    VELA_EXCEPTION_CLASS(FailedAllocateMemoryException, RuntimeExceptionBase,
                         "Failed to allocate memory for XML object");

    typedef std::vector<XmlHandlerElement*> ElementList;
    typedef std::vector<XmlHandlerAttribute*> AttributeList;

    explicit XmlHandlerElement(const std::string& name, std::string value = std::string());
    // Copies are deep: a copy owns copies of the source's children and
    // attributes and is used and released independently of the source.
    XmlHandlerElement(const XmlHandlerElement& other);
    XmlHandlerElement& operator=(const XmlHandlerElement& other);
    // An element owns its children and attributes and deletes them.
    ~XmlHandlerElement() override;

    std::string ToString() const override;

    virtual std::string GetName() const;
    virtual std::string GetValue() const;
    virtual void SetName(const std::string& name);
    virtual void SetValue(const std::string& value);
    // Appends a new child or attribute and returns it (owned by this element).
    virtual XmlHandlerElement* CreateElement(const std::string& name, std::string value = std::string());
    virtual XmlHandlerAttribute* CreateAttribute(const std::string& name, const std::string& value);
    // Never null: the shared null element or attribute when absent.
    virtual XmlHandlerElement* GetElement(const std::string& path, unsigned int index = 0) const;
    virtual XmlHandlerAttribute* GetAttribute(const std::string& path) const;
    virtual AttributeList GetAttributes() const;
    virtual bool HasElement(const std::string& path, unsigned int index = 0) const;
    virtual bool HasAttribute(const std::string& path) const;
    virtual ElementList GetChildElements(const std::string& path) const;
    virtual ElementList GetChildElements() const;
    virtual std::string GetElementValue(const std::string& path, unsigned int index = 0) const;
    virtual std::string GetAttributeValue(const std::string& path) const;
    // Empties the value and deletes every child and attribute; keeps the name.
    virtual void Clear();
    virtual bool IsEmpty() const;
    virtual bool IsNull() const;
    virtual std::string GetElementText(const std::string& path, unsigned int index = 0) const;
    virtual void GetElementText(const std::string& path, unsigned int index, std::string& out) const;
    virtual std::string GetAttributeText(const std::string& path) const;
    virtual void GetAttributeText(const std::string& path, std::string& out) const;

    // Reads the value found by path through a text stream as T (a string
    // reads as its first white-space-delimited word; absent reads as "").
    template <typename T>
    T GetElementAs(const std::string& path, unsigned int index = 0) const
    {
        return ReadAs<T>(GetElementValue(path, index));
    }
    template <typename T>
    T GetAttributeAs(const std::string& path) const
    {
        return ReadAs<T>(GetAttributeValue(path));
    }

    // XML text of an element and its subtree, indented by depth tabs.
    static std::string WriteElement(const XmlHandlerElement* element, int depth);
    static void AppendElement(const XmlHandlerElement* element, int depth, std::string& out);
    // A text as a reader of the written document gets it back: control
    // characters no XML document can carry become kUnwritableMark. Texts
    // that name things (device ids) are compared in this form.
    static std::string WrittenText(const std::string& text);
    static bool IsWritable(unsigned char byte);
    static constexpr char kUnwritableMark = '?';
    // Escapes a text for an element value or an attribute value.
    static std::string EscapeText(const std::string& text, bool attribute);
    // A name as written: bytes that are not ASCII name characters become "_".
    static std::string WriteName(const std::string& name);

    static XmlHandlerElement* GetNullElement();
    static XmlHandlerAttribute* GetNullAttribute();
    static void InitNullElement();
    static void InitNullAttribute();

    template <typename T>
    static T ReadAs(const std::string& text)
    {
        T result{};
        std::istringstream stream(text);
        stream >> result;
        if (stream.fail()) {
            return T{};
        }
        return result;
    }

private:
    friend class XmlHandlerParser;
    void CopyContentFrom(const XmlHandlerElement& other);

    std::string name;
    std::string value;
    ElementList children;
    AttributeList attributes;
};

class XmlHandlerElement::NullElement : public XmlHandlerElement {
public:
    NullElement();
    void SetName(const std::string& name) override;
    void SetValue(const std::string& value) override;
    XmlHandlerElement* CreateElement(const std::string& name, std::string value = std::string()) override;
    XmlHandlerAttribute* CreateAttribute(const std::string& name, const std::string& value) override;
};

template <>
inline std::string XmlHandlerElement::ReadAs<std::string>(const std::string& text)
{
    std::string result;
    std::istringstream stream(text);
    stream >> result;
    return result;
}

} // namespace Xml
