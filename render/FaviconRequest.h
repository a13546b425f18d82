// The headless command's icon request: one picture rendered into icons of
// several edges at once, decoded once, with a choice of filter.
//
// - JPEG pictures, and bitmaps with the point filter, render exactly as the
//   window renders them: a bitmap goes through the intermediate JPEG, which
//   exists only to give the window's pixels. With the box filter a bitmap is
//   read directly, as there are no window's pixels to match.
// - PNG pictures (".png" in any letter case) decode with their transparency
//   and are never re-encoded.
// - Every other extension fails as the window's request fails for it.
#pragma once

#include "graphics/Icon.h"
#include "render/Downscale.h"
#include "render/ScratchFolder.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace bqw {

struct FaviconChoice {
    std::vector<std::int32_t> edges{16};
    std::uint8_t depthCode = 3;
    Filter filter = Filter::Point;
};

// One icon per edge, in the order of choice.edges. Throws the failure of
// loading or decoding the picture, then "Invalid image size" when the picture
// is narrower or lower than an edge (or an edge is below 1).
std::vector<Icon> RenderFavicons(const std::filesystem::path& picture, const FaviconChoice& choice,
                                 ScratchFolder& scratch);

// Transparency threshold of the depths without alpha: a pixel whose alpha is
// below it is transparent (mask bit set) and black; any other is opaque.
inline constexpr std::uint8_t kOpaqueFrom = 128;

// The icon of pixels at the depth code. At 32 bits the alpha is kept as it
// is and the mask bit is set where alpha is 0; at the other depths see
// kOpaqueFrom. Opaque pixels give an all-zero mask at every depth.
Icon IconFromPixels(const RgbaImage& pixels, std::uint8_t depthCode);

} // namespace bqw
