// How a picture that is not square fills a square icon of edge x edge:
//
// - Squeeze: the whole picture over the whole icon, width and height scaled
//   independently (the window's way).
// - Contain: the whole picture, its shape kept, centred on its longer side
//   filling the icon; the margin left over is the background.
// - Cover: the centre of the picture, its shape kept, filling the icon; the
//   rest of the picture is cut off.
#pragma once

#include "graphics/SvgRenderer.h"

#include <cstdint>

namespace bqw {

enum class Fit { Squeeze, Contain, Cover };

struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A raster picture fitted: the rectangle of the picture that is sampled, and
// where its samples go in the icon.
struct RasterFit {
    PixelRect source;
    PixelRect target;
};

// The target of a picture of width x height (both at least 1), whole pixels:
// the icon itself but for Contain, whose shorter side is the picture's shape
// rounded to the nearest pixel (at least 1) and centred, rounded down.
PixelRect FitTarget(Fit fit, double width, double height, std::int64_t edge);

// For Cover the source is the centred square of the picture's shorter side
// (its offset rounded down); else the whole picture.
RasterFit FitRaster(Fit fit, std::int64_t width, std::int64_t height, std::int64_t edge);

// Where a drawing of width x height goes in the edge x edge icon: as
// FitTarget, but Cover scales it by edge over its shorter side and centres
// it exactly, past the icon's edges.
Placement FitDrawing(Fit fit, double width, double height, std::int64_t edge);

} // namespace bqw
