/*
 * Keeps a list of option records, each with a letter or generated id, an optional long name, an
 * argument kind and a description, and checks each new record for form and duplicates. Parse
 * builds the scanner's short-option string and long-option table from these records. It then
 * drives GetOptLong until it answers -1, marking each recognised record as given with its argument
 * and appending the remaining arguments as operands. IsGiven, GetArgument and GetOperands read
 * what Parse stored, and ToString lays out the usage text from the same records. Clear drops
 * records, operands and the id counter together.
 */
#include "os_common/ui/optionParser.h"

#include "os_common/ui/getOptLong.h"

#include <algorithm>
#include <cstring>

// NextGeneratedId skips any value found here (checked only below 256), along with letters and
// values below 1, so a generated id never equals a letter id or '?'.
const char* const OptionParser::ReservedIds = ":?W_-";

namespace {

// Only ASCII letters count; callers pass chars through unsigned char, so bytes above 127 are never
// taken for letters.
bool IsLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

void OptionParser::Clear()
{
    options.clear();
    operands.clear();
    generatedId = 0;
}

// A long name must start with a letter and go on with letters, '-' or '_'; e.g. "dry-run" passes,
// "2nd" and "a b" fail. Form is checked before uniqueness, so a malformed name raises
// InvalidOptionException even if it is already taken.
void OptionParser::ValidateLongName(const std::string& longName) const
{
    if (longName.empty()) {
        VELA_THROW_DETAIL(InvalidOptionException, "Empty Option: " << longName << "\n");
    }
    bool valid = IsLetter(static_cast<unsigned char>(longName[0]));
    for (size_t i = 1; valid && i < longName.size(); ++i) {
        const int c = static_cast<unsigned char>(longName[i]);
        valid = IsLetter(c) || c == '-' || c == '_';
    }
    if (!valid) {
        VELA_THROW_DETAIL(InvalidOptionException, "Option: " << longName << "\n");
    }
    if (FindOption(longName) >= 0) {
        VELA_THROW_DETAIL(DuplicateOptionException, "Option: " << longName << "\n");
    }
}

// Only a letter or '?' may be an id; anything else, digits included, raises
// InvalidOptionException, and an id already held by a record raises DuplicateOptionException.
void OptionParser::ValidateId(char id) const
{
    const std::string text(1, id);
    if (IsLetter(static_cast<unsigned char>(id)) || id == '?') {
        if (FindOption(id) >= 0) {
            VELA_THROW_DETAIL(DuplicateOptionException, "Option: " << text << "\n");
        }
        return;
    }
    VELA_THROW_DETAIL(InvalidOptionException, "Option: " << text << "\n");
}

// Counts up from the last id handed out, skipping reserved values: from a fresh start the first id
// is 1, after 44 comes 46 because '-' is reserved, and the run from 65 upward passes over every
// letter.
int OptionParser::NextGeneratedId()
{
    auto reserved = [](int value) {
        return value < 1 || IsLetter(value) || (value < 256 && std::strchr(ReservedIds, value) != nullptr);
    };
    do {
        ++generatedId;
    } while (reserved(generatedId));
    return generatedId;
}

// The long name is validated only when given, so a one-letter option needs none; records are
// appended, so lookups and usage lines follow registration order.
void OptionParser::AddOption(char id, const std::string& longName, int argumentKind, const std::string& description)
{
    ValidateId(id);
    if (!longName.empty()) {
        ValidateLongName(longName);
    }
    Option option;
    option.id = id;
    option.longName = longName;
    option.description = description;
    option.argumentKind = argumentKind;
    options.push_back(option);
}

// A generated id is never a letter, so a long-only option never enters the short-option string in
// Parse.
void OptionParser::AddLongOption(const std::string& longName, int argumentKind, const std::string& description)
{
    ValidateLongName(longName);
    Option option;
    option.id = NextGeneratedId();
    option.longName = longName;
    option.description = description;
    option.argumentKind = argumentKind;
    options.push_back(option);
}

int OptionParser::FindOption(const std::string& longName) const
{
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].longName == longName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int OptionParser::FindOption(char id) const
{
    return FindById(id);
}

// Takes an int so that generated ids beyond the char range can still be found; Parse looks up
// scanner results through it.
int OptionParser::FindById(int id) const
{
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An empty name answers false here because one-letter records carry an empty long name and
// FindOption would otherwise match them.
bool OptionParser::IsGiven(const std::string& longName) const
{
    if (longName.empty()) {
        return false;
    }
    const int i = FindOption(longName);
    return i >= 0 && options[i].given != 0;
}

bool OptionParser::IsGiven(char id) const
{
    const int i = FindOption(id);
    return i >= 0 && options[i].given != 0;
}

// An option that is registered but not given answers the empty text, since Parse clears every
// argument first; an unknown name raises instead.
std::string OptionParser::GetArgument(const std::string& longName) const
{
    const int i = longName.empty() ? -1 : FindOption(longName);
    if (i < 0) {
        VELA_THROW_DETAIL(InvalidOptionException, "Unknown/unregistered option <" << longName << ">");
    }
    return options[i].argument;
}

std::string OptionParser::GetArgument(char id) const
{
    const int i = FindOption(id);
    if (i < 0) {
        VELA_THROW_DETAIL(InvalidOptionException, "Unknown/unregistered short option " << std::string(1, id) << ">");
    }
    return options[i].argument;
}

std::vector<std::string> OptionParser::GetOperands() const
{
    return operands;
}

void OptionParser::Parse(int argc, char** argv)
{
    // Results of an earlier Parse are wiped so that options absent this time read as not given.
    for (Option& option : options) {
        option.argument.clear();
        option.given = 0;
    }

    // Scanner tables, built from the records for this parse.
    std::vector<LongOption> longOptions;
    std::string shortOptions;
    // Letter ids go into the short-option string followed by ':' for a required and '::' for an
    // optional argument; e.g. 'f' required and 'v' without argument give "f:v". A record with both
    // a letter and a long name gets an entry in each table.
    for (const Option& option : options) {
        if (!option.longName.empty()) {
            // The record's id itself, so that ids past 127 still find their record.
            longOptions.push_back(LongOption{option.longName.c_str(), option.argumentKind, nullptr, option.id});
        }
        if (IsLetter(option.id)) {
            shortOptions += static_cast<char>(option.id);
            if (option.argumentKind == RequiredArgument) {
                shortOptions += ":";
            } else if (option.argumentKind == OptionalArgument) {
                shortOptions += "::";
            }
        }
    }
    // The scanner stops reading the long table at this row with a null name.
    longOptions.push_back(LongOption{nullptr, 0, nullptr, 0});

    GetOptLong scanner;
    for (;;) {
        const int result = scanner.Next(argc, argv, shortOptions.c_str(), longOptions.data());
        // token is the argument the scanner last consumed (argv[index - 1]); it feeds the error
        // texts and tells a literal '?' option apart from an unrecognised one.
        const int index = scanner.GetIndex();
        const std::string token =
            (argv != nullptr && index - 1 >= 0 && index - 1 < argc && argv[index - 1] != nullptr) ? argv[index - 1]
                                                                                                  : std::string();
        if (result == -1) {
            // Operands are appended to those of any earlier parse; only Clear empties them.
            for (int i = index; argv != nullptr && i < argc; ++i) {
                if (argv[i] != nullptr) {
                    operands.push_back(argv[i]);
                }
            }
            return;
        }
        int id = result;
        // 63 is both the scanner's answer for anything unrecognised and the id of a '?' option. It
        // is taken as the option only when the consumed argument ends in '?', as "/?" does; '?'
        // never enters the short-option string, so this is the only way a '?' record is reached.
        if (result == '?' && (token.empty() || token.back() != '?')) {
            VELA_THROW_DETAIL(FailedParseException, "Unknown/Unexpected Option(s) at: " << token);
        }
        const int i = FindById(id);
        if (i < 0) {
            VELA_THROW_DETAIL(FailedParseException, "Unknown/Unexpected Option(s) at: " << token);
        }
        Option& option = options[i];
        option.given = 1;
        const char* argument = scanner.GetArgument();
        // A required argument must be present; an optional one is stored only when supplied. A
        // no-argument option ignores any argument the scanner reports.
        if (option.argumentKind == RequiredArgument) {
            if (argument == nullptr) {
                VELA_THROW_DETAIL(FailedParseException, "Missing option argument at: " << token);
            }
            option.argument = argument;
        } else if (option.argumentKind == OptionalArgument && argument != nullptr) {
            option.argument = argument;
        }
    }
}

// With id 'v' and long name "verbose" this gives "  /v[erbose]", with id 'x' and "debug" it gives
// "  /x, /debug", and a long-only option is indented to "      /name"; then " <ARG>" or " [ARG]"
// is added by argument kind.
std::string OptionParser::SyntaxText(const Option& option) const
{
    std::string text;
    const bool letterId = IsLetter(option.id) || option.id == '?';
    if (letterId && !option.longName.empty()) {
        const char letter = static_cast<char>(option.id);
        text = "  /";
        text += letter;
        if (option.longName[0] == letter) {
            text += "[" + option.longName.substr(1) + "]";
        } else {
            text += ", /" + option.longName;
        }
    } else if (letterId) {
        text = "  /";
        text += static_cast<char>(option.id);
    } else if (!option.longName.empty()) {
        text = "      /" + option.longName;
    }
    if (option.argumentKind == RequiredArgument) {
        text += " <ARG>";
    } else if (option.argumentKind == OptionalArgument) {
        text += " [ARG]";
    }
    return text;
}

std::string OptionParser::ToString() const
{
    // The width covers every record, even those later skipped for lacking a description, plus two
    // spaces of gap: a widest column of 20 pads every syntax to 22.
    size_t width = 0;
    for (const Option& option : options) {
        width = std::max(width, SyntaxText(option).size());
    }
    width += 2;
    std::string usage;
    for (const Option& option : options) {
        if (option.description.empty()) {
            continue;
        }
        std::string syntax = SyntaxText(option);
        syntax.resize(width, ' ');
        usage += syntax + option.description + "\n";
    }
    return usage;
}
