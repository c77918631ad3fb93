// Reader of the setup framework's small XML files (package definition,
// install description, dependency list) into a tree of nodes, over expat.
//
// Children are linked in a particular order: the first child created stays
// first and each later one is inserted right after it, so siblings created
// A, B, C, D are visited A, D, C, B. Every lookup follows that order.
#pragma once

#include "platform/windows.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CMvkXMLNode {
public:
    enum { kElement = 0, kText = 1 };

    CMvkXMLNode(int type, LPCWSTR name);
    virtual ~CMvkXMLNode();
    CMvkXMLNode(const CMvkXMLNode&) = delete;
    CMvkXMLNode& operator=(const CMvkXMLNode&) = delete;

    int GetType() const { return type_; }
    LPCWSTR GetName() const { return name_.c_str(); }
    // The text of a text node; none for elements.
    LPCWSTR GetValue() const { return hasValue_ ? value_.c_str() : nullptr; }
    size_t GetValueLength() const { return value_.size(); }
    // The value of the first attribute with exactly that name, or none.
    LPCWSTR GetAttribute(LPCWSTR name) const;
    CMvkXMLNode* GetFirstChild() const { return firstChild_; }
    CMvkXMLNode* GetNextSibling() const { return nextSibling_; }
    CMvkXMLNode* GetParent() const { return parent_; }

    // Building (used by the reader).
    void AddAttribute(LPCWSTR name, LPCWSTR value);
    void SetValue(const WCHAR* text, size_t length);
    void AppendValue(const WCHAR* text, size_t length);
    // Links the node under this one: first child, or right after the first child.
    void Link(CMvkXMLNode* child);

private:
    int type_;
    std::basic_string<WCHAR> name_;
    std::vector<std::basic_string<WCHAR>> attributes_; // name, value, name, value, ...
    std::basic_string<WCHAR> value_;
    bool hasValue_ = false;
    CMvkXMLNode* nextSibling_ = nullptr; // owned
    CMvkXMLNode* firstChild_ = nullptr;  // owned
    CMvkXMLNode* parent_ = nullptr;
};

class CMvkXMLReader {
public:
    // Load results.
    enum {
        kLoaded = 0,
        kNoMemory = 1,
        kCannotOpen = 3,
        kCannotRead = 4,
        kParseError = 5,
    };

    CMvkXMLReader();
    virtual ~CMvkXMLReader();
    CMvkXMLReader(const CMvkXMLReader&) = delete;
    CMvkXMLReader& operator=(const CMvkXMLReader&) = delete;

    // Drops the tree and starts an empty "#DOCROOT".
    void Reset();
    // Reads a whole file and parses it. A document over 8 MiB, nested deeper
    // than 256 elements, with more than 100,000 elements, attributes and
    // text nodes, or with a name, attribute or text over 65,536 characters
    // is refused as a parse error, as the installer's reader refuses it.
    int Load(LPCWSTR path);
    // Parses a whole document held in memory (the bytes of a file).
    int Parse(const void* bytes, size_t size);
    bool IsLoaded() const { return loaded_ != 0; }

    // The first child of the parent (none: the document root) with exactly
    // that name and, when an attribute name and value are both given, whose
    // attribute equals the value ignoring case. None when not loaded.
    CMvkXMLNode* FindChild(CMvkXMLNode* parent, LPCWSTR name, LPCWSTR attributeName = nullptr,
                           LPCWSTR attributeValue = nullptr) const;
    LPCWSTR GetAttribute(const CMvkXMLNode* node, LPCWSTR name) const;
    LPCWSTR GetNodeValue(const CMvkXMLNode* node) const;
    LPCWSTR GetNodeName(const CMvkXMLNode* node) const;
    CMvkXMLNode* FindChildNamed(const CMvkXMLNode* node, LPCWSTR name) const;
    CMvkXMLNode* FindNextSiblingNamed(const CMvkXMLNode* node, LPCWSTR name) const;
    CMvkXMLNode* GetRoot() const { return root_; }

private:
    CMvkXMLNode* root_ = nullptr; // owned
    LPWSTR encoding_ = nullptr;   // always none: the parser detects the encoding
    unsigned char loaded_ = 0;
};
