// The picture of a maskable icon: the launcher may cut the icon to any shape
// that holds the safe zone, a centred circle of 40 % of the icon's width in
// radius, so every visible pixel of the picture must lie inside that circle,
// and the picture is as large as that allows: a round logo fills the circle,
// a square one sits inside it, a photo's corners touch it.
//
// Visible is what differs from the icon's background once laid on it: a pixel
// whose colour over the background is more than kVisibleTolerance from the
// background's in any channel. Faint anti-aliasing and a backdrop of the
// background's own colour do not count, so a logo on a white square keeps its
// size on a white mask.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/RgbaImage.h"

#include <cstdint>

namespace bqw {

// Of the icon's width, the safe circle's radius.
inline constexpr double kMaskSafeRadius = 0.4;
inline constexpr int kVisibleTolerance = 8;

// Whether the pixel at p (r, g, b, a) shows over the background.
bool IsVisible(const std::uint8_t* p, const Rgb& background);

// The farthest distance from the image's centre that a visible pixel covers
// (to its farthest corner), in pixels; 0 when nothing is visible.
double VisibleRadius(const RgbaImage& image, const Rgb& background);

// picture (square) made smaller and centred on an opaque square of edge
// pixels of the background, every visible pixel inside the safe circle.
RgbaImage MaskableIcon(const RgbaImage& picture, std::int32_t edge, const Rgb& background);

} // namespace bqw
