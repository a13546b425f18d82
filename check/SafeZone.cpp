// One pass over the pixels, after one over the outer ring for the background.
#include "check/SafeZone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace bqw::check {
namespace {

using Colour = std::uint32_t; // r, g, b packed

// x and y must lie inside the image, and rgba must hold width * height * 4 bytes. Alpha is left
// out of the packed colour.
Colour At(const RgbaImage& image, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return Colour(p[0]) << 16 | Colour(p[1]) << 8 | Colour(p[2]);
}

// Counts the colours of the border pixels. Each corner is visited by both loops and so counts
// twice.
Colour RingColour(const RgbaImage& image)
{
    std::map<Colour, std::uint32_t> counts;
    for (std::int32_t x = 0; x < image.width; ++x) {
        ++counts[At(image, x, 0)];
        ++counts[At(image, x, image.height - 1)];
    }
    for (std::int32_t y = 0; y < image.height; ++y) {
        ++counts[At(image, 0, y)];
        ++counts[At(image, image.width - 1, y)];
    }
    Colour best = 0;
    std::uint32_t most = 0;
    // The map iterates in ascending colour order and only a strictly larger count replaces the
    // best, so on a tie the lowest packed value wins.
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return best;
}

// The largest of the three channel differences, so that one channel far off is enough. For
// example, (10,10,10) against (10,40,10) gives 30.
int Difference(Colour a, Colour b)
{
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return most;
}

} // namespace

SafeZone MeasureSafeZone(const RgbaImage& icon)
{
    SafeZone zone;
    if (icon.width <= 0 || icon.height <= 0)
        return zone;
    // The icon counts as opaque only if every alpha byte is 255. A single translucent pixel
    // switches the whole icon to the alpha test below.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4)
        zone.opaque = zone.opaque && icon.rgba[i] == 255;
    const Colour background = RingColour(icon);
    // The radius follows the width alone. For a 192-pixel icon it is 0.4 * 192 + 1 = 77.8, centred
    // at (96, 96).
    const double radius = kSafeZoneRadius * icon.width + 1;
    const double cx = icon.width / 2.0;
    const double cy = icon.height / 2.0;
    for (std::int32_t y = 0; y < icon.height; ++y)
        for (std::int32_t x = 0; x < icon.width; ++x) {
            const std::uint8_t alpha = icon.rgba[(std::size_t(y) * std::size_t(icon.width) + std::size_t(x)) * 4 + 3];
            const bool visible = zone.opaque ? Difference(At(icon, x, y), background) > kSafeZoneTolerance
                                             : alpha > kSafeZoneTolerance;
            if (!visible)
                continue;
            ++zone.visible;
            // Distances are taken from pixel centres: pixel (0, 0) lies at hypot(-95.5, -95.5) ≈
            // 135 from the centre of a 192-pixel icon, so it is outside.
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius)
                ++zone.outside;
        }
    return zone;
}

} // namespace bqw::check
