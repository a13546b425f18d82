// Conversion of raster bitmaps to device-independent bitmap rows, the form in
// which .ico and .bmp files store pixels: bottom row first, each row padded to a
// multiple of 32 bits, 1/4/8-bit pixels as indices into a colour table (each
// pixel mapped on its own to the nearest entry), 24-bit as blue, green, red and
// 32-bit as blue, green, red, alpha (255 unless an alpha plane is given).
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Dib.h"

#include <cstdint>
#include <span>

namespace bqw {

// Writes the bitmap's rows into out, which holds DibStride(width, bitCount) x
// height bytes. table is consulted for bit counts of 8 or less. Filler bits
// behind each row's last pixel are zero. alpha, when not empty, holds one
// value per pixel (top row first) for the fourth byte of 32-bit pixels.
void ConvertToDib(const Bitmap& bitmap, int bitCount, std::span<const Rgb> table, std::span<std::uint8_t> out,
                  std::span<const std::uint8_t> alpha = {});

} // namespace bqw
