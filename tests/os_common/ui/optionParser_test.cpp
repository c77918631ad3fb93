/*
 * Tests for `OptionParser`. It registers options by letter and/or long name, with an argument kind
 * and a description. It parses '/'-prefixed arguments, marks each option given with its argument,
 * and collects operands after "--". A table of parse cases compares the set of given options,
 * their arguments and the operands with expectations, including after a failed parse. Another
 * table checks that refused registrations throw and leave the registry unchanged. Separate tests
 * cover long names against letter groups, repeated parses, queries of unknown options, ids
 * generated for long-only options, `Clear`, and the aligned usage text.
 */
#include "os_common/ui/optionParser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs Parse on a program name followed by the given arguments.
void ParseArguments(OptionParser& parser, const std::vector<std::string>& arguments)
{
    // `storage` owns the strings that `argv` points into and must stay alive until `Parse`
    // returns.
    std::vector<std::string> storage;
    storage.push_back("component");
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : storage) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    parser.Parse(static_cast<int>(storage.size()), argv.data());
}

// Four options: 'f'/"force" without argument, 'd' with an optional argument, the long-only
// "api-verbose-log" with a required argument, and '?'/"help".
void RegisterStandardOptions(OptionParser& parser)
{
    parser.AddOption('f', "force", OptionParser::NoArgument, "Force the update");
    parser.AddOption('d', "", OptionParser::OptionalArgument, "Discovery");
    parser.AddLongOption("api-verbose-log", OptionParser::RequiredArgument, "Library trace mask");
    parser.AddOption('?', "help", OptionParser::NoArgument, "Help");
}

// `given` and the keys of `values` use `Key` names. Options missing from `values` must have an
// empty argument. `operands` is the words after "--" in order.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;  // expected detail of FailedParseException; empty when the parse succeeds
    std::set<std::string> given;
    std::map<std::string, std::string> values;
    std::vector<std::string> operands;
};

// gtest prints only the case name when a case fails.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}


// The long name when there is one, else the letter. So 'f' is keyed "force" and 'd' is keyed "d".
std::string Key(const OptionParser::Option& option)
{
    return option.longName.empty() ? std::string(1, static_cast<char>(option.id)) : option.longName;
}

class OptionParserParse : public testing::TestWithParam<ParseCase> {};

TEST_P(OptionParserParse, Parses)
{
    const ParseCase& c = GetParam();
    OptionParser parser;
    RegisterStandardOptions(parser);
    // An empty expected error means the parse must succeed.
    if (c.error.empty()) {
        ASSERT_NO_THROW(ParseArguments(parser, c.arguments));
    } else {
        try {
            ParseArguments(parser, c.arguments);
            FAIL() << "parse should fail";
        } catch (const OptionParser::FailedParseException& e) {
            EXPECT_EQ(e.GetDetail(), c.error);
            // `what` is a fixed prefix, a newline and a tab, then the same detail.
            EXPECT_EQ(std::string(e.what()), "Error while parsing arguments\n\t" + c.error);
        }
    }
    // Checked after failures too. Options recorded before the failing word stay given: in "/fz",
    // "force" is given, and a missing required argument still marks the option given with an empty
    // argument.
    std::set<std::string> given;
    for (const OptionParser::Option& option : parser.GetOptions()) {
        if (option.given) {
            given.insert(Key(option));
        }
        auto expected = c.values.find(Key(option));
        // Streaming the key names the option in a failure message.
        EXPECT_EQ(option.argument, expected == c.values.end() ? std::string() : expected->second) << Key(option);
    }
    EXPECT_EQ(given, c.given);
    EXPECT_EQ(parser.GetOperands(), c.operands);
}

