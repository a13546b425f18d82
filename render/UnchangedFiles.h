// Which files of a set the folder already holds byte for byte, so that the
// saver leaves them untouched: their modification times stay, and a site's
// file watcher sees nothing to rebuild. A folder where a killed save left
// its stage (icons/SetRecord.h) holds nothing unchanged: the next save takes
// the folder back to the earlier set before it writes, so what the folder
// holds now is not what stays. Read-only: nothing is locked or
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

// Whether a save left its stage in folder (a run that was killed).
bool HoldsLeftStage(const std::filesystem::path& folder);

// The names of the files that folder holds as they are; none when it holds a
// left stage.
std::set<std::string> UnchangedFiles(const std::filesystem::path& folder, std::span<const NamedContent> files);

} // namespace bqw
