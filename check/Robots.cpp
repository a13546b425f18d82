// A line-by-line reading of robots.txt, and a pattern match without recursion.
#include "check/Robots.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace bqw::check {
namespace {

struct Rule {
    bool allow;
    std::string pattern;
};
struct Group {
    std::vector<std::string> agents;
    std::vector<Rule> rules;
};

std::string_view Trim(std::string_view text)
{
    // std::isspace also counts '\r', so a file with CRLF line ends loses its carriage returns
    // here.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Splits robots.txt into groups, each a run of User-agent lines followed by the rules under them.
// Keys and agent names are lower-cased, while rule patterns keep their case because paths are
// case-sensitive.
std::vector<Group> Groups(std::string_view robots)
{
    std::vector<Group> groups;
    // True while consecutive User-agent lines are being read, so that they share one group. Any
    // Allow, Disallow or other key line ends the run, and the next User-agent line starts a new
    // group.
    bool takingAgents = false;
    while (!robots.empty()) {
        // With no newline left, find gives npos and min turns it into the end, so the last line is
        // taken whole.
        const auto end = std::min(robots.find('\n'), robots.size());
        std::string_view line = robots.substr(0, end);
        // end may equal size, and the min keeps end + 1 from running past the view.
        robots.remove_prefix(std::min(end + 1, robots.size()));
        // Everything from the first '#' on is a comment, even inside a value.
        line = Trim(line.substr(0, line.find('#')));
        const auto colon = line.find(':');
        // A line without a colon, blank ones included, is skipped without ending a run of
        // User-agent lines.
        if (colon == std::string_view::npos)
            continue;
        const std::string key = Lower(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (key == "user-agent") {
            if (!takingAgents)
                groups.emplace_back();
            takingAgents = true;
            groups.back().agents.push_back(Lower(value));
        } else if ((key == "allow" || key == "disallow") && !groups.empty()) {
            takingAgents = false;
            // An empty Disallow adds no rule, so it blocks nothing, which is how such a line
            // reads.
            if (!value.empty())
                groups.back().rules.push_back({key == "allow", std::string(value)});
        } else if (!groups.empty()) {
            takingAgents = false;
        }
    }
    return groups;
}

// Whether pattern (with * for any run and a final $ for the end) matches the start of path.
bool Matches(std::string_view pattern, std::string_view path)
{
    const bool anchored = !pattern.empty() && pattern.back() == '$';
    if (anchored)
        pattern.remove_suffix(1);
    // p walks the pattern and s the path. star holds the last '*' seen, and starPath is how far
    // into the path that star currently reaches.
    std::size_t p = 0, s = 0;
    std::optional<std::size_t> star;
    std::size_t starPath = 0;
    while (true) {
        // Without $, running out of pattern is enough, because the pattern need only match a
        // prefix. With $, the path must be used up too.
        if (p == pattern.size() && (!anchored || s == path.size()))
            return true;
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starPath = s;
        } else if (p < pattern.size() && s < path.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (star && starPath < path.size()) {
            p = *star + 1;
            s = ++starPath;
        } else {
            return false;
        }
    }
}

} // namespace

bool RobotsAllow(std::string_view robots, const std::vector<std::string>& crawlers, std::string_view path)
{
    const std::vector<Group> groups = Groups(robots);
    for (const std::string& crawler : crawlers) {
        // The pointers point into groups, which is not changed after this, so they stay valid for
        // the whole call.
        std::vector<const Rule*> rules;
        bool named = false;
        // Every group that names the crawler is merged, and only an exact name counts: no prefix
        // or wildcard matching of agents is done here.
        for (const Group& group : groups)
            if (std::find(group.agents.begin(), group.agents.end(), crawler) != group.agents.end()) {
                named = true;
                for (const Rule& rule : group.rules)
                    rules.push_back(&rule);
            }
        // A crawler no group names is passed over for the next, less specific one. The first one
        // that is named decides, even if none of its rules matches.
        if (!named)
            continue;
        const Rule* decides = nullptr;
        // Length counts the pattern as written, '*' and '$' included. For path "/img/logo.png",
        // "Allow: /img/logo.png" (13) beats "Disallow: /img" (4), and on equal lengths Allow wins.
        for (const Rule* rule : rules)
            if (Matches(rule->pattern, path) &&
                (!decides || rule->pattern.size() > decides->pattern.size() ||
                 (rule->pattern.size() == decides->pattern.size() && rule->allow)))
                decides = rule;
        return !decides || decides->allow;
    }
    // Allowed when no group names any of the crawlers.
    return true;
}

} // namespace bqw::check
