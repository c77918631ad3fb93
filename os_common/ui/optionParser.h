// Registry of the component's command-line options over GetOptLong.
//
// Options start with "/"; "/name" selects a long option, "/x" a one-letter
// option and "/xyz" a group of one-letter options; an option's argument is the
// rest of its group or the next argument; "--" ends the options and what
// follows are operands; anything else is an error.
#pragma once

#include "os_common/exception_handling/printableInterface.h"
#include "os_common/exception_handling/runtimeExceptionBase.h"

#include <string>
#include <vector>

class OptionParser : public PrintableInterface {
public:
    VELA_EXCEPTION_CLASS(FailedParseException, RuntimeExceptionBase, "Error while parsing arguments");
    VELA_EXCEPTION_CLASS(InvalidOptionException, RuntimeExceptionBase, "Error while parsing an option/argument");
    VELA_EXCEPTION_CLASS(DuplicateOptionException, RuntimeExceptionBase, "Option specified twice");

    enum ArgumentKind { NoArgument = 0, RequiredArgument = 1, OptionalArgument = 2 };

    struct Option {
        int id = 0;  // the letter (or '?'), or a generated number
        std::string longName;
        std::string description;
        int argumentKind = NoArgument;
        std::string argument;
        int given = 0;
    };

    OptionParser() = default;
    ~OptionParser() override = default;

    // The usage text: one line per option that has a description.
    std::string ToString() const override;

    virtual void Clear();
    virtual void AddOption(char id, const std::string& longName, int argumentKind, const std::string& description);
    virtual void AddLongOption(const std::string& longName, int argumentKind, const std::string& description);
    virtual bool IsGiven(const std::string& longName) const;
    virtual bool IsGiven(char id) const;
    virtual std::string GetArgument(const std::string& longName) const;
    virtual std::string GetArgument(char id) const;
    virtual std::vector<std::string> GetOperands() const;

    // Parses argv[1..argc-1]; argv[0] is the program and is not read.
    void Parse(int argc, char** argv);

    // Index of the first record with this long name (exact) or id; -1 if none.
    int FindOption(const std::string& longName) const;
    int FindOption(char id) const;

    const std::vector<Option>& GetOptions() const { return options; }

    // Characters never used as generated ids.
    static const char* const ReservedIds;

private:
    void ValidateLongName(const std::string& longName) const;
    void ValidateId(char id) const;
    int NextGeneratedId();
    int FindById(int id) const;
    std::string SyntaxText(const Option& option) const;

    std::vector<Option> options;
    std::vector<std::string> operands;
    int generatedId = 0;
};
