/*
 * Stores, reads and tests attributes in the name-ordered map. Every method that changes the map
 * calls attributesChanged afterwards, so a derived class can react. setAttributeIfNotEmpty routes
 * through the virtual setAttribute, so an override sees every accepted value. readAttributeText
 * reads text in place where possible, and the boolean tests build on it.
 */
#include "storage_library/core/attributeSource.h"

#include <utility>

namespace Core {

void AttributeSubscriber::setAttributeIfNotEmpty(const AttributePair& attribute, bool force)
{
    // With force set, even an empty text is stored.
    if (!force && attribute.second.isEmptyText()) {
        return;
    }
    setAttribute(attribute);
}

void AttributeSubscriber::setAttributeIfNotEmpty(AttributePair&& attribute, bool force)
{
    if (!force && attribute.second.isEmptyText()) {
        return;
    }
    setAttribute(std::move(attribute));
}

Common::pair<AttributeSource::AttributeIterator, bool> AttributeSource::setAttribute(const AttributePair& attribute)
{
    // A value of the same name is replaced where it stands.
    Common::pair<AttributeIterator, bool> stored = attributes_.insert(attribute);
    attributesChanged();
    // The answer is true whatever insert reported, since a replacement also counts as stored.
    return Common::pair<AttributeIterator, bool>(stored.first, true);
}

Common::pair<AttributeSource::AttributeIterator, bool> AttributeSource::setAttribute(AttributePair&& attribute)
{
    Common::pair<AttributeIterator, bool> stored = attributes_.insert(std::move(attribute));
    attributesChanged();
    return Common::pair<AttributeIterator, bool>(stored.first, true);
}

bool AttributeSource::removeAttribute(const std::string& name)
{
    const bool removed = attributes_.erase(name);
    // attributesChanged runs only when an entry was actually erased.
    if (removed) {
        attributesChanged();
    }
    return removed;
}

AttributeValue AttributeSource::getAttribute(const std::string& name) const
{
    AttributeMap::const_iterator found = attributes_.lookup(name);
    if (found == attributes_.end()) {
        // An absent name yields a default-constructed value.
        return AttributeValue();
    }
    return found->second;
}

std::string AttributeSource::getAttributeString(const std::string& name) const
{
    AttributeMap::const_iterator found = attributes_.lookup(name);
    if (found == attributes_.end()) {
        return std::string();
    }
    return found->second.toString();
}

bool AttributeSource::readAttributeText(const std::string& name, std::string_view& text, std::string& spare) const
{
    AttributeMap::const_iterator found = attributes_.lookup(name);
    if (found == attributes_.end()) {
        text = std::string_view();
        return false;
    }
    // A value not held as text is rendered into the caller's spare, and the view then points into
    // spare, so it lives only as long as spare.
    if (!found->second.holder().findText(text)) {
        spare = found->second.toString();
        text = spare;
    }
    return true;
}

bool AttributeSource::hasAttribute(const std::string& name) const
{
    return attributes_.lookup(name) != attributes_.end();
}

bool AttributeSource::attributeEquals(const std::string& name, const std::string& text) const
{
    AttributeMap::const_iterator found = attributes_.lookup(name);
    return found != attributes_.end() && found->second.equals(text);
}

bool AttributeSource::booleanTest(const std::string& name, const char* tail) const
{
    std::string_view text;
    std::string spare;
    if (!readAttributeText(name, text, spare)) {
        return false;
    }
    // For a 4-character name, a value "ABCDE_TRUE" drops "ABCDE" and compares "_TRUE"; a text
    // shorter than the skip answers false.
    const std::size_t skip = name.size() + 1;
    if (text.size() < skip) {
        return false;
    }
    return text.substr(skip) == std::string_view(tail);
}

bool AttributeSource::isAttributeTrue(const std::string& name) const
{
    return booleanTest(name, "_TRUE");
}

bool AttributeSource::isAttributeFalse(const std::string& name) const
{
    return booleanTest(name, "_FALSE");
}

void AttributeSource::mergeAttributes(const AttributeSource& other)
{
    // Merging a set into itself would only replace each entry with itself, so it returns without
    // calling attributesChanged.
    if (&other == this) {
        return;
    }
    for (ConstAttributeIterator it = other.attributes_.begin(); it != other.attributes_.end(); ++it) {
        // Each entry goes through the virtual setAttribute, so values replace those of the same
        // name and attributesChanged runs once per merged entry.
        setAttribute(*it);
    }
}

void AttributeSource::clearAttributes()
{
    attributes_.clear();
    // attributesChanged is called even when the map was already empty.
    attributesChanged();
}

} // namespace Core
