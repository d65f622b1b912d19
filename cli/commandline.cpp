/*
 * Parses argv against a table of commands and builds every usage line, help text and wrong-use
 * message from that same table. Run reads the command name, answers "--help", "-h" and "--version"
 * itself, and hands the rest to Parse. Parse fills an Arguments with option values and operands,
 * then checks exclusions and the operand count. A help request always wins over a parse problem;
 * otherwise a problem goes to WrongUse and a clean parse goes to the command's handler. Wrapped
 * and OptionList lay the texts out in aligned columns that stop before kWidth.
 */
#include "cli/commandline.h"

#include "cli/messages.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>

namespace cli {

namespace {

// Help lines end before this column; a usage line may run to kUsageWidth.
constexpr size_t kWidth = 80;
constexpr size_t kUsageWidth = 90;
// Where the options of a command start in the program's help.
constexpr size_t kOptionIndent = 13;

// text from column `column` on, broken at blanks so that no line passes
// kWidth; continuation lines start at column `indent`. A word longer than a
// line stands alone.
std::string Wrapped(const std::string& text, size_t column, size_t indent) {
    std::string out;
    // at is the column the next character lands on; it starts at column because the caller has
    // already printed that much of the line.
    size_t at = column;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(' ', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        const size_t length = stop - start;
        // Runs of blanks give empty words, which are skipped, so several blanks collapse into one.
        if (length > 0) {
            const bool first = at == column && out.empty();
            // For example, at 78 a three-letter word would end at 78+1+3=82, past 80, so it starts
            // a new line at indent. The first word never breaks, even when column is already near
            // the edge.
            if (!first && at + 1 + length > kWidth) {
                out += "\n" + std::string(indent, ' ');
                at = indent;
            } else if (!first) {
                out += ' ';
                ++at;
            }
            out.append(text, start, length);
            at += length;
        }
        // After the last word this moves past text.size() and ends the loop.
        start = stop + 1;
    }
    return out;
}

// "--threads N" or "--force".
std::string Shown(const Option& option) {
    return option.value.empty() ? option.spelling : option.spelling + " " + option.value;
}

const Option* OptionOf(const Command& command, std::string_view spelling) {
    for (const Option& option : command.options) {
        if (option.spelling == spelling) {
            return &option;
        }
    }
    return nullptr;
}

// The options as a list, one a line from column indent: "--title TEXT  the
// archive's title", the help of all aligned and wrapped.
std::string OptionList(const std::vector<std::pair<std::string, std::string>>& rows,
                       size_t indent) {
    size_t width = 0;
    for (const auto& [shown, help] : rows) {
        width = std::max(width, shown.size());
    }
    // Two blanks separate the widest shown option from its help. For shown widths of 7 and 15,
    // every help starts 17 columns after indent.
    width += 2;
    std::string out;
    for (const auto& [shown, help] : rows) {
        out += std::string(indent, ' ') + shown + std::string(width - shown.size(), ' ') +
               Wrapped(help, indent + width, indent + width) + "\n";
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> OptionRows(const Command& command) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& option : command.options) {
        rows.emplace_back(Shown(option), option.help);
    }
    return rows;
}

// "pack", "pack and create", "pack, create and epub".
std::string Enumeration(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // For three names, i=1 adds ", " and i=2 adds " and ", giving "pack, create and epub".
            out += i + 1 == names.size() ? " and " : ", ";
        }
        out += names[i];
    }
    return out;
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

} // namespace

bool Arguments::Has(std::string_view option) const {
    // A flag is stored with an empty value, so Has is true for it while Value gives an empty
    // string.
    return given_.find(option) != given_.end();
}

