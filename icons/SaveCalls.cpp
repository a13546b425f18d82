/*
 * Fills each call the caller left empty with the real system call, so a test can replace only the
 * calls it wants to fail.
 */
#include "icons/SaveCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bqw {

SaveCalls SaveCalls::withDefaults() const
{
    // A copy, so the caller's own calls stay unchanged.
    SaveCalls calls = *this;
    if (!calls.write)
        calls.write = ::write;
    if (!calls.chmod)
        calls.chmod = ::fchmod;
    if (!calls.truncate)
        calls.truncate = ::ftruncate;
    if (!calls.rename)
        calls.rename = [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
            return ::renameat2(fromDir, from, toDir, to, flags);
        };
    // Without a test hook, reaching a step does nothing.
    if (!calls.reached)
        calls.reached = [](std::string_view) {};
    return calls;
}

} // namespace bqw