// In "/fd x" the last letter of a group takes the next word, and "/dx" takes the rest of the
// group. An optional argument skips a next word starting with '/', but a required one takes it.
// Repeats keep the last value. A bare word before "--", a "--" prefix and a lone '/' all fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParserParse,
    testing::Values(
        ParseCase{"nothing", {}, "", {}, {}, {}},
        ParseCase{"two_letters", {"/f", "/d"}, "", {"force", "d"}, {}, {}},
        ParseCase{"group_then_argument", {"/fd", "x"}, "", {"force", "d"}, {{"d", "x"}}, {}},
        ParseCase{"argument_in_group", {"/dx"}, "", {"d"}, {{"d", "x"}}, {}},
        ParseCase{"optional_next_argument", {"/d", "x"}, "", {"d"}, {{"d", "x"}}, {}},
        ParseCase{"optional_refuses_option_like", {"/d", "/f"}, "", {"d", "force"}, {}, {}},
        ParseCase{"long_name", {"/force"}, "", {"force"}, {}, {}},
        ParseCase{"long_required", {"/api-verbose-log", "3"}, "", {"api-verbose-log"}, {{"api-verbose-log", "3"}}, {}},
        ParseCase{"long_required_takes_option_like", {"/api-verbose-log", "/f"}, "", {"api-verbose-log"},
                  {{"api-verbose-log", "/f"}}, {}},
        ParseCase{"long_required_missing", {"/api-verbose-log"}, "Missing option argument at: /api-verbose-log",
                  {"api-verbose-log"}, {}, {}},
        ParseCase{"repeat_keeps_last", {"/api-verbose-log", "1", "/api-verbose-log", "2"}, "", {"api-verbose-log"},
                  {{"api-verbose-log", "2"}}, {}},
        ParseCase{"double_dash_ends_options", {"/f", "--", "a", "b"}, "", {"force"}, {}, {"a", "b"}},
        ParseCase{"double_dash_then_option_text", {"--", "/f"}, "", {}, {}, {"/f"}},
        ParseCase{"dash_dash_prefix_fails", {"--f"}, "Unknown/Unexpected Option(s) at: --f", {}, {}, {}},
        ParseCase{"bare_operand_fails", {"a"}, "Unknown/Unexpected Option(s) at: a", {}, {}, {}},
        ParseCase{"question_mark", {"/?"}, "", {"help"}, {}, {}},
        ParseCase{"unknown_letter", {"/z"}, "Unknown/Unexpected Option(s) at: /z", {}, {}, {}},
        ParseCase{"unknown_letter_in_group", {"/fz"}, "Unknown/Unexpected Option(s) at: /fz", {"force"}, {}, {}},
        ParseCase{"lone_slash", {"/"}, "Unknown/Unexpected Option(s) at: /", {}, {}, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// "/ab" is read as the long option when that name is registered, so neither letter is marked;
// otherwise it is the group 'a', 'b'.
TEST(OptionParser, SlashNameIsLongOptionOnlyWhenRegistered)
{
    OptionParser withLong;
    withLong.AddOption('a', "", OptionParser::NoArgument, "");
    withLong.AddOption('b', "", OptionParser::NoArgument, "");
    withLong.AddLongOption("ab", OptionParser::NoArgument, "");
    ParseArguments(withLong, {"/ab"});
    EXPECT_TRUE(withLong.IsGiven("ab"));
    EXPECT_FALSE(withLong.IsGiven('a'));
    EXPECT_FALSE(withLong.IsGiven('b'));

    OptionParser lettersOnly;
    lettersOnly.AddOption('a', "", OptionParser::NoArgument, "");
    lettersOnly.AddOption('b', "", OptionParser::NoArgument, "");
    ParseArguments(lettersOnly, {"/ab"});
    EXPECT_TRUE(lettersOnly.IsGiven('a'));
    EXPECT_TRUE(lettersOnly.IsGiven('b'));
}

TEST(OptionParser, SecondParseClearsRecordsAndAppendsOperands)
{
    OptionParser parser;
    RegisterStandardOptions(parser);
    // The first parse sets 'd' to "x" and collects "a".
    ParseArguments(parser, {"/dx", "--", "a"});
    ParseArguments(parser, {"/f", "--", "b"});
    // The second parse resets every option's given flag and argument but adds to the operands,
    // giving "a" then "b".
    EXPECT_FALSE(parser.IsGiven('d'));
    EXPECT_EQ(parser.GetArgument('d'), "");
    EXPECT_TRUE(parser.IsGiven("force"));
    EXPECT_EQ(parser.GetOperands(), (std::vector<std::string>{"a", "b"}));
}

// `duplicate` selects which exception is expected; `detail` is its exact detail text.
struct RegistrationCase {
    const char* name;
    char id;  // 0: register a long-only option
    std::string longName;
    bool duplicate;  // DuplicateOptionException rather than InvalidOptionException
    std::string detail;
};

void PrintTo(const RegistrationCase& c, std::ostream* out)
{
    *out << c.name;
}


class OptionParserRegistration : public testing::TestWithParam<RegistrationCase> {};

TEST_P(OptionParserRegistration, RefusesAndLeavesRegistryUnchanged)
{
    const RegistrationCase& c = GetParam();
    OptionParser parser;
    RegisterStandardOptions(parser);
    const size_t before = parser.GetOptions().size();
    // An id of 0 registers through `AddLongOption`, anything else through `AddOption`.
    auto add = [&] {
        if (c.id == 0) {
            parser.AddLongOption(c.longName, OptionParser::NoArgument, "x");
        } else {
            parser.AddOption(c.id, c.longName, OptionParser::NoArgument, "x");
        }
    };
    if (c.duplicate) {
        try {
            add();
            FAIL() << "registration should fail";
        } catch (const OptionParser::DuplicateOptionException& e) {
            EXPECT_EQ(e.GetDetail(), c.detail);
            EXPECT_EQ(e.GetMessage(), "Option specified twice");
        }
    } else {
        try {
            add();
            FAIL() << "registration should fail";
        } catch (const OptionParser::InvalidOptionException& e) {
            EXPECT_EQ(e.GetDetail(), c.detail);
            EXPECT_EQ(e.GetMessage(), "Error while parsing an option/argument");
        }
    }
    // The count is unchanged, so each check runs before the option is stored.
    EXPECT_EQ(parser.GetOptions().size(), before);
}

// Long names that contain a digit or space, start with '-', or are empty are invalid, and so is a
// digit as the letter. Reusing a letter or long name is a duplicate, and the detail names the
// clashing part, such as "help" for 'q'.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParserRegistration,
    testing::Values(RegistrationCase{"digit_in_long_name", 0, "x1", false, "Option: x1\n"},
                    RegistrationCase{"empty_long_name", 0, "", false, "Empty Option: \n"},
                    RegistrationCase{"long_name_starting_with_dash", 0, "-x", false, "Option: -x\n"},
                    RegistrationCase{"duplicate_long_name", 0, "force", true, "Option: force\n"},
                    RegistrationCase{"duplicate_letter", 'f', "", true, "Option: f\n"},
                    RegistrationCase{"digit_as_letter", '1', "", false, "Option: 1\n"},
                    RegistrationCase{"letter_with_bad_long_name", 'q', "q q", false, "Option: q q\n"},
                    RegistrationCase{"letter_with_duplicate_long_name", 'q', "help", true, "Option: help\n"}),
    [](const testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.name); });

