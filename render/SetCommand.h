// The set command: a site's favicon set (render/FaviconSet.h) made and put
// into a folder all at once, with the checks that come before any rendering
// (existing pictures; no file of the set may be one of them) and the report:
// which files are scaled up from which picture, then the head's lines.
#pragma once

#include "render/CommandNotes.h"
#include "render/FaviconSet.h"

#include <filesystem>
#include <string>
#include <vector>

namespace bqw {

struct SetCommand {
    FaviconSetRequest request;
    std::filesystem::path folder;
};

// Each file that a set may write, in the set's order, and what it holds in
// a few words ("16, 32 and 48", "180, opaque"): for the help.
struct SetFileNote {
    std::string name;
    std::string holds;
};
std::vector<SetFileNote> SetFileNotes();

// Runs the command: notes which files were scaled up, and returns the lines
// for the page's head once the set is in place. Throws ECommandRefused for a
// picture that is not an existing file or that a file of the set would
// write over (through links too), before anything is rendered; then what
// MakeFaviconSet throws, a failed write, and EInterrupted once a caught
// interrupt has stopped the work (the folder is then as it was).
std::string RunSetCommand(const SetCommand& command, const CommandNote& note);

} // namespace bqw
