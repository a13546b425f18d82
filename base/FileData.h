// File reads for the picture loaders and the branding trailer, the writes and
// copies of the savers, and the one loop that makes a system call again when a
// signal interrupts it.
#pragma once

#include "base/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace bqw {

// The system calls under every file read, each returning its failure for the
// caller to word as its own error.

// Makes call again for as long as it fails with EINTR (a caught signal:
// base/Interrupts.h installs its handler without SA_RESTART); its last result.
// Every read, write and wait of the program that must not end early goes
// through here.
template <class Call>
auto Uninterrupted(Call&& call)
{
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

// The file at path opened for reading without blocking on a FIFO, and its
// status; or the step that failed and its errno.
struct OpenedFile {
    enum class Failure { None, Open, Status };
    UniqueFd fd;
    struct stat status {};
    Failure failure = Failure::None;
    int error = 0;
};
OpenedFile OpenForReading(const std::filesystem::path& path);

// One read of up to out.size() bytes, at offset or, without one, where the
// descriptor stands; a read that a signal interrupts is made again (the one
// place that does so). Returns the bytes read, 0 at the end of the file, or
// -1 with errno set.
ssize_t ReadSome(int fd, std::span<std::uint8_t> out, std::optional<std::uint64_t> offset = std::nullopt);

// One write of up to data.size() bytes, at offset or where the descriptor
// stands, made again after EINTR; the bytes written or -1 with errno set.
ssize_t WriteSome(int fd, std::span<const std::uint8_t> data, std::optional<std::uint64_t> offset = std::nullopt);

// Copies size bytes from offset 0 of one file to offset 0 of another: 0, or
// the errno of the failure (EIO when from holds fewer bytes).
int CopyContent(int from, int to, std::uint64_t size);

// Reads out.size() bytes at offset, going on after EINTR: Done, Ended when the
// file holds fewer, or Failed with errno.
struct ReadOutcome {
    enum class Kind { Done, Ended, Failed };
    Kind kind = Kind::Done;
    int error = 0;
};
ReadOutcome ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out);

// Opens the regular file at path for reading. Throws EFOpenError (with the
// system's reason) when it cannot be opened or is no regular file, so that a
// FIFO or a device never blocks the program.
UniqueFd OpenRegularFile(const std::filesystem::path& path, std::uint64_t* size = nullptr);

// Reads out.size() bytes at offset; throws EReadError("Stream read error") when
// the file holds fewer.
void ReadExactlyAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out);

// Reads the whole regular file at path; fails as OpenRegularFile.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

} // namespace bqw
