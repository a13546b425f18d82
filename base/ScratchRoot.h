// Where the program keeps its scratch files: the first usable one of
// $XDG_RUNTIME_DIR (the user's own folder, on tmpfs, emptied at logout, so that
// what a killed program could not remove goes at the latest then), $TMPDIR and
// /tmp. Usable is a folder this user may write in; $XDG_RUNTIME_DIR must also
// be this user's own. An inherited one that is not (another user's, after
// runuser or su) is passed over rather than failing every save that needs it.
#pragma once

#include <filesystem>

namespace bqw {

std::filesystem::path ScratchRoot();

} // namespace bqw
