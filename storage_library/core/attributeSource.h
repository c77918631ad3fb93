// Attribute sets: a map from attribute name to value, in ascending name order.
#pragma once

#include "storage_library/common/list.h"
#include "storage_library/common/map.h"
#include "storage_library/common/pair.h"
#include "storage_library/core/attributeNames.h"
#include "storage_library/core/attributeValue.h"

#include <string>
#include <string_view>
#include <utility>

namespace Core {

typedef Common::pair<std::string, AttributeValue> AttributePair;
typedef Common::map<std::string, AttributeValue> AttributeMap;

// Marker of the classes that fill attribute sets.
class AttributePublisher {
public:
    virtual ~AttributePublisher() = default;
};

// The receiving side of an attribute set.
class AttributeSubscriber {
public:
    typedef AttributeMap::iterator AttributeIterator;
    typedef AttributeMap::const_iterator ConstAttributeIterator;

    virtual ~AttributeSubscriber() = default;
    virtual Common::pair<AttributeIterator, bool> setAttribute(const AttributePair& attribute) = 0;
    // The same for an attribute built for the call: a set that stores it may
    // take over its name and value. Unless overridden, the attribute goes
    // through the setAttribute above.
    virtual Common::pair<AttributeIterator, bool> setAttribute(AttributePair&& attribute)
    {
        return setAttribute(static_cast<const AttributePair&>(attribute));
    }
    virtual bool removeAttribute(const std::string& name) = 0;

    // Stores the attribute unless its text is empty and force is false.
    void setAttributeIfNotEmpty(const AttributePair& attribute, bool force = false);
    void setAttributeIfNotEmpty(AttributePair&& attribute, bool force = false);
};

class AttributeSource : public AttributeSubscriber {
public:
    AttributeSource() = default;
    AttributeSource(const AttributeSource& other) : AttributeSubscriber(other), attributes_(other.attributes_) {}
    // Takes over the other set's entries; the other set is left empty.
    AttributeSource(AttributeSource&& other) noexcept
        : AttributeSubscriber(other), attributes_(std::move(other.attributes_))
    {
    }
    AttributeSource& operator=(AttributeSource&& other)
    {
        if (this != &other) {
            attributes_ = std::move(other.attributes_);
            attributesChanged();
        }
        return *this;
    }
    AttributeSource& operator=(const AttributeSource& other)
    {
        if (this != &other) {
            attributes_ = other.attributes_;
            attributesChanged();
        }
        return *this;
    }
    ~AttributeSource() override = default;

    // Replaces an attribute of the same name; answers the stored entry and true.
    Common::pair<AttributeIterator, bool> setAttribute(const AttributePair& attribute) override;
    Common::pair<AttributeIterator, bool> setAttribute(AttributePair&& attribute) override;
    bool removeAttribute(const std::string& name) override;

    // A copy of the value; the empty text when absent.
    AttributeValue getAttribute(const std::string& name) const;
    std::string getAttributeString(const std::string& name) const;
    // The text getAttributeString answers, read where the value holds it
    // (a value of another kind is rendered into spare); valid until the
    // attribute changes. False, with the empty text, when absent.
    bool readAttributeText(const std::string& name, std::string_view& text, std::string& spare) const;
    bool hasAttribute(const std::string& name) const;
    bool attributeEquals(const std::string& name, const std::string& text) const;
    // The value, without its first (name length + 1) characters, is "_TRUE".
    bool isAttributeTrue(const std::string& name) const;
    bool isAttributeFalse(const std::string& name) const;
    // Every attribute of the other set goes through setAttribute.
    void mergeAttributes(const AttributeSource& other);
    void clearAttributes();
    std::size_t attributeCount() const { return attributes_.size(); }

    AttributeIterator attributesBegin() { return attributes_.begin(); }
    AttributeIterator attributesEnd() { return attributes_.end(); }
    ConstAttributeIterator attributesBegin() const { return attributes_.begin(); }
    ConstAttributeIterator attributesEnd() const { return attributes_.end(); }

    const AttributeMap& attributes() const { return attributes_; }

protected:
    // Called after every change of the set.
    virtual void attributesChanged() {}

private:
    bool booleanTest(const std::string& name, const char* tail) const;

    AttributeMap attributes_;
};

} // namespace Core
