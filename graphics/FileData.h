// Whole-file reads for the picture loaders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace bqw {

// Reads the whole regular file at path. Throws EFOpenError (with the system's
// reason) when it cannot be opened or is no regular file, so that a FIFO or a
// device never blocks the program.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

} // namespace bqw
