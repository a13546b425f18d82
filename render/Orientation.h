// An EXIF orientation (1 to 8) as geometry: the picture as shown is the
// stored one with its sides swapped (5 to 8) and either side reversed.
// Sampling follows the shown picture exactly: each shown side is sampled as
// it stands (render/Downscale.h's SampleAxis, reversed where the stored side
// runs the other way), and the small image sampled in stored order is then
// turned by Orient, so that it equals the samples of an upright copy.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>

namespace bqw {

struct OrientationAxes {
    bool swapsSides = false; // the shown x runs along the stored y
    bool reversesX = false;  // the shown x runs against its stored side
    bool reversesY = false;  // the same for the shown y
};

// Orientation 1 (or any value outside 1 to 8) is no change.
OrientationAxes AxesOf(std::uint8_t orientation);

// The stored image as shown: width and height swapped for 5 to 8.
RgbaImage Orient(RgbaImage stored, std::uint8_t orientation);

} // namespace bqw
