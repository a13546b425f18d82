// Items as a sentence lists them: "a, b and c", or with "or".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bqw {

std::string ListText(const std::vector<std::string>& items, std::string_view conjunction = "and");

} // namespace bqw
