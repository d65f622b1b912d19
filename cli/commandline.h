#pragma once
// The command line of a program with commands ("prog CMD [options]
// operands"), read and explained from one table: each command with its
// handler, its help and its options. The usage lines, the help texts and
// every wrong-use message are made from the table, so that what the program
// takes and what it says it takes cannot differ.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// An option of a command: a flag ("--force"), or an option with a value
// ("--title TEXT"). Options come before, between or after the operands;
// an argument "--" ends them.
struct Option {
    std::string spelling{}; // "--threads"
    std::string value{};    // the value's name in the usage ("N"); empty for a flag
    std::string help{};     // one line, wrapped when printed
    // What the value must be, in the message for a missing value: "--title
    // needs a text". Unused for whole numbers.
    std::string needs{};
    // With maximum > minimum, the value is a whole number in that range.
    int64_t minimum = 0;
    int64_t maximum = 0;
    // An option that cannot be given together with this one; the usage
    // shows the two as one choice, "[--fast|--max]".
    std::string excludes{};
};

// What a command was given: its options and its operands, checked against
// its table entry.
class Arguments {
  public:
    bool Has(std::string_view option) const;
    // The value of an option with a value, when given.
    std::optional<std::string> Value(std::string_view option) const;
    // The value of an option whose value is a whole number, when given.
    std::optional<int64_t> Number(std::string_view option) const;
    const std::vector<std::string>& Operands() const { return operands_; }

  private:
    friend class CommandLine;
    std::map<std::string, std::string, std::less<>> given_;
    std::vector<std::string> operands_;
};

struct Command {
    std::string name{};
    std::string operands{}; // the operands in the usage: "ARCHIVE SPEC..."
    // What the command does, as one line that follows its name: "writes
    // the archive of ..."; wrapped when printed.
    std::string help{};
    std::vector<Option> options{};
    size_t minOperands = 0;
    size_t maxOperands = SIZE_MAX;
    // The message for a wrong number of operands.
    std::string operandsProblem{};
    // Runs the command; returns the exit status.
    int (*run)(const Arguments&) = nullptr;
};

// The exit status of a wrong use.
constexpr int kWrongUsage = 2;

class CommandLine {
  public:
    // The texts of the program around its commands.
    struct Texts {
        std::string program; // the name in the usage and in messages
        std::string version; // what --version prints
        std::string about;   // the first line of the help
        std::string trailer; // the last line of every help text (the exit status)
    };

    CommandLine(Texts texts, std::vector<Command> commands);

    // Reads argv (argv[1] the command), then runs the command's handler
    // or, for "--help"/"-h" or "--version", prints what is asked for. A wrong use is told
    // on err with the usage that fits: kWrongUsage.
    int Run(int argc, const char* const* argv, FILE* out = stdout, FILE* err = stderr) const;

    // "usage: PROGRAM CMD ..." for every command, one under the other.
    std::string Synopsis() const;
    // The synopsis, every command with its help and options, and the
    // trailer.
    std::string Help() const;
    // One command's usage, help and options, and the trailer.
    std::string CommandHelp(const Command& command) const;

    const Command* Find(std::string_view name) const;

  private:
    // The usage of a command after prefix ("usage: " or its blanks),
    // wrapped before an item that would pass the line width.
    std::string UsageOf(const Command& command, const std::string& prefix) const;
    // Reads a command's arguments; false with the problem of a wrong use.
    // help tells whether "--help" or "-h" stands among the options.
    bool Parse(const Command& command, const std::vector<std::string>& args, Arguments& parsed,
               bool& help, std::string& problem) const;
    // The message for an option that command does not take: which command
    // takes it, if any, and where its options are listed.
    std::string UnknownOption(const Command& command, const std::string& option) const;
    int WrongUse(const std::string& problem, const Command* command, FILE* err) const;

    Texts texts_;
    std::vector<Command> commands_;
};

} // namespace cli
