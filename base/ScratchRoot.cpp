/*
 * Returns $XDG_RUNTIME_DIR when it is a writable folder this user owns, otherwise a writable
 * $TMPDIR, otherwise /tmp, which is returned without any check.
 */
#include "base/ScratchRoot.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {
namespace {

bool Usable(const char* folder, bool mustBeOwn)
{
    struct stat st{};
    return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && (!mustBeOwn || st.st_uid == ::geteuid()) &&
           ::access(folder, W_OK | X_OK) == 0;
}

} // namespace

std::filesystem::path ScratchRoot()
{
    // An empty value counts as unset and is skipped before Usable is called.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && Usable(runtime, true))
        return runtime;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && Usable(tmp, false))
        return tmp;
    return "/tmp";
}

} // namespace bqw
