// `brightquillwerk-cli check`: the favicons of a built site (a page file, its
// absolute addresses under a root folder) or of one on the web (an http or
// https address), checked for every platform, as text or JSON, with a
// picture of how they look when asked for.
#pragma once

#include "check/CheckLimits.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace bqw::check {

struct CheckOptions {
    std::string page; // a file, or an http(s) address
    std::optional<std::filesystem::path> root; // default: the page's folder
    bool strict = false;  // warnings fail the check too
    bool json = false;
    std::optional<std::filesystem::path> preview; // a PNG to write
    bool colour = false;  // the text report in colour (its output is a terminal)
    CheckLimits limits;
};

// Exit statuses.
inline constexpr int kCheckPassed = 0;
inline constexpr int kCheckFailed = 1; // something is wrong (with strict, a warning too); or the page cannot be read

// The report goes to out; a check that cannot start (the page missing, a
// preview that cannot be written) says why on err.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

// Whether the page is an http(s) address rather than a file (--root is for
// a file).
bool IsAddress(std::string_view page);

} // namespace bqw::check
