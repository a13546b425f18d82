// Where a maskable icon's picture lies against its safe zone: the circle of
// radius 40 % of the icon's width at its centre, which every mask a phone
// cuts (circle, squircle, rounded square, teardrop) leaves whole.
//
// A pixel is visible when it differs from the icon's background: for an icon
// with transparency, when its alpha is above kTolerance; for an opaque one,
// when any channel differs by more than kTolerance from the background
// colour, the most common colour of the outermost ring of pixels (what a
// picture on a plain backing has there). Pixels within one pixel of the
// circle count as inside, for the anti-aliasing of a round logo's edge.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>

namespace bqw::check {

inline constexpr double kSafeZoneRadius = 0.4; // of the icon's width
inline constexpr int kSafeZoneTolerance = 24;

struct SafeZone {
    std::uint64_t visible = 0;
    std::uint64_t outside = 0; // visible pixels outside the circle
    bool opaque = true;
    double outsideShare() const { return visible ? double(outside) / double(visible) : 0; }
};

SafeZone MeasureSafeZone(const RgbaImage& icon);

} // namespace bqw::check
