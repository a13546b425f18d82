// Icon files of several images: one directory entry per image, then the
// images' data in the same order. Each image holds exactly the bytes of the
// one-image file of that size and depth (header, colour table, pixels, mask);
// only its entry's offset differs. A one-image set is byte for byte the file
// that WriteIconFile writes.
#pragma once

#include "icons/IconsToFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bqw {

// Writes the icons as one file at fileName as safely as WriteIconFile does, with
// its result codes: the bytes written, or -1 to -8; wait as ReplaceFile takes it.
WriteReport WriteIconSetFile(const std::string& fileName, std::span<const Icon> icons, std::uint8_t depthCode,
                             const WriteCall& write = {}, const LockWait& wait = {});

// Writes the icons' file to an open descriptor (a pipe, a terminal): the bytes
// written, -2 to -5, or -7 with the reason when a write fails.
WriteReport WriteIconSetTo(int fd, std::span<const Icon> icons, std::uint8_t depthCode, const WriteCall& write = {});

// The icons' file as bytes in memory, for a file that is saved with others;
// nothing when an icon cannot be made an image (the codes above).
std::optional<std::vector<std::uint8_t>> IconSetBytes(std::span<const Icon> icons, std::uint8_t depthCode);

} // namespace bqw
