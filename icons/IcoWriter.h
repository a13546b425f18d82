// The icon file writer: one icon or several as one Windows icon file (.ico),
// at the colour depth that a depth code selects (icons/IcoBitmap.h).
//
// The file is the directory, one entry per image, then the images' data in
// the same order (icons/IcoFormat.h). Each image holds exactly the bytes of
// the one-image file of that size and depth (header, colour table, pixels,
// mask); only its entry's offset differs. But in a file of several images a
// 256 x 256 image is stored as a PNG file, as Windows stores its own large
// images (the bitmap would be some 270 kB at 32 bits): 8-bit RGBA, as Windows
// requires, of the very pixels its bitmap shows (IcoImagePixels): the colours
// and alpha at 32 bits, the colours with alpha 0 where the mask is set at the
// other depths. Its entry: width and height 0 (256), no colour count, 1
// plane, the depth's bit count, the PNG's size. A file of one image, the
// window's icon, is always a bitmap.
//
// The writer reports through its result and raises nothing of its own: the
// bytes written, or a code of icons/ResultCodes.h. A failed write never harms
// a file that stood at the destination: the file is replaced as
// icons/ReplaceFile.h describes.
#pragma once

#include "graphics/Icon.h"
#include "icons/ReplaceFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bqw {

// The result kNameTooShort: a file name of fewer than 4 characters.
bool FileNameTooShort(const std::string& fileName);

// Writes the icons as one file at fileName: the bytes written, or -1 to -8
// (-2 for no icon at all); wait as ReplaceFile takes it.
WriteReport WriteIconSetFile(const std::string& fileName, std::span<const Icon> icons, std::uint8_t depthCode,
                             const WriteCall& write = {}, const LockWait& wait = {});

// Writes the icons' file to an open descriptor (a pipe, a terminal): the bytes
// written, -2 to -5, or -7 with the reason when a write fails.
WriteReport WriteIconSetTo(int fd, std::span<const Icon> icons, std::uint8_t depthCode, const WriteCall& write = {});

// The icons' file as bytes in memory, for a file that is saved with others;
// nothing when an icon cannot be made an image (the codes above).
std::optional<std::vector<std::uint8_t>> IconSetBytes(std::span<const Icon> icons, std::uint8_t depthCode);

} // namespace bqw
