// What a link or a manifest entry says of its file (sizes, type, the type
// its server gives) held against the file itself: the checks that every
// platform makes of each of its files, worded once.
#pragma once

#include "check/Report.h"
#include "check/Site.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bqw::check {

struct DeclaredSizes {
    bool any = false;
    bool invalid = false; // a token that is neither "any" nor WxH
    std::vector<std::pair<int, int>> sizes;
};
DeclaredSizes ParseSizes(const std::optional<std::string>& sizes);

// "W x H".
std::string SizeText(int width, int height);

// The kind a link or entry declares: its type, else its file name's extension.
FileKind DeclaredKind(const std::optional<std::string>& type, const Url& url);

// The checks of one file: found, decodes, its type as declared and as served,
// its size as declared. True when it can be used as declared (errors none).
bool CheckFile(const Site& site, Platform platform, const SiteFile* file, const std::optional<Url>& url,
               const std::optional<std::string>& type, const std::optional<std::string>& sizes, Report& report);

// The type a server gives (without parameters), lower case.
std::string ServedType(const Fetched& fetched);

} // namespace bqw::check
