// The one table of the headless command: its subcommands, and its options
// with the subcommands that take them, their values and their help. The
// parser (cli/ParseCommandLine.h), the usage and the help (cli/Usage.h) are
// made from it, and tests/cli_table_test.cpp holds the man page's synopsis
// and the bash completion to it.
//
// A new option is one row of OptionRows(); a new subcommand one row of
// CommandRows(), a Command, its part of Request and its run in main.cpp.
#pragma once

#include "check/CheckCommand.h"
#include "render/BatchCommand.h"
#include "render/IconCommand.h"
#include "render/SetCommand.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bqw::cli {

enum class Command : std::uint8_t { Icon, Set, Check };
inline constexpr std::size_t kCommandCount = 3;

// A set of commands, a bit each.
using Commands = std::uint8_t;
constexpr Commands Of(Command command) { return Commands(1u << unsigned(command)); }
constexpr Commands kEveryCommand = Of(Command::Icon) | Of(Command::Set) | Of(Command::Check);

// What the shell's completion offers for a word: an operand or an option's
// value.
enum class Completion : std::uint8_t {
    Nothing,  // free text
    Choices,  // the option's values (or suggestions)
    Picture,  // a file of a kind the command renders
    IconFile, // an .ico file, or - for standard output
    Folder,
    Page,    // an HTML file (or an address, typed)
    PngFile, // a .png file to write
    File,    // any file
};

// What the command line asks, for whichever command runs.
struct Request {
    Command command = Command::Icon;
    // The word the command was named by, for the messages: "set", "--set",
    // or empty for the default.
    std::string named;
    enum class Action : std::uint8_t { Run, Help, Version } action = Action::Run;
    IconCommand icon;
    SetCommand set;
    BatchCommand batch; // --batch: icon's options, then the list
    bool batchGiven = false;
    check::CheckOptions check;
    bool fitGiven = false;
};

struct OperandRow {
    std::string_view name; // as usage shows it
    std::string_view article;
    Completion completion;
    bool optional = false; // may be left out (usage shows it in brackets)
};

struct CommandRow {
    Command command;
    std::string_view name;
    std::span<const OperandRow> operands;
    std::string_view summary;  // the help's head line of its options
    std::string (*notes)();    // the help's text after them
    std::span<const std::string_view> examples; // arguments after the program's name
    // What the command asks of its options together, once all are read: the
    // problem for the usage message, or nothing.
    std::optional<std::string> (*check)(const Request& request);
    // Its operands, as many as it has rows, into the request.
    void (*take)(Request& request, const std::vector<std::string>& operands);
};

// The value of an option as it was given; the problem for the usage message
// when it is not one the option takes.
using ApplyValue = std::optional<std::string> (*)(Request& request, std::string_view value);

struct OptionRow {
    std::string_view name; // without the dashes
    char letter;           // a short form, or 0
    // The value as usage shows it; empty for a flag, or for a choice, which
    // shows its choices.
    std::string_view value;
    Commands commands;
    // The values it takes or that completion suggests; none for a flag or
    // free text.
    std::vector<std::string> (*choices)();
    Completion completion;
    bool inUsage; // shown in the usage lines (--set and the actions are not)
    // The help under every command that takes it, but those that have their
    // own in helpIn (indexed by Command).
    std::string_view help;
    std::string_view helpIn[kCommandCount];
    ApplyValue apply; // for a flag, with an empty value; or none
    Request::Action action = Request::Action::Run;
    // The command that the option makes of the default one (--set), which
    // takes the other options given.
    std::optional<Command> becomes = std::nullopt;
    // The command's operands in place of its own when the option is given
    // (--batch's list); none: the command's.
    std::span<const OperandRow> operands = {};
    // The option it goes with under a command (-0 with --batch), by name; or
    // none. Usage shows it on that option's line alone.
    std::string_view needsIn[kCommandCount] = {};

    bool takesValue() const { return !value.empty() || choices; }
    std::string_view helpFor(Command command) const;
};

std::span<const CommandRow> CommandRows();
std::span<const OptionRow> OptionRows();
const CommandRow& RowOf(Command command);

// The options that command takes, in the table's order.
std::vector<const OptionRow*> OptionsOf(Command command);

// What usage shows for the row's value: "N[,N...]", "point|box"; empty for a
// flag.
std::string ValueText(const OptionRow& row);

} // namespace bqw::cli
