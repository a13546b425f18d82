// Scaling a small image up smoothly, for icons larger than the picture they
// are made of: each new pixel is the Catmull-Rom cubic (the "bicubic" of
// image editors and browsers) of the 4 x 4 pixels around its centre, taken
// on premultiplied colour so that transparent pixels lend no colour to their
// neighbours, and clamped to 0..255 against the cubic's overshoot. A side
// that keeps its length is copied as it is, so that an image that is only too
// narrow is widened without being blurred in height.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>

namespace bqw {

// image at width x height, each at least the image's own (and at least 1).
RgbaImage ScaleUp(const RgbaImage& image, std::int32_t width, std::int32_t height);

} // namespace bqw