TEST(OptionParser, QueriesOfUnknownOptions)
{
    OptionParser parser;
    RegisterStandardOptions(parser);
    EXPECT_FALSE(parser.IsGiven("nosuch"));
    // `IsGiven` answers false for unknown or empty names, while `GetArgument` throws for them.
    EXPECT_FALSE(parser.IsGiven(""));
    EXPECT_FALSE(parser.IsGiven('z'));
    try {
        parser.GetArgument("nosuch");
        FAIL();
    } catch (const OptionParser::InvalidOptionException& e) {
        EXPECT_EQ(e.GetDetail(), "Unknown/unregistered option <nosuch>");
    }
    try {
        parser.GetArgument('z');
        FAIL();
    } catch (const OptionParser::InvalidOptionException& e) {
        // The detail text for an unknown letter is exactly as shown, with a closing '>' but no
        // opening one.
        EXPECT_EQ(e.GetDetail(), "Unknown/unregistered short option z>");
    }
    EXPECT_THROW(parser.GetArgument(std::string()), OptionParser::InvalidOptionException);
}

// Long-only names made of letters only.
std::string LongName(int i)
{
    // Appends base-26 letters, lowest first: 0 gives "opta", and 27 gives "optbb" (27 % 26 = 1 is
    // 'b', 27 / 26 = 1 is 'b').
    std::string name = "opt";
    do {
        name += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i > 0);
    return name;
}

