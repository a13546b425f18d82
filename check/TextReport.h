// The report as text: a heading per platform, a line per check (✔ ⚠ ✘), the
// fix indented under each fault, the table of what each browser takes, and
// a count. Colour (green, yellow, red) only when asked for: on a terminal.
#pragma once

#include "check/Report.h"

#include <ostream>

namespace bqw::check {

void WriteTextReport(const Report& report, bool colour, std::ostream& out);

} // namespace bqw::check
