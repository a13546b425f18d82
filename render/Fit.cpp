/*
 * Maps a fit and a picture's size to where it lands in an edge x edge icon: FitTarget gives the
 * whole-pixel target, which FitRaster pairs with the sampled source and FitDrawing turns into a
 * placement.
 */
#include "render/Fit.h"

#include <algorithm>
#include <cmath>

namespace bqw {

PixelRect FitTarget(Fit fit, double width, double height, std::int64_t edge)
{
    if (fit != Fit::Contain)
        return {0, 0, edge, edge};
    const double shorter = std::min(width, height) / std::max(width, height) * double(edge);
    // For example, 300 x 200 into 32 gives 21.33, rounded to 21, an offset of (32 - 21) / 2 = 5,
    // and a target of {0, 5, 32, 21}.
    const std::int64_t side = std::clamp<std::int64_t>(std::llround(shorter), 1, edge);
    const std::int64_t offset = (edge - side) / 2;
    return width >= height ? PixelRect{0, offset, edge, side} : PixelRect{offset, 0, side, edge};
}

RasterFit FitRaster(Fit fit, std::int64_t width, std::int64_t height, std::int64_t edge)
{
    PixelRect source{0, 0, width, height};
    if (fit == Fit::Cover) {
        const std::int64_t side = std::min(width, height);
        source = {(width - side) / 2, (height - side) / 2, side, side};
    }
    return {source, FitTarget(fit, double(width), double(height), edge)};
}

Placement FitDrawing(Fit fit, double width, double height, std::int64_t edge)
{
    const double side = double(edge);
    if (fit == Fit::Cover) {
        // For example, 300 x 200 into 32 gives a scale of 0.16: 48 wide at x = -8.
        const double scale = side / std::min(width, height);
        return {(side - width * scale) / 2, (side - height * scale) / 2, width * scale, height * scale};
    }
    const PixelRect target = FitTarget(fit, width, height, edge);
    return {double(target.x), double(target.y), double(target.width), double(target.height)};
}

} // namespace bqw