std::optional<std::string> Arguments::Value(std::string_view option) const {
    auto found = given_.find(option);
    if (found == given_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<int64_t> Arguments::Number(std::string_view option) const {
    std::optional<std::string> value = Value(option);
    // A missing option, or a value that ParseInteger rejects, both give nullopt.
    return value ? platform::ParseInteger(*value) : std::nullopt;
}

CommandLine::CommandLine(Texts texts, std::vector<Command> commands)
    : texts_(std::move(texts)), commands_(std::move(commands)) {}

const Command* CommandLine::Find(std::string_view name) const {
    for (const Command& command : commands_) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::string CommandLine::UsageOf(const Command& command, const std::string& prefix) const {
    std::string line = prefix + texts_.program + " " + command.name;
    for (const Option& option : command.options) {
        // The second of a choice is shown with the first.
        bool shownWithOther = false;
        for (const Option& other : command.options) {
            shownWithOther = shownWithOther || other.excludes == option.spelling;
        }
        if (shownWithOther) {
            continue;
        }
        const Option* other =
            option.excludes.empty() ? nullptr : OptionOf(command, option.excludes);
        line += " [" + Shown(option) + (other ? "|" + Shown(*other) : "") + "]";
    }
    // The options stay on the command's line, so that one line shows them
    // all; the operands follow on the next when they do not fit.
    if (line.size() + 1 + command.operands.size() > kUsageWidth) {
        line += "\n" +
                std::string(prefix.size() + texts_.program.size() + 1 + command.name.size(), ' ');
    }
    return line + " " + command.operands + "\n";
}

std::string CommandLine::Synopsis() const {
    std::string out;
    for (const Command& command : commands_) {
        // Only the first command gets "usage: "; the seven blanks of the later prefixes keep their
        // command names aligned under it.
        out += UsageOf(command, out.empty() ? "usage: " : "       ");
    }
    return out;
}

std::string CommandLine::Help() const {
    std::string out = Synopsis() + "\n" + texts_.about + "\n\n";
    size_t nameWidth = 0;
    for (const Command& command : commands_) {
        nameWidth = std::max(nameWidth, command.name.size());
    }
    for (const Command& command : commands_) {
        const std::string name = "  " + command.name;
        // For names "pack" and "extract", nameWidth is 7, so every help starts at column 11.
        const size_t column = 2 + nameWidth + 2;
        out += name + std::string(column - name.size(), ' ') +
               Wrapped(command.help, column, column) + "\n" +
               OptionList(OptionRows(command), kOptionIndent);
    }
    out += "\n" +
           OptionList({{"CMD --help", "shows the usage and the options of the command CMD"},
                       {"--help", "shows this text"},
                       {"--version", "shows the program's version"}},
                      2) +
           "\n" + texts_.trailer + "\n";
    return out;
}

std::string CommandLine::CommandHelp(const Command& command) const {
    auto rows = OptionRows(command);
    // "--help" is listed only in one command's help; the full Help lists it once at its end
    // instead.
    rows.emplace_back("--help, -h", "shows this text");
    return UsageOf(command, "usage: ") + "\n" +
           Wrapped(command.name + " " + command.help + ".", 0, 0) + "\n\nOptions:\n" +
           OptionList(rows, 2) + "\n" + texts_.trailer + "\n";
}

std::string CommandLine::UnknownOption(const Command& command, const std::string& option) const {
    std::vector<std::string> owners;
    for (const Command& other : commands_) {
        // This searches every command; the command being parsed has already failed OptionOf, so
        // only other commands can be listed as owners.
        if (OptionOf(other, option) != nullptr) {
            owners.push_back(other.name);
        }
    }
    std::string message = "unknown option " + option + " for " + command.name;
    if (!owners.empty()) {
        message += ": " + option + " belongs to " + Enumeration(owners);
    }
    return message + " (see " + texts_.program + " " + command.name + " --help)";
}

bool CommandLine::Parse(const Command& command, const std::vector<std::string>& args,
                        Arguments& parsed, bool& help, std::string& problem) const {
    // Every argument is read even after a problem, so that a "--help"
    // further on is still seen; the first problem is the one told.
    auto fail = [&problem](const std::string& message) {
        if (problem.empty()) {
            problem = message;
        }
    };
    help = false;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only arguments that start with "--", plus "-h", are options. A single-dash argument such
        // as "-5" or "-" counts as an operand.
        if (optionsEnd || !(arg.compare(0, 2, "--") == 0 || arg == "-h")) {
            parsed.operands_.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (IsHelp(arg)) {
            help = true;
        } else if (const Option* option = OptionOf(command, arg); option == nullptr) {
            fail(UnknownOption(command, arg));
        } else if (option->value.empty()) {
            // Giving a flag twice leaves one entry.
            parsed.given_[option->spelling];
        } else {
            const bool number = option->maximum > option->minimum;
            const std::string needs = option->spelling + " needs " +
                                      (number ? "a number from " + std::to_string(option->minimum) +
                                                    " to " + std::to_string(option->maximum)
                                              : option->needs);
            // A value-taking option as the last argument has no value to read; nothing follows it,
            // so the loop ends here.
            if (i + 1 >= args.size()) {
                fail(needs);
                break;
            }
            // The next argument is taken as the value even when it starts with "--", so "--title
            // --force" gives the title "--force".
            const std::string& value = args[++i];
            if (number) {
                std::optional<int64_t> n = platform::ParseInteger(value);
                if (!n || *n < option->minimum || *n > option->maximum) {
                    fail(needs);
                    // The rejected value has already been consumed, so parsing goes on with the
                    // argument after it.
                    continue;
                }
            }
            // When an option is repeated, its last value is the one kept.
            parsed.given_[option->spelling] = value;
        }
    }
    // Exclusions and the operand count are checked only once every argument has parsed, so one
    // wrong use yields one message.
    if (!problem.empty()) {
        return false;
    }
    for (const Option& option : command.options) {
        // Only the first excluding pair in table order is reported.
        if (!option.excludes.empty() && parsed.Has(option.spelling) &&
            parsed.Has(option.excludes)) {
            problem = option.spelling + " and " + option.excludes + " exclude each other";
            return false;
        }
    }
    const size_t count = parsed.operands_.size();
    if (count < command.minOperands || count > command.maxOperands) {
        problem = command.operandsProblem;
        return false;
    }
    return true;
}

int CommandLine::WrongUse(const std::string& problem, const Command* command, FILE* err) const {
    if (!problem.empty()) {
        Complain(problem, err);
    }
    // The usage of the command when it is known, else the full synopsis, so the user sees what
    // would have been accepted.
    std::fputs((command != nullptr ? UsageOf(*command, "usage: ") : Synopsis()).c_str(), err);
    return kWrongUsage;
}

int CommandLine::Run(int argc, const char* const* argv, FILE* out, FILE* err) const {
    // With no command at all, only the synopsis is printed, on err, with no problem line.
    if (argc < 2) {
        return WrongUse("", nullptr, err);
    }
    const std::string name = argv[1];
    if (IsHelp(name)) {
        std::fputs(Help().c_str(), out);
        return 0;
    }
    if (name == "--version") {
        std::fprintf(out, "%s\n", texts_.version.c_str());
        return 0;
    }
    const Command* command = Find(name);
    if (command == nullptr) {
        return WrongUse("unknown command " + name, nullptr, err);
    }
    Arguments parsed;
    bool help = false;
    std::string problem;
    const bool ok =
        Parse(*command, std::vector<std::string>(argv + 2, argv + argc), parsed, help, problem);
    // Help is answered before the parse result is looked at, so "pack --bogus --help" still prints
    // pack's help and exits 0.
    if (help) {
        std::fputs(CommandHelp(*command).c_str(), out);
        return 0;
    }
    if (!ok) {
        return WrongUse(problem, command, err);
    }
    // The handler's return value becomes the program's exit status.
    return command->run(parsed);
}

} // namespace cli
