// Whether a text is a CSS colour, as a manifest's theme_color and
// background_color and a <meta name="theme-color"> must be: a hex colour of
// 3, 4, 6 or 8 digits, a named colour, or a colour function (its arguments
// are not checked: browsers have more of them than we do).
#pragma once

#include <string_view>

namespace bqw::check {

bool IsCssColour(std::string_view text);

} // namespace bqw::check
