// Puts new content at a path as a careful editor saves: a failed write never
// harms what stood there, and what the user had is kept.
//
// - A regular file with one link, whose owner and group the new file can keep,
//   in a folder where a file can be made, is replaced by rename: the content
//   goes into a hidden temporary file beside it (".NAME.XXXXXX", with the
//   earlier file's mode, owner and group), which is synced and renamed over
//   it; then the folder is synced, so that a power cut leaves the earlier file
//   or the new one, never a missing or empty one. A failure removes the
//   temporary file.
// - Any other regular file (more than one link, an owner that cannot be kept, a
//   folder that cannot take a new file, a file mounted over the destination) is
//   written in place: its earlier content is first copied into an unnamed file
//   in the scratch root, and put back when a write fails.
// - A path that names no file gets a new one by rename, with the mode that
//   open(O_CREAT, 0666) would give.
// - Symbolic links are followed to the file they end in and stay links; a
//   dangling one has its target made.
// - A device or a FIFO is written straight into, never replaced. A FIFO that no
//   one reads fails at once ("No such device or address").
// - A caught interrupt (graphics/Interrupts.h) stops the writing between two
//   chunks as a failed write with EINTR.
#pragma once

#include "icons/ResultCodes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>
#include <utility>

namespace bqw {

// The write call, replaceable so that tests can make a write fail.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

struct WriteReport {
    WriteReport(std::int32_t result_ = 0, int systemError_ = 0, std::string failedFile_ = {})
        : result(result_), systemError(systemError_), failedFile(std::move(failedFile_))
    {
    }

    std::int32_t result;   // bytes written, or a negative code
    int systemError;       // errno behind kCannotCreate or kWriteFailed
    // The file that failed when it is not the destination (the scratch root,
    // where the earlier content of a file written in place is kept).
    std::string failedFile;
};

// A file's content as the pieces that are written one after another.
using FilePieces = std::span<const std::span<const std::uint8_t>>;

// Writes pieces as the new content of the file at fileName. Returns the bytes
// written (the caller keeps them below 2^31), kCannotCreate when nothing could
// be started (a folder at the path, a file that may not be written, a missing
// folder) or kWriteFailed when a write failed; the earlier file is then as it
// was.
WriteReport ReplaceFile(const std::string& fileName, FilePieces pieces, const WriteCall& write = {});

// Writes pieces to a descriptor that is already open (standard output in a
// pipeline): the bytes written, or kWriteFailed with the reason.
WriteReport WriteToDescriptor(int fd, FilePieces pieces, const WriteCall& write = {});

} // namespace bqw
