// Where an icon's pixels come from in a picture, along one side: icon
// position i of n over a picture side of size pixels (size >= n).
#pragma once

#include <cstdint>

namespace bqw {

// The one picture row or column that point sampling takes: the middle of the
// cell, rounded down, so that samples spread over the picture from edge to edge.
constexpr std::int64_t SamplePosition(std::int64_t i, std::int64_t size, std::int64_t n)
{
    return (2 * i + 1) * size / (2 * n);
}

// The first picture row or column of cell i, the cell that the box filter
// averages: cell i spans [CellStart(i), CellStart(i + 1)), never empty.
constexpr std::int64_t CellStart(std::int64_t i, std::int64_t size, std::int64_t n)
{
    return i * size / n;
}

} // namespace bqw
