// The fixed colour tables of icon images and nearest-colour mapping onto them.
#pragma once

#include "graphics/Bitmap.h"

#include <array>
#include <cstdint>
#include <span>

namespace bqw {

// The 256-colour table of every 8-bit icon image.
const std::array<Rgb, 256>& IconPalette();
// The 16 standard colours that 4-bit images use.
const std::array<Rgb, 16>& StandardPalette16();
// Black, then white: the table of 1-bit images and masks.
const std::array<Rgb, 2>& MonoPalette();

// The index of the table entry nearest to colour by squared RGB distance;
// a tie goes to the lower index.
std::uint8_t NearestIndex(std::span<const Rgb> table, Rgb colour);

} // namespace bqw
