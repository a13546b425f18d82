// What a check of a site finds: one line per check, grouped by the platform
// it is for, and the icon each browser would take. The text and JSON reports
// are two views of this one result.
#pragma once

#include <string>
#include <vector>

namespace bqw::check {

enum class Platform { Desktop, Ios, WebApp, Search };
enum class Level { Ok, Warning, Error };

struct Finding {
    Platform platform = Platform::Desktop;
    Level level = Level::Ok;
    std::string file;    // the address as shown ("/favicon.ico"), or empty for the page as a whole
    std::string message; // what was found
    std::string fix;     // for a warning or an error: what to do
};

// The icon one browser would use, and the rule that made it its choice.
struct BrowserPick {
    std::string browser;
    std::string file; // empty: none
    std::string why;
};

struct Report {
    std::string page; // as given
    std::vector<Finding> findings;
    std::vector<BrowserPick> picks;

    void add(Platform platform, Level level, std::string file, std::string message, std::string fix = {})
    {
        findings.push_back({platform, level, std::move(file), std::move(message), std::move(fix)});
    }
    bool has(Level level) const;
};

// The platforms in the order the reports list them, with their headings and keys.
struct PlatformName {
    Platform platform;
    const char* heading; // the text report's
    const char* key;     // the JSON report's
};
inline constexpr PlatformName kPlatforms[] = {
    {Platform::Desktop, "Desktop browsers", "desktop"},
    {Platform::Ios, "iOS", "ios"},
    {Platform::WebApp, "Installed web app", "webapp"},
    {Platform::Search, "Google Search", "search"},
};

} // namespace bqw::check
