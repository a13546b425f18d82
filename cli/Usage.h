// What the command shows of its table (cli/CommandTable.h): the usage lines,
// the help, and the man page's synopsis, which tests hold the man page to.
#pragma once

#include "cli/CommandTable.h"

#include <optional>
#include <string>

namespace bqw::cli {

inline constexpr const char* kProgram = "brightquillwerk-cli";

// "usage: brightquillwerk-cli …" for the command, or for every command and
// the actions; each line ends in a newline.
std::string UsageText(std::optional<Command> command);

// The help of the command, or of every command.
std::string HelpText(std::optional<Command> command);

// The SYNOPSIS section of the man page, from its ".SH SYNOPSIS" line on, in
// troff.
std::string ManSynopsis();

} // namespace bqw::cli
