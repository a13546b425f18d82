// Pixels as r, g, b, a bytes (straight alpha), top row first: what the
// samplers make of a raster picture and what the SVG renderer draws.
#pragma once

#include <cstdint>
#include <vector>

namespace bqw {

struct RgbaImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

} // namespace bqw
