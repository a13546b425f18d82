// Plain lines, one fact each, in the order of kPlatforms.
#include "check/TextReport.h"

#include <algorithm>

namespace bqw::check {
namespace {

struct Mark {
    const char* sign;
    const char* colour;
};

Mark MarkOf(Level level)
{
    switch (level) {
    // Each level gets a sign and an ANSI colour code for the foreground colour.
    case Level::Ok: return {"\u2714", "\033[32m"};
    case Level::Warning: return {"\u26a0", "\033[33m"};
    case Level::Error: break;
    }
    // Error, and any value the switch does not list, fall through to the cross in red.
    return {"\u2718", "\033[31m"};
}

std::string Plural(std::size_t count, const char* one)
{
    // Adds an "s" to every count but one: "1 error", "0 errors", "3 warnings".
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

} // namespace

void WriteTextReport(const Report& report, bool colour, std::ostream& out)
{
    // Without colour, reset and the other codes become empty strings, so the same output
    // statements serve both modes.
    const char* reset = colour ? "\033[0m" : "";
    out << "Checking " << report.page << "\n";
    for (const PlatformName& platform : kPlatforms) {
        out << "\n" << (colour ? "\033[1m" : "") << platform.heading << reset << "\n";
        // The findings are scanned once per platform, so within a platform they keep the order in
        // which they were added.
        for (const Finding& finding : report.findings) {
            if (finding.platform != platform.platform)
                continue;
            const Mark mark = MarkOf(finding.level);
            out << "  " << (colour ? mark.colour : "") << mark.sign << reset << " ";
            if (!finding.file.empty())
                out << finding.file << ": ";
            out << finding.message << "\n";
            // A fix is printed only under a warning or an error, never under an Ok line.
            if (finding.level != Level::Ok && !finding.fix.empty())
                out << "      \u2192 " << finding.fix << "\n";
        }
    }
    out << "\n" << (colour ? "\033[1m" : "") << "What each browser takes" << reset << "\n";
    // The column widths come from the longest entries. The file column is at least 6 wide, the
    // length of "(none)".
    std::size_t width = 0;
    std::size_t fileWidth = 0;
    for (const BrowserPick& pick : report.picks) {
        width = std::max(width, pick.browser.size());
        fileWidth = std::max(fileWidth, std::max<std::size_t>(pick.file.size(), 6));
    }
    for (const BrowserPick& pick : report.picks) {
        const std::string file = pick.file.empty() ? "(none)" : pick.file;
        // Each column is padded to its width plus two. With a widest browser name of 7, "Chrome"
        // gets 7 - 6 + 2 = 3 spaces.
        out << "  " << pick.browser << std::string(width - pick.browser.size() + 2, ' ') << file
            << std::string(fileWidth - file.size() + 2, ' ') << pick.why << "\n";
    }
    const auto count = [&](Level level) {
        return std::size_t(std::count_if(report.findings.begin(), report.findings.end(),
                                         [&](const Finding& finding) { return finding.level == level; }));
    };
    out << "\n" << Plural(count(Level::Error), "error") << ", " << Plural(count(Level::Warning), "warning") << "\n";
}

} // namespace bqw::check
