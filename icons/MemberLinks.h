// Where a set's member name leads, resolved from the set's open folder one
// name at a time, with the rule of the kernel's protected_symlinks: a symbolic
// link is followed only when its owner is the owner of the folder that holds
// it, or the user running. Whoever can write a folder can put links in it; a
// link of theirs never leads a save (run as root, say) to a file elsewhere.
#pragma once

#include "base/UniqueFd.h"
#include "icons/ReplaceFile.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace bqw {

struct ResolvedName {
    UniqueFd parent;   // the folder that holds the file the name ends in (O_PATH)
    std::string last;  // the file's name in it
    bool exists = false;
    struct stat st{};  // the file's status, where it exists (never a link)
    bool throughLink = false;
};

// Follows name from folder (an open folder) through every link, each under the
// rule; every folder on the way is opened, none is looked up by path again. A
// failure is the report to give: a refused link, a loop (ELOOP), a name that
// ends in a folder (EISDIR) or runs through a file (ENOTDIR).
std::optional<WriteReport> ResolveName(int folder, const std::string& name, ResolvedName& resolved);

} // namespace bqw
