#include "render/MaskFit.h"

#include "render/Downscale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bqw {
namespace {

std::uint8_t Over(std::uint8_t colour, std::uint8_t alpha, std::uint8_t under)
{
    return std::uint8_t((colour * alpha + under * (255 - alpha) + 127) / 255);
}

// image centred on an opaque square of edge pixels of the background.
RgbaImage OnSquare(const RgbaImage& image, std::int32_t edge, const Rgb& background)
{
    const auto side = std::size_t(edge);
    RgbaImage out{edge, edge, std::vector<std::uint8_t>(side * side * 4)};
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i] = background.r;
        out.rgba[i + 1] = background.g;
        out.rgba[i + 2] = background.b;
        out.rgba[i + 3] = 255;
    }
    const std::size_t offset = (side - std::size_t(image.width)) / 2;
    const std::uint8_t under[3] = {background.r, background.g, background.b};
    for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
        for (std::size_t x = 0; x < std::size_t(image.width); ++x) {
            const std::uint8_t* p = image.rgba.data() + (y * std::size_t(image.width) + x) * 4;
            std::uint8_t* q = out.rgba.data() + ((offset + y) * side + offset + x) * 4;
            for (std::size_t c = 0; c < 3; ++c)
                q[c] = Over(p[c], p[3], under[c]);
        }
    }
    return out;
}

} // namespace

bool IsVisible(const std::uint8_t* p, const Rgb& background)
{
    const std::uint8_t under[3] = {background.r, background.g, background.b};
    for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(int(Over(p[c], p[3], under[c])) - int(under[c])) > kVisibleTolerance)
            return true;
    return false;
}

double VisibleRadius(const RgbaImage& image, const Rgb& background)
{
    const double cx = image.width / 2.0;
    const double cy = image.height / 2.0;
    // The corner of the pixel away from the centre on an axis.
    const auto far = [](std::int32_t at, double centre) { return std::max(std::abs(at - centre), std::abs(at + 1 - centre)); };
    double farthest = 0;
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.rgba.data() + std::size_t(y) * std::size_t(image.width) * 4;
        const auto visible = [&](std::int32_t x) { return IsVisible(row + std::size_t(x) * 4, background); };
        // A row's farthest visible pixel is its first or its last one: the
        // distance grows away from the centre on either side. Most rows of
        // a logo are read a few pixels in from each end.
        std::int32_t first = 0;
        while (first < image.width && !visible(first))
            ++first;
        if (first == image.width)
            continue;
        std::int32_t last = image.width - 1;
        while (last > first && !visible(last))
            --last;
        const double dx = std::max(far(first, cx), far(last, cx));
        const double dy = far(y, cy);
        farthest = std::max(farthest, dx * dx + dy * dy);
    }
    return std::sqrt(farthest);
}

RgbaImage MaskableIcon(const RgbaImage& picture, std::int32_t edge, const Rgb& background)
{
    const double safe = kMaskSafeRadius * edge;
    const double radius = VisibleRadius(picture, background);
    // The picture's edge that brings its farthest visible pixel to the circle;
    // scaling and centring can move an edge by a pixel, so each try is measured
    // where it lands, and made a pixel smaller until it fits.
    auto side = std::int32_t(std::min<double>(edge, radius > 0 ? std::floor(picture.width * safe / radius) : edge));
    side = std::max(2, std::min({side, picture.width, edge}));
    // Centred in whole pixels: the side keeps the edge's parity.
    side -= (edge - side) % 2;
    // A try is measured before it is laid on the square: its visible pixels
    // are those it shows there (a pixel is visible by how it shows over the
    // background), and it lies centred in whole pixels, so their distances
    // from the centre are the same.
    for (;; side -= 2) {
        RgbaImage icon = BoxDown(picture, side, side);
        if (side <= 2 || VisibleRadius(icon, background) <= safe)
            return OnSquare(icon, edge, background);
    }
}

} // namespace bqw
