// What a replaced file keeps besides its content: owner and group, mode,
// access ACL, extended attributes (the SELinux label among them).
#pragma once

#include "icons/SaveCalls.h"

#include <sys/stat.h>

namespace bqw {

// Gives the new file `to` what the earlier file (open as from, its status
// earlier) had besides its content. False when any cannot be kept, so that
// the caller writes the earlier file in place instead. A file system that keeps
// no modes at all (FAT through FUSE refuses fchmod even of one's own new file,
// EPERM) is no reason: there the new file has the mode every file has.
bool TakeOver(int from, const struct stat& earlier, int to, const SaveCalls& calls);

} // namespace bqw
