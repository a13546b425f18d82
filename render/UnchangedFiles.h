// Which files of a set the folder already holds byte for byte, so that the
// saver leaves them untouched: their modification times stay, and a site's
// file watcher sees nothing to rebuild. Read-only: nothing is locked or
// written, and each file is read no further than the new content's size (a
// FIFO or a device never blocks, a huge file costs nothing).
#pragma once

#include "icons/ReplaceFiles.h"

#include <filesystem>
#include <set>
#include <span>
#include <string>

namespace bqw {

// Whether path is a regular file (links followed) that holds exactly bytes.
// Any failure to tell (missing, unreadable) is "no": the saver then writes
// it, and reports what stops it.
bool HoldsExactly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The names of the files that folder holds as they are.
std::set<std::string> UnchangedFiles(const std::filesystem::path& folder, std::span<const NamedContent> files);

} // namespace bqw
