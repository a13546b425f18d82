// An image's pixels as an icon at a depth code: the colour bitmap, the mask
// and, at 32 bits, the alpha values.
#pragma once

#include "graphics/Icon.h"
#include "render/Downscale.h"

#include <cstdint>

namespace bqw {

// Transparency threshold of the depths without alpha: a pixel whose alpha is
// below it is transparent (mask bit set) and black; any other is opaque.
inline constexpr std::uint8_t kOpaqueFrom = 128;

// The icon of pixels at the depth code. At 32 bits the alpha is kept as it
// is and the mask bit is set where alpha is 0; at the other depths see
// kOpaqueFrom. Opaque pixels give an all-zero mask at every depth.
Icon IconFromPixels(const RgbaImage& pixels, std::uint8_t depthCode);

} // namespace bqw
