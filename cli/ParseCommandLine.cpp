#include "cli/ParseCommandLine.h"

#include "render/ListText.h"

#include <algorithm>
#include <getopt.h>

namespace bqw::cli {
namespace {

// getopt's code of a row: its letter, or past every character its index.
int CodeOf(const OptionRow& row)
{
    constexpr int kFirstRow = 0x100;
    return row.letter != 0 ? row.letter : kFirstRow + int(&row - OptionRows().data());
}

const OptionRow* RowOfCode(int code)
{
    for (const OptionRow& row : OptionRows())
        if (code == CodeOf(row))
            return &row;
    return nullptr;
}

// How a command is named in the messages: as the user named it, and the
// default by the option that leads to it.
std::string Named(const Request& request, Command command)
{
    if (command == request.command && !request.named.empty())
        return request.named;
    if (request.named.empty() && command == Command::Set)
        return "--set";
    return std::string(RowOf(command).name);
}

// The problem of an option that the command does not take.
std::string Refusal(const Request& request, const OptionRow& row, const std::string& name)
{
    if (request.command == Command::Set && (row.commands & Of(Command::Icon)) != 0)
        return name + " is for one icon file: " + Named(request, Command::Set) + " makes its own sizes";
    std::vector<std::string> owners;
    for (const CommandRow& command : CommandRows())
        if ((row.commands & Of(command.command)) != 0)
            owners.push_back(Named(request, command.command));
    return name + " belongs to " + ListText(owners);
}

// "needs a PICTURE and an ICON", after the command's name when it was named;
// "--batch takes a LIST or none".
std::string OperandsProblem(const Request& request, std::span<const OperandRow> rows, const std::string& by)
{
    std::vector<std::string> operands;
    for (const OperandRow& operand : rows)
        operands.push_back(std::string(operand.article) + " " + std::string(operand.name));
    if (!by.empty())
        return by + " takes " + ListText(operands) + (rows.back().optional ? " or none" : "");
    const std::string named = Named(request, request.command);
    return (request.named.empty() ? "" : named + " ") + "needs " + ListText(operands);
}

} // namespace

std::variant<Request, UsageProblem> ParseCommandLine(int argc, char** argv)
{
    Request request;
    int first = 1;
    if (argc > 1)
        for (const CommandRow& command : CommandRows())
            if (argv[1] == command.name) {
                request.command = command.command;
                request.named = command.name;
                first = 2;
            }
    const auto usage = [&](std::string problem) {
        return UsageProblem{std::move(problem),
                            request.named.empty() ? std::nullopt : std::optional<Command>(request.command)};
    };

    std::vector<option> options;
    std::string letters = ":";
    for (const OptionRow& row : OptionRows()) {
        options.push_back({row.name.data(), row.takesValue() ? required_argument : no_argument, nullptr, CodeOf(row)});
        if (row.letter != 0)
            letters += row.letter;
    }
    options.push_back({nullptr, 0, nullptr, 0});

    // Every option given, in order, by its row and name.
    std::vector<std::pair<const OptionRow*, std::string>> given;
    opterr = 0; // our own messages, with the usage line
    optind = 0; // getopt starts afresh, at argv[first]: its argv is shifted
    char** args = argv + first - 1;
    const int count = argc - first + 1;
    for (;;) {
        int index = -1;
        const int code = getopt_long(count, args, letters.c_str(), options.data(), &index);
        if (code == -1)
            break;
        // The option as written, for the messages, and its name.
        const std::string written = args[optind - 1];
        const std::string name =
            index >= 0 ? "--" + std::string(options[std::size_t(index)].name) : written.substr(0, written.find('='));
        if (code == ':')
            return usage(name + " needs a value");
        const OptionRow* row = RowOfCode(code);
        if (!row) {
            // getopt's answer to "--help=x" as well: the option is known, its value is not.
            if (const OptionRow* flag = optopt != 0 ? RowOfCode(optopt) : nullptr; flag && !flag->takesValue())
                return usage(name + " takes no value");
            // An unknown short option is known by its letter alone: it may be one of a group.
            return usage("unknown option '" + (optopt != 0 ? std::string("-") + char(optopt) : written) + "'");
        }
        if (row->action != Request::Action::Run) {
            request.action = row->action;
            return request;
        }
        if (row->becomes && request.named.empty()) {
            request.command = *row->becomes;
            request.named = name;
        }
        if (row->apply)
            if (const std::optional<std::string> problem = row->apply(request, optarg ? optarg : ""))
                return usage("--" + std::string(row->name) + " " + *problem);
        given.emplace_back(row, name);
    }
    for (const auto& [row, name] : given) {
        if (row->becomes && request.named != name)
            return usage(name + " stands for the " + std::string(RowOf(*row->becomes).name) +
                         " command: it takes no other command");
        if (!row->becomes && (row->commands & Of(request.command)) == 0)
            return usage(Refusal(request, *row, name));
    }
    // Operands in place of the command's, and options that go with another.
    std::span<const OperandRow> operandRows = RowOf(request.command).operands;
    std::string operandsBy;
    for (const auto& [row, name] : given) {
        const std::string_view needs = row->needsIn[unsigned(request.command)];
        const bool found = needs.empty() || std::any_of(given.begin(), given.end(), [&](const auto& other) {
                               return other.first->name == needs;
                           });
        if (!found)
            return usage(name + " goes with --" + std::string(needs));
        if (!row->operands.empty()) {
            operandRows = row->operands;
            operandsBy = "--" + std::string(row->name);
        }
    }
    const CommandRow& command = RowOf(request.command);
    const std::vector<std::string> operands(args + optind, args + count);
    const auto required = std::size_t(
        std::count_if(operandRows.begin(), operandRows.end(), [](const OperandRow& r) { return !r.optional; }));
    if (operands.size() < required || operands.size() > operandRows.size())
        return usage(OperandsProblem(request, operandRows, operandsBy));
    command.take(request, operands);
    if (command.check)
        if (const std::optional<std::string> problem = command.check(request))
            return usage(*problem);
    return request;
}

} // namespace bqw::cli
