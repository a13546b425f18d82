// Text for the preview's labels in a tiny built-in bitmap font.
#pragma once

#include "check/Canvas.h"

#include <cstdint>
#include <string_view>

namespace bqw::check {

inline constexpr std::int32_t kGlyphWidth = 5;
inline constexpr std::int32_t kGlyphHeight = 7;

// The width of text drawn at scale (pixels per font pixel).
std::int32_t TextWidth(std::string_view text, std::int32_t scale = 1);
// Draws text with its top left corner at x, y; unknown characters are left blank.
void DrawText(RgbaImage& image, std::int32_t x, std::int32_t y, std::string_view text, const Rgba& colour,
              std::int32_t scale = 1);

} // namespace bqw::check
