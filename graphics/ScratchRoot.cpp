/*
 * Returns the first of two environment variables that is set and non-empty, else /tmp.
 */
#include "graphics/ScratchRoot.h"

#include <cstdlib>

namespace bqw {

std::filesystem::path ScratchRoot()
{
    // An empty value counts as unset, so the next variable or /tmp is used.
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "/tmp";
}

} // namespace bqw
