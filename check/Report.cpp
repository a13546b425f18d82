// The report's one question of itself.
#include "check/Report.h"

#include <algorithm>

namespace bqw::check {

bool Report::has(Level level) const
{
    return std::any_of(findings.begin(), findings.end(), [&](const Finding& finding) { return finding.level == level; });
}

} // namespace bqw::check
