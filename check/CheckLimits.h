// The bounds of a check: a page and its files are outside input, and a server
// may be slow, huge or send us round in circles. Each limit with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bqw::check {

struct CheckLimits {
    // A built page is some kilobytes; the largest real ones some megabytes.
    std::size_t maxPageBytes = std::size_t(8) << 20;
    // Tags of a page's head at most (its body is not parsed): a head holds
    // some dozens. The parser's time grows with the square of the nesting,
    // so this bounds it to well under a second, and its memory to some MiB.
    std::size_t maxHeadTags = 20000;
    // An icon, a manifest or robots.txt: icons are kilobytes, a 256 x 256
    // image in an .ico is some hundred; Google reads 500 KiB of robots.txt.
    std::size_t maxFileBytes = std::size_t(4) << 20;
    // Icon links and manifest icons checked at most: a page names a dozen.
    std::size_t maxIcons = 64;
    // Redirects followed for one address, as browsers follow some 20.
    long maxRedirects = 10;
    // Seconds for a connection, for one transfer, and for the whole check.
    long connectSeconds = 10;
    long transferSeconds = 30;
    long totalSeconds = 180;
};

} // namespace bqw::check
