// The system calls of a save that tests replace to make them fail as a full
// disk, a FUSE file system or a file system without modes makes them fail,
// and the hook that lets a test stop a save at each of its steps.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <sys/types.h>

namespace bqw {

// The write call, replaceable so that tests can make a write fail.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

struct SaveCalls {
    WriteCall write;                                   // ::write
    std::function<int(int fd, mode_t mode)> chmod;     // ::fchmod
    std::function<int(int fd, off_t size)> truncate;   // ::ftruncate
    // ::renameat2, flags 0, RENAME_EXCHANGE or RENAME_NOREPLACE.
    std::function<int(int fromDir, const char* from, int toDir, const char* to, unsigned flags)> rename;
    // Called as a set's save reaches each of its steps, named for the test
    // that stops it there (a child that kills itself).
    std::function<void(std::string_view step)> reached;

    // The calls themselves where none is given.
    SaveCalls withDefaults() const;
};

} // namespace bqw
