// The favicon-related elements of a page, read with gumbo, the HTML5 parser:
// the tree it builds is the one browsers build (a <link> in <noscript> or
// <template> is inert, the first <base href> counts), which libxml2's HTML 4
// parser would get wrong.
//
// Only the head is parsed: favicon links belong there, and the body of a page
// may be megabytes of tags. The page is outside input: one over CheckLimits'
// size, or whose head is over its tag count, is refused before it is parsed
// (gumbo has no depth or node limit of its own),
// its tree is walked without recursion, and its memory is freed at once
// rather than node by node (gumbo frees a tree recursively, which a page of
// deeply nested tags would run off the stack).
#pragma once

#include "check/CheckLimits.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bqw::check {

struct HeadLink {
    std::vector<std::string> rels; // the rel tokens, lower case
    std::string href;              // as written
    std::optional<std::string> sizes;
    std::optional<std::string> type;
    std::optional<std::string> media;
    bool has(std::string_view rel) const;
};

struct PageHead {
    std::vector<HeadLink> links; // the favicon-related ones, in document order
    std::size_t skippedLinks = 0; // past CheckLimits::maxIcons
    std::optional<std::string> baseHref;
    std::vector<std::string> themeColours;
    std::optional<std::string> appleTitle; // apple-mobile-web-app-title
    std::optional<std::string> title;
};

// Throws ECheck naming the limit for a page past it.
PageHead ReadHead(std::string_view html, const CheckLimits& limits);

// The rel tokens a favicon check reads.
bool IsIconRel(std::string_view rel);

} // namespace bqw::check
