/*
 * Turns an EXIF orientation into three flags and applies them to a stored image. AxesOf picks the
 * flags from a table, and Orient walks the shown image row by row, finding for each pixel the
 * stored pixel it copies.
 */
#include "render/Orientation.h"

#include <array>

namespace bqw {

OrientationAxes AxesOf(std::uint8_t orientation)
{
    // 1 as stored, 2 mirrored, 3 turned half round, 4 upside down, 5 mirrored
    // along the diagonal, 6 stored a quarter turn anticlockwise (shown turned
    // clockwise), 7 the other diagonal, 8 stored a quarter turn clockwise.
    constexpr std::array<OrientationAxes, 8> kAxes = {{
        {false, false, false},
        {false, true, false},
        {false, true, true},
        {false, false, true},
        {true, false, false},
        {true, true, false},
        {true, true, true},
        {true, false, true},
    }};
    // Values 0 and 9 to 255 fall back to the first entry, which is no change.
    return orientation >= 1 && orientation <= 8 ? kAxes[orientation - 1u] : kAxes[0];
}

RgbaImage Orient(RgbaImage stored, std::uint8_t orientation)
{
    const OrientationAxes axes = AxesOf(orientation);
    if (!axes.swapsSides && !axes.reversesX && !axes.reversesY)
        return stored;
    const std::int32_t width = axes.swapsSides ? stored.height : stored.width;
    const std::int32_t height = axes.swapsSides ? stored.width : stored.height;
    RgbaImage shown{width, height, std::vector<std::uint8_t>(stored.rgba.size())};
    std::uint8_t* out = shown.rgba.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t v = axes.reversesY ? height - 1 - y : y;
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            const std::int32_t u = axes.reversesX ? width - 1 - x : x;
            // With sides swapped, the shown x indexes stored rows: for 6 on a 3-by-2 stored image,
            // shown (0, 0) copies stored (0, 1), a clockwise turn.
            const std::int32_t sx = axes.swapsSides ? v : u;
            const std::int32_t sy = axes.swapsSides ? u : v;
            const std::uint8_t* p = stored.rgba.data() + (std::size_t(sy) * std::size_t(stored.width) + std::size_t(sx)) * 4;
            std::copy(p, p + 4, out);
        }
    }
    return shown;
}

} // namespace bqw
