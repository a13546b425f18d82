// Where the program keeps its scratch files: the first usable one of
// $XDG_RUNTIME_DIR (the user's own folder, on tmpfs, emptied at logout, so that
// what a killed program could not remove goes at the latest then), $TMPDIR and
// /tmp. Usable is a folder this user may write in; $XDG_RUNTIME_DIR must also
// be this user's own. An inherited one that is not (another user's, after
// runuser or su) is passed over rather than failing every save that needs it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bqw {

std::filesystem::path ScratchRoot();

// The sentence for a save that needed scratch space and could not have it:
// "Cannot write the icon to "ICON" without scratch space. Cannot create file
// "PATH". REASON", naming the icon first, then what could not be made and why.
std::string ScratchFailureMessage(std::string_view icon, std::string_view scratchPath, int errnum);

} // namespace bqw
