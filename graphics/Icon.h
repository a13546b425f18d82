// The raster layer's icon object: what an icon handle gives the icon writer.
//
// A colour icon has a colour bitmap and a 1-bit mask of the same size. A
// monochrome icon has no colour bitmap, only a mask twice as high: the
// transparency mask in its upper half, the black-and-white image in its lower.
// A colour icon may carry an alpha value for each colour pixel, which only a
// 32-bit image stores.
#pragma once

#include "graphics/Bitmap.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace bqw {

struct Icon {
    std::optional<Bitmap> color;
    std::optional<Bitmap> mask;
    bool cursor = false; // a cursor is written as an icon; its hotspot is not kept
    // One straight alpha value per colour pixel, top row first; empty: all 255.
    std::vector<std::uint8_t> alpha;
};

} // namespace bqw
