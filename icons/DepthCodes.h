// The depth codes that the icon writer takes, and what each one stores: the
// bits per pixel and, for 8 bits or fewer, the fixed colour table.
#pragma once

#include "graphics/Palette.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace bqw {

struct DepthCode {
    std::uint8_t code;
    std::uint16_t bits;
    // The colour table, empty above 8 bits.
    std::span<const Rgb> (*palette)();
};

inline constexpr std::array<DepthCode, 5> kDepthCodes = {{
    {0, 1, [] { return std::span<const Rgb>(MonoPalette()); }},
    {1, 4, [] { return std::span<const Rgb>(StandardPalette16()); }},
    {2, 8, [] { return std::span<const Rgb>(IconPalette()); }},
    {3, 24, [] { return std::span<const Rgb>(); }},
    {4, 32, [] { return std::span<const Rgb>(); }},
}};

// What the writer takes any other code for.
inline constexpr std::uint8_t kDefaultDepthCode = 3;

// Each code is its own position in the table.
static_assert([] {
    for (std::size_t i = 0; i < kDepthCodes.size(); ++i)
        if (kDepthCodes[i].code != i)
            return false;
    return true;
}());

// The entry of code; the default's for a code not in the table.
constexpr const DepthCode& DepthOfCode(std::uint8_t code)
{
    for (const DepthCode& depth : kDepthCodes)
        if (depth.code == code)
            return depth;
    return kDepthCodes[kDefaultDepthCode];
}

// The code that stores bits per pixel; nothing for a depth the writer lacks.
constexpr std::optional<std::uint8_t> DepthCodeForBits(long bits)
{
    for (const DepthCode& depth : kDepthCodes)
        if (depth.bits == bits)
            return depth.code;
    return std::nullopt;
}

} // namespace bqw
