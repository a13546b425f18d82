/*
 * Joins items with commas, the conjunction before the last: {"a", "b", "c"} gives "a, b and c";
 * one item stands alone.
 */
#include "render/ListText.h"

namespace bqw {

std::string ListText(const std::vector<std::string>& items, std::string_view conjunction)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " " + std::string(conjunction) + " " : ", ";
        text += items[i];
    }
    return text;
}

} // namespace bqw
