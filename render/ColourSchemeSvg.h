// icon.svg for light and dark browser themes: one SVG document that shows one
// picture when the browser's colour scheme is dark and the other otherwise,
// through a prefers-color-scheme media query inside it, which browsers apply
// to an SVG favicon as they draw it. Each picture goes in as data: an SVG
// document as it is, a raster picture as the PNG of its pixels, so that the
// icon needs no other file (a favicon's SVG may load none).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bqw {

// A picture of the icon: an SVG document, or a square PNG of edge pixels.
struct SchemeFace {
    enum class Kind { Svg, Png };
    Kind kind;
    std::span<const std::uint8_t> bytes;
};

// The document, edge x edge user units, the light face over the dark.
std::vector<std::uint8_t> ColourSchemeSvg(const SchemeFace& light, const SchemeFace& dark, std::int64_t edge);

} // namespace bqw
