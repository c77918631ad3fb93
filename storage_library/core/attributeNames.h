// The attribute vocabulary: attribute names (ATTR_NAME_...), enumerated
// values (ATTR_VALUE_...), operation names (OPERATION_...), association names
// (ASSOCIATION_...) and event-source names (EVENT_SOURCE_...). Every constant
// holds its own identifier as text; the lists live in vocabulary/, one file per subsystem.
#pragma once

#include <cstddef>

#define KIVO_NAME(name) inline constexpr char name[] = #name;
#include "storage_library/core/vocabulary/all.inc"
#undef KIVO_NAME

namespace Core {

// Every name of the vocabulary, in the order of vocabulary/all.inc.
inline constexpr const char* const vocabulary[] = {
#define KIVO_NAME(name) name,
#include "storage_library/core/vocabulary/all.inc"
#undef KIVO_NAME
};
inline constexpr std::size_t vocabularySize = sizeof(vocabulary) / sizeof(vocabulary[0]);

} // namespace Core
