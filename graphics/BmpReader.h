// Windows bitmap files (.bmp): the 14-byte file header, then a device-independent
// bitmap with a 12-byte core header or an information header of 40, 52, 56, 64,
// 108 or 124 bytes; 1, 4, 8, 16, 24 or 32 bits per pixel; uncompressed, bit
// fields, RLE8 or RLE4; rows bottom-up or top-down.
#pragma once

#include "graphics/Bitmap.h"

#include <cstdint>
#include <span>

namespace bqw {

// Decodes a whole .bmp file into a 24-bit colour bitmap. A 0-byte file is an
// empty (0 x 0) bitmap. Throws EReadError("Stream read error") when the data
// ends before what it must hold, EInvalidGraphic("Bitmap image is not valid")
// for anything else that is not a bitmap we can read.
Bitmap ReadBmp(std::span<const std::uint8_t> file);

} // namespace bqw
