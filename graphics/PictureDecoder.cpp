/*
 * Row-list helpers. IsWanted binary-searches, so wanted must be sorted ascending; AllRows lists 0
 * to height - 1, empty for a height of zero or less.
 */
#include "graphics/PictureDecoder.h"

#include <algorithm>
#include <numeric>

namespace bqw {

bool IsWanted(std::span<const std::int32_t> wanted, std::int32_t y)
{
    return std::binary_search(wanted.begin(), wanted.end(), y);
}

std::vector<std::int32_t> AllRows(std::int32_t height)
{
    std::vector<std::int32_t> rows(std::size_t(std::max(height, 0)));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

} // namespace bqw
