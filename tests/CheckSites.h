// Small sites for the checker's tests, built in a folder: icons drawn here
// (an .ico assembled byte by byte, so that a test can put any fault into it),
// a page, a manifest; and the checker run on a page with its findings read
// back from the JSON report.
#pragma once

#include "TestSupport.h"
#include "check/CheckCommand.h"
#include "graphics/RgbaImage.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bqw::test {

using Bytes = std::vector<std::uint8_t>;

// A square picture of edge pixels: a coloured disc of radius share x edge / 2
// on a background (transparent when its alpha is 0).
RgbaImage Disc(std::int32_t edge, double share = 0.8, std::uint8_t backgroundAlpha = 0);
// The same picture at edge, as a PNG.
Bytes DiscPng(std::int32_t edge, double share = 0.8, std::uint8_t backgroundAlpha = 0);

// One image of an .ico: a disc, stored as a 32-bit bitmap or as a PNG.
struct IcoPart {
    std::int32_t edge;
    bool png = false;
    bool zeroAlpha = false; // every alpha byte 0, as old writers stored them
    bool damaged = false;   // a header that no image has
};
Bytes MakeIco(const std::vector<IcoPart>& parts);

inline const std::string kSquareSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
    "<circle cx=\"32\" cy=\"32\" r=\"28\" fill=\"#1a6\"/></svg>\n";

// A site: files by path under its root ("favicon.ico", "sub/page.html").
struct SiteFiles {
    std::map<std::string, Bytes> files;
    void text(const std::string& path, const std::string& content) { files[path] = Bytes(content.begin(), content.end()); }
    void write(const std::filesystem::path& root) const;
};

// A site that passes every check, as this project's set will be: an .ico,
// an SVG, a 96 x 96 PNG, the touch icon, and a manifest with 192, 512 and
// a maskable icon. headExtra goes into the head after the lines.
SiteFiles GoodSite(const std::string& headExtra = {});
// Its head's lines, for the faults that change one.
std::string GoodHeadLines();
std::string GoodManifest();
std::string Page(const std::string& headLines);

struct Finding {
    std::string platform, level, file, message;
};
struct CheckRun {
    int status = -1;
    std::string errors; // what went to err
    std::vector<Finding> findings;
    std::map<std::string, std::string> picks; // browser -> file ("" for none)
    std::string text; // the report as printed (JSON)
    // The findings that are not "ok".
    std::vector<Finding> faults() const;
};
CheckRun Check(const check::CheckOptions& options);
CheckRun CheckPage(const std::string& page);

} // namespace bqw::test
