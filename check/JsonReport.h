// The report as JSON, a shape that stays (the README's "Checking a site" describes it):
//
//   {"page": "...", "result": "ok" | "warnings" | "errors",
//    "errors": N, "warnings": N,
//    "checks": [{"platform": "desktop" | "ios" | "webapp" | "search",
//                "level": "ok" | "warning" | "error",
//                "file": "/favicon.ico" | null, "message": "...", "fix": "..." | null}],
//    "browsers": [{"browser": "Chromium", "file": "/icon.svg" | null, "why": "..."}]}
#pragma once

#include "check/Report.h"

#include <ostream>

namespace bqw::check {

void WriteJsonReport(const Report& report, std::ostream& out);

} // namespace bqw::check
