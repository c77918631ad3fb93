/*
 * Parses slash options one per call in the manner of getopt_long: Next returns a long option's
 * value, a short option's letter, '?' when unrecognised, or -1 at the end. The members carry state
 * between calls: index is the argv entry, groupPosition the letter inside a group such as "/ab",
 * and argument and offendingCharacter are per-call results. IsOptionLike decides whether the next
 * entry is an option rather than an optional argument.
 */
#include "os_common/ui/getOptLong.h"

#include <cstring>

const LongOption* GetOptLong::FindLong(const char* name, const LongOption* longOptions)
{
    // The table must end with a row whose name is null.
    for (const LongOption* row = longOptions; row->name != nullptr; ++row) {
        if (std::strcmp(row->name, name) == 0) {
            return row;
        }
    }
    return nullptr;
}

bool GetOptLong::NextArgumentExists(int argc, char** argv) const
{
    return index + 1 != argc && index + 1 < argc && argv[index + 1] != nullptr;
}

bool GetOptLong::IsOptionLike(const char* text, const char* shortOptions, const LongOption* longOptions) const
{
    if (text == nullptr || text[0] != '/') {
        return false;
    }
    size_t length = std::strlen(text);
    if (length > 1 && std::strchr(shortOptions, text[1]) != nullptr) {
        return true;
    }
    return FindLong(text + 1, longOptions) != nullptr;
}

int GetOptLong::Next(int argc, char** argv, const char* shortOptions, const LongOption* longOptions)
{
    argument = nullptr;
    offendingCharacter = 0;
    // An index of 0 starts at 1, skipping the program name.
    if (index == 0) {
        index = 1;
    }
    if (index >= argc || argv == nullptr || shortOptions == nullptr || longOptions == nullptr ||
        argv[index] == nullptr) {
        groupPosition = 1;
        return -1;
    }

    char* text = argv[index];
    const int length = static_cast<int>(std::strlen(text));

    // A bare "--" ends parsing and is consumed, leaving index on the first operand.
    if (std::strcmp(text, "--") == 0) {
        groupPosition = 1;
        ++index;
        return -1;
    }

    // Long option: "/name" with a name of two or more characters.
    if (length > 2 && text[0] == '/') {
        const LongOption* row = FindLong(text + 1, longOptions);
        if (row != nullptr) {
            groupPosition = 1;
            bool taken = false;
            // A hasArgument of 2 takes the next entry only when it does not look like an option,
            // and 1 takes it whenever it exists. Example: "/out file" with 1 sets argument to
            // "file" and advances index by 2.
            if (row->hasArgument == 2) {
                if (NextArgumentExists(argc, argv) && !IsOptionLike(argv[index + 1], shortOptions, longOptions)) {
                    argument = argv[index + 1];
                    taken = true;
                }
            } else if (row->hasArgument == 1) {
                if (NextArgumentExists(argc, argv)) {
                    argument = argv[index + 1];
                    taken = true;
                }
            }
            index += taken ? 2 : 1;
            return row->value;
        }
    }

    // One-letter option, alone or inside a group.
    if (length > 1 && text[0] == '/' && groupPosition < length) {
        const char letter = text[groupPosition];
        const char* found = std::strchr(shortOptions, letter);
        if (found != nullptr) {
            // No ':' after the letter means no argument; groupPosition moves to the group's next
            // letter, or index to the next entry after the last letter.
            if (found[1] != ':') {
                if (groupPosition + 1 < length) {
                    ++groupPosition;
                } else {
                    groupPosition = 1;
                    ++index;
                }
                return static_cast<unsigned char>(letter);
            }
            // One ':' means a required argument, two an optional one; the rest of the entry is
            // used first, so "/ofile" gives "file".
            const bool optional = found[2] == ':';
            if (text[groupPosition + 1] != '\0') {
                argument = text + groupPosition + 1;
                ++index;
            } else if (NextArgumentExists(argc, argv) &&
                       !(optional && IsOptionLike(argv[index + 1], shortOptions, longOptions))) {
                argument = argv[index + 1];
                index += 2;
            } else {
                ++index;
            }
            groupPosition = 1;
            return static_cast<unsigned char>(letter);
        }
    }

    // Not recognised.
    int start = 0;
    // An entry not starting with '/', such as a plain operand, also lands here and returns '?'.
    while (start < length && text[start] == '/') {
        ++start;
    }
    if (start >= length) {
        offendingCharacter = static_cast<unsigned char>(text[0]);
    } else {
        // groupPosition counts from the first character after the slashes.
        int position = start + groupPosition - 1;
        if (position >= length) {
            position = start;
        }
        offendingCharacter = static_cast<unsigned char>(text[position]);
    }
    groupPosition = 1;
    ++index;
    return '?';
}
