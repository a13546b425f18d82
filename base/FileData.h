// File reads for the picture loaders and the branding trailer.
#pragma once

#include "base/UniqueFd.h"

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
