// Whole-file reads for the picture loaders.
#pragma once

#include "graphics/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace bqw {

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
