// The raster layer's icon object: what an icon handle gives the icon writer.
//
// A colour icon has a colour bitmap and a 1-bit mask of the same size. A
// monochrome icon has no colour bitmap, only a mask twice as high: the
// transparency mask in its upper half, the black-and-white image in its lower.
#pragma once

#include "graphics/Bitmap.h"

#include <optional>

namespace bqw {

struct Icon {
    std::optional<Bitmap> color;
    std::optional<Bitmap> mask;
    bool cursor = false; // a cursor is written as an icon; its hotspot is not kept
};

} // namespace bqw
