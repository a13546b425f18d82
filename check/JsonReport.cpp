// Built with nlohmann-json, so that any text a page holds comes out escaped.
#include "check/JsonReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace bqw::check {
namespace {

// Writes the report as one indented JSON document: findings grouped by platform in kPlatforms
// order, then the browsers' picks, with counts and an overall result.
const char* LevelKey(Level level)
{
    switch (level) {
    case Level::Ok: return "ok";
    case Level::Warning: return "warning";
    case Level::Error: break;
    }
    return "error";
}

nlohmann::json OrNull(const std::string& text)
{
    // An empty file or fix becomes null, so a finding with no file, such as the iOS title, has
    // null.
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

} // namespace

void WriteJsonReport(const Report& report, std::ostream& out)
{
    nlohmann::json checks = nlohmann::json::array();
    // Platforms outer and findings inner, so each group keeps the findings' own order; a finding
    // whose platform is not in kPlatforms is left out.
    for (const PlatformName& platform : kPlatforms)
        for (const Finding& finding : report.findings)
            if (finding.platform == platform.platform)
                checks.push_back({{"platform", platform.key},
                                  {"level", LevelKey(finding.level)},
                                  {"file", OrNull(finding.file)},
                                  {"message", finding.message},
                                  {"fix", finding.level == Level::Ok ? nlohmann::json(nullptr) : OrNull(finding.fix)}});
    nlohmann::json browsers = nlohmann::json::array();
    for (const BrowserPick& pick : report.picks)
        browsers.push_back({{"browser", pick.browser}, {"file", OrNull(pick.file)}, {"why", pick.why}});
    const auto count = [&](Level level) {
        return std::count_if(report.findings.begin(), report.findings.end(),
                             [&](const Finding& finding) { return finding.level == level; });
    };
    // Errors outrank warnings: one error makes the result "errors" whatever the warnings.
    const nlohmann::json json = {
        {"page", report.page},
        {"result", report.has(Level::Error) ? "errors" : report.has(Level::Warning) ? "warnings" : "ok"},
        {"errors", count(Level::Error)},
        {"warnings", count(Level::Warning)},
        {"checks", checks},
        {"browsers", browsers},
    };
    // Text that is not valid UTF-8 is replaced rather than making dump throw.
    out << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace bqw::check
