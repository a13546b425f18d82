// The headless command as the core's tests run it: through the shell, with
// its arguments as given (quoted by the caller where they must be).
#pragma once

#include "TestSupport.h"

#include <string>

namespace bqw::test {

// The command's exit status; what it printed, into output when given.
inline int RunCli(const std::string& arguments, std::string* output = nullptr)
{
    return RunCommand(Quote(BQW_CLI_PATH) + " " + arguments, output);
}

} // namespace bqw::test
