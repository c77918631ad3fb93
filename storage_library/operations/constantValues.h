// Texts, values and search criteria of the vocabulary, each made once per
// text and kept for the life of the process: a copy of an attribute value
// shares its text, and a look-up by a kept name builds no name. Only texts of
// the vocabulary (a bounded set) go through them.
#pragma once

#include "storage_library/core/attributeSource.h"

#include <string>
#include <string_view>

namespace Operations {

const std::string& constantText(std::string_view text);
const Core::AttributeValue& constantValue(std::string_view text);
// The same for a name of the vocabulary passed as its constant (ATTR_...),
// which is found by its address; any other text is looked up as above.
const std::string& constantText(const char* text);
const Core::AttributeValue& constantValue(const char* text);
// The value named after a boolean attribute: "ATTR_NAME_X" ->
// "ATTR_VALUE_X_TRUE" / "ATTR_VALUE_X_FALSE"; a name without the prefix is
// kept whole before the tail.
const std::string& booleanValue(std::string_view name, bool value);
const Core::AttributeValue& booleanAttributeValue(std::string_view name, bool value);
const std::string& booleanValue(const char* name, bool value);
const Core::AttributeValue& booleanAttributeValue(const char* name, bool value);
// attributeEquals for a name and a text of the vocabulary.
inline bool hasValue(const Core::AttributeSource& source, const char* name, const char* text)
{
    return source.attributeEquals(constantText(name), constantText(text));
}
// The search criterion "type is `type`" of a device finder.
const Core::AttributePair& typeCriterion(std::string_view type);
const Core::AttributePair& typeCriterion(const char* type);

} // namespace Operations