TEST(OptionParser, GeneratedIdsSkipLettersAndReservedCharacters)
{
    OptionParser parser;
    // Each long-only option gets a generated id.
    for (int i = 0; i < 140; ++i) {
        parser.AddLongOption(LongName(i), OptionParser::NoArgument, "");
    }
    std::vector<int> ids;
    for (const OptionParser::Option& option : parser.GetOptions()) {
        ids.push_back(option.id);
    }
    // Generated ids start at 1 and rise.
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    for (size_t i = 0; i < ids.size(); ++i) {
        const int id = ids[i];
        // No generated id is a letter or one of ':', '?', '_' or '-'.
        EXPECT_FALSE((id >= 'a' && id <= 'z') || (id >= 'A' && id <= 'Z')) << id;
        EXPECT_TRUE(id != ':' && id != '?' && id != '_' && id != '-') << id;
        if (i > 0) {
            EXPECT_GT(id, ids[i - 1]);
        }
    }
    // The first 44 ids are 1 through 44 with nothing skipped.
    EXPECT_EQ(ids[43], 44);
    EXPECT_EQ(ids[44], 46);  // 45 ("-") skipped

    // Options whose ids lie past 127 are still found by a parse.
    ASSERT_GT(ids.back(), 127);
    // `LongName(139)` is "optjf" (139 % 26 = 9 is 'j', 139 / 26 = 5 is 'f'), which carries the
    // largest id.
    ParseArguments(parser, {"/" + LongName(139)});
    EXPECT_TRUE(parser.IsGiven(LongName(139)));
}

TEST(OptionParser, ClearForgetsOptionsAndRestartsIds)
{
    OptionParser parser;
    RegisterStandardOptions(parser);
    // `Clear` removes every option and restarts id generation, so the next long-only option gets 1
    // again.
    parser.Clear();
    EXPECT_TRUE(parser.GetOptions().empty());
    parser.AddLongOption("again", OptionParser::NoArgument, "");
    EXPECT_EQ(parser.GetOptions()[0].id, 1);
}

TEST(OptionParser, UsageTextAlignsDescribedOptions)
{
    OptionParser parser;
    // In the expected text, 'f' with "force" is written "/f[orce]", while '?' with "help" is
    // listed as "/?, /help".
    parser.AddOption('f', "force", OptionParser::NoArgument, "Force");
    parser.AddOption('u', "usexml", OptionParser::RequiredArgument, "Use XML");
    parser.AddLongOption("api-verbose-log", OptionParser::RequiredArgument, "Mask");
    // 'd' has an empty description and is left out of the usage text.
    parser.AddOption('d', "", OptionParser::OptionalArgument, "");
    parser.AddOption('?', "help", OptionParser::NoArgument, "Help");
    parser.AddOption('s', "", OptionParser::NoArgument, "Silent");
    // Widest syntax: six blanks, /api-verbose-log, " <ARG>" = 28; column 30.
    const std::string expected = "  /f[orce]                    Force\n"
                                 "  /u[sexml] <ARG>             Use XML\n"
                                 "      /api-verbose-log <ARG>  Mask\n"
                                 "  /?, /help                   Help\n"
                                 "  /s                          Silent\n";
    EXPECT_EQ(parser.ToString(), expected);
}

} // namespace
