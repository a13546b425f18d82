// robots.txt as Google reads it: the group of the most specific user agent
// that names the crawler (Googlebot-Image, else Googlebot, else *), all its
// groups merged; of its Allow and Disallow rules the longest pattern that
// matches the path (with * and a final $) decides, Allow on a tie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bqw::check {

// crawlers: the user agents the crawler obeys, most specific first, lower case.
bool RobotsAllow(std::string_view robots, const std::vector<std::string>& crawlers, std::string_view path);

} // namespace bqw::check
