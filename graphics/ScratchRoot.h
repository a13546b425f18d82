// Where the program keeps its scratch files: $XDG_RUNTIME_DIR when it is set
// (the user's own folder, on tmpfs, emptied at logout, so that what a killed
// program could not remove goes at the latest then), else $TMPDIR, else /tmp.
#pragma once

#include <filesystem>

namespace bqw {

std::filesystem::path ScratchRoot();

} // namespace bqw
