// Reading of INF and INI texts for the setup API and the profile functions.
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::inf {

using Text = std::basic_string<WCHAR>;

struct Line {
    Text key;               // empty when the line has none
    bool hasKey = false;
    std::vector<Text> fields; // fields after the key (field 1 first)
    Text raw;               // the text right of "=" (or the whole line), comment removed
};

struct Section {
    Text name;
    std::vector<Line> lines;
};

// An INF file: sections in file order, sections of the same name merged,
// %string% keys replaced from the [Strings] section.
class Document {
public:
    // Parses the file's bytes (UTF-16LE with a byte-order mark, UTF-8 with or
    // without one, otherwise 8-bit). False when a section header is not
    // closed; errorLine then holds its 1-based line number.
    bool Parse(const std::vector<uint8_t>& bytes, unsigned* errorLine = nullptr);

    const Section* Find(const Text& name) const; // without case
    const std::vector<Section>& Sections() const { return sections_; }
    // Field `index` of the first line of the section with that key (1-based);
    // empty when missing.
    Text Value(const Text& section, const Text& key, size_t index = 1) const;

private:
    std::vector<Section> sections_;
};

// Text of a file's bytes, by the same encoding rules.
Text Decode(const std::vector<uint8_t>& bytes);

bool EqualNoCase(const Text& a, const Text& b);

// Reads a whole file named by a Windows path through the layer's file
// functions; false when it cannot be opened or read.
bool ReadFileBytes(const WCHAR* windowsPath, std::vector<uint8_t>& bytes);

} // namespace platform::inf
