// The check that the window and the headless command make before a request.
#pragma once

#include <string>

namespace bqw {

// Whether text names an existing regular file: folders, devices and FIFOs do not count.
bool NamesExistingFile(const std::string& text);

// What a request whose picture path names no existing file says: "\"PATH\" is
// not an existing file", the path quoted exactly as given.
std::string NotAnExistingFileMessage(const std::string& text);

} // namespace bqw
