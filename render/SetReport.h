// The favicon set's account for a site's build tools (--json): one JSON
// object on a line of its own, whose shape stays as it is from one release
// to the next (members may be added, none renamed or removed):
//
//   {
//     "version": 1,
//     "files": [
//       {"name": "favicon.ico", "type": "image/x-icon", "bytes": 15086,
//        "sizes": ["16x16", "32x32", "48x48"], "sha256": "<64 hex digits>",
//        "status": "written"},
//       ...
//     ],
//     "lines": ["<link rel=\"icon\" ...>", ...],
//     "pages": [{"path": "public/index.html", "status": "kept"}]
//   }
//
// files: in the set's order. type: the MIME type of its content; sizes: its
// images' pixel sizes as HTML's sizes attribute writes them ("any" for an
// SVG, none for the manifest); status: "written", or "kept" when the file in
// the folder already held these very bytes and was left untouched. lines:
// the head's lines without their line ends. pages: each page the lines went
// into, "written" or "kept" (it already had them). the README's "In a site's build" tells
// the same for users.
#pragma once

#include "icons/ReplaceFiles.h"

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bqw {

inline constexpr int kSetReportVersion = 1;

struct ReportedPage {
    std::string path; // as the user gave it
    bool written = false;
};

struct SetAccount {
    std::span<const NamedContent> files;
    std::string_view headLines;    // one line each, ending in "\n"
    std::set<std::string> kept;    // names of files not written as they were unchanged
    std::vector<ReportedPage> pages;
};

// The MIME type and pixel sizes of a file of the set, from its bytes (PNG,
// ICO) or its name (.svg, .webmanifest).
struct FileFacts {
    std::string type;
    std::vector<std::string> sizes;
};
FileFacts FactsOf(const NamedContent& file);

// The account as JSON text ending in "\n".
std::string SetReportJson(const SetAccount& account);

} // namespace bqw
