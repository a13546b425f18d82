// The command line read by the table (cli/CommandTable.h): a subcommand's
// name first, or none for icon; then getopt_long over the options of every
// command, so that an option of another command is named as such rather
// than unknown. Options take their value after a space or "=", may be
// shortened to any unique prefix, and may stand after the operands; "--"
// ends them.
#pragma once

#include "cli/CommandTable.h"

#include <string>
#include <variant>

namespace bqw::cli {

// A usage error: the problem, and the command whose usage follows it (none:
// every command's).
struct UsageProblem {
    std::string problem;
    std::optional<Command> command;
};

std::variant<Request, UsageProblem> ParseCommandLine(int argc, char** argv);

} // namespace bqw::cli
