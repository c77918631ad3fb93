// Scanner of "/"-prefixed command-line options in the manner of the POSIX
// long-option scanner: "/name" selects a long option, "/x" a one-letter
// option, "/xyz" a group of one-letter options, "--" ends the options.
#pragma once

struct LongOption {
    const char* name;  // null in the closing row
    int hasArgument;   // 0 none, 1 required, 2 optional
    int* flag;         // always null
    int value;         // what Next answers for the option
};

class GetOptLong {
public:
    GetOptLong() = default;

    // Scans the next option. Answers the row's value for a long option, the
    // letter for a one-letter option, 63 ('?') for anything not recognised
    // and -1 at the end of the options. argv[0] is never read.
    int Next(int argc, char** argv, const char* shortOptions, const LongOption* longOptions);

    int GetIndex() const { return index; }
    int GetGroupPosition() const { return groupPosition; }
    int GetOffendingCharacter() const { return offendingCharacter; }
    // The option's argument (points into argv), or null.
    char* GetArgument() const { return argument; }

private:
    bool NextArgumentExists(int argc, char** argv) const;
    bool IsOptionLike(const char* text, const char* shortOptions, const LongOption* longOptions) const;
    static const LongOption* FindLong(const char* name, const LongOption* longOptions);

    int groupPosition = 1;  // character of the current argument to read next
    int index = 0;          // argument to read next; 0 counts as 1
    int offendingCharacter = 0;
    char* argument = nullptr;
};
