/*
 * Selects device tree nodes by their attributes. A finder keeps a list of matchers, each holding
 * an attribute identifier, an expected text and a case flag. DeviceFinder accepts a node only when
 * every matcher agrees, and OrDeviceFinder accepts it when any one does. Both throw on an empty
 * list, so a matcher must be added before any search. Find tests the given node and then each of
 * its descendants, depth first, and gathers the accepted nodes into a DeviceSet.
 */
#include "os_common/generic/stringHelpers.h"
#include "os_common/hal/deviceBase.h"

namespace hal {

bool DeviceBase::DeviceFinder::Matcher::Matches(const DeviceBase* node) const
{
    // A nonzero caseSensitive compares the texts exactly. Zero compares upper-cased copies, so an
    // attribute of "abc" matches a value of "ABC".
    const std::string text = node->GetAttributeByName(identifier);
    if (caseSensitive != 0) {
        return text == value;
    }
    return ToUpper(text) == ToUpper(value);
}

bool DeviceBase::DeviceFinder::Matches(const DeviceBase* node) const
{
    if (matchers_.empty()) {
        VELA_THROW(EmptyMatcherListException);
    }
    for (const Matcher& matcher : matchers_) {
        if (!matcher.Matches(node)) {
            return false;
        }
    }
    return true;
}

// Unlike SetMatcher, this rejects an identifier that is already present. The empty-identifier
// check is left to SetMatcher.
void DeviceBase::DeviceFinder::AddMatcher(const std::string& identifier, const std::string& value, int caseSensitive)
{
    for (const Matcher& matcher : matchers_) {
        if (matcher.identifier == identifier) {
            VELA_THROW_DETAIL(DuplicateMatcherException, "Invalid override of finder attribute " << identifier);
        }
    }
    SetMatcher(identifier, value, caseSensitive);
}

// A matcher with the same identifier is updated in place and keeps its position; otherwise a new
// one is appended.
void DeviceBase::DeviceFinder::SetMatcher(const std::string& identifier, const std::string& value, int caseSensitive)
{
    if (identifier.empty()) {
        VELA_THROW(InvalidFinderAttributeNameException);
    }
    for (Matcher& matcher : matchers_) {
        if (matcher.identifier == identifier) {
            matcher.value = value;
            matcher.caseSensitive = caseSensitive;
            return;
        }
    }
    matchers_.push_back(Matcher{identifier, value, caseSensitive});
}

// An existing matcher keeps its case flag. A newly added one gets 1, so it compares
// case-sensitively.
void DeviceBase::DeviceFinder::SetMatcherValue(const std::string& identifier, const std::string& value)
{
    if (identifier.empty()) {
        VELA_THROW(InvalidFinderAttributeNameException);
    }
    for (Matcher& matcher : matchers_) {
        if (matcher.identifier == identifier) {
            matcher.value = value;
            return;
        }
    }
    matchers_.push_back(Matcher{identifier, value, 1});
}

DeviceSet DeviceBase::DeviceFinder::Find(DeviceBase* node) const
{
    DeviceSet found;
    FindInto(node, found);
    return found;
}

// The node is tested before its children, and the recursion goes as deep as the tree does.
void DeviceBase::DeviceFinder::FindInto(DeviceBase* node, DeviceSet& set) const
{
    if (Matches(node)) {
        set.insert(node);
    }
    for (DeviceBase* child : node->GetChildren()) {
        FindInto(child, set);
    }
}

void DeviceBase::DeviceFinder::ClearMatchers()
{
    matchers_.clear();
}

bool DeviceBase::OrDeviceFinder::Matches(const DeviceBase* node) const
{
    if (matchers_.empty()) {
        VELA_THROW(EmptyMatcherListException);
    }
    for (const Matcher& matcher : matchers_) {
        if (matcher.Matches(node)) {
            return true;
        }
    }
    return false;
}

// There is no duplicate check, so several values for one identifier act as alternatives: two
// matchers on the same identifier with different values accept a node holding either value.
void DeviceBase::OrDeviceFinder::AddMatcher(const std::string& identifier, const std::string& value, int caseSensitive)
{
    if (identifier.empty()) {
        VELA_THROW(InvalidFinderAttributeNameException);
    }
    matchers_.push_back(Matcher{identifier, value, caseSensitive});
}

} // namespace hal
