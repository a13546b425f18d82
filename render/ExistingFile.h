// The check that the window and the headless command make before a request.
#pragma once

#include <string>

namespace bqw {

// Whether text names an existing regular file: folders, devices and FIFOs do not count.
bool NamesExistingFile(const std::string& text);

} // namespace bqw
