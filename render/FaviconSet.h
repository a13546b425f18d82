// The whole favicon set of a site, made from one picture in one pass:
//
//   favicon.ico           16, 32 and 48 at 32 bits, transparency kept
//   icon.svg              for an SVG picture, the picture itself; with a dark
//                         picture, both in one document that shows the dark
//                         one in a dark colour scheme (render/ColourSchemeSvg.h)
//   favicon-96x96.png     transparency kept
//   apple-touch-icon.png  180 x 180, opaque: transparent parts on the background
//   icon-192.png          transparency kept
//   icon-512.png          transparency kept
//   icon-mask.png         512 x 512, opaque, the picture inside the safe circle
//                         of a maskable icon (render/MaskFit.h), which a phone
//                         may cut to a circle or a rounded square
//   manifest.webmanifest  the web app manifest naming the PNG icons
//
// with the lines that link them from a page's head, and the meta lines of
// the home screen's title and the theme colour. A raster picture is
// decoded once, every size fed from the same rows through the box filter
// (render/IconRequest.h); a size larger than the picture is scaled up
// smoothly, and the set says which files were. An SVG is drawn at every
// size. Other pictures drawn for small sizes may stand in for the .ico's
// images: one for all of them, or one for each size, which is then used
// pixel for pixel. The same pictures and request always give the same bytes.
#pragma once

#include "base/Exceptions.h"
#include "graphics/Bitmap.h"
#include "icons/ReplaceFiles.h"
#include "render/Fit.h"
#include "render/IconRequest.h"

#include <array>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bqw {

struct FaviconSetRequest {
    std::filesystem::path picture;
    // Drawn for favicon.ico's sizes instead of the picture: one for every
    // size that has none of its own, fitted and scaled as the picture is;
    // and one for a size (of kSetIcoEdges), which must be of that size
    // unless it is an SVG, and is used pixel for pixel.
    std::optional<std::filesystem::path> small;
    std::map<std::int64_t, std::filesystem::path> smallAt;
    // Shown by icon.svg instead of the picture when the browser's colour
    // scheme is dark.
    std::optional<std::filesystem::path> dark;
    Fit fit = Fit::Contain;
    // Of the opaque icons' transparent parts, and the manifest's colours.
    // None: white under the icons, and the manifest keeps its own colours.
    std::optional<Rgb> background;
    bool orient = true;
    bool linear = false;
    // The manifest's name and short name; none: the picture's file name
    // without its extension.
    std::optional<std::string> name;
    // Put before each file's name in the head's lines.
    std::string hrefPrefix = "/";
    // The manifest's short name (the home screen's title), theme colour and
    // start address; none: what a manifest in the folder says, or the
    // defaults of render/WebManifest.h.
    std::optional<std::string> shortName;
    std::optional<Rgb> themeColour;
    std::optional<std::string> startUrl;
    // The folder the set goes into, whose manifest, if there is one, is
    // updated rather than replaced (render/WebManifest.h).
    std::optional<std::filesystem::path> folder;
};

// The PNG icons of the set.
struct SetPng {
    const char* name;
    std::int64_t edge;
    bool opaque;   // transparent parts on the background
    bool maskable; // the picture inside the safe zone, purpose "maskable"
    const char* headRel; // linked from the page's head with this rel, or not
    bool inManifest;
};
inline constexpr std::array kSetPngs{
    // The PNG favicon that Google Search takes (a multiple of 48), and that
    // browsers without SVG favicons prefer to the .ico's small images.
    SetPng{"favicon-96x96.png", 96, false, false, "icon", false},
    // iOS takes its home-screen icon from the page, and shows no transparency.
    SetPng{"apple-touch-icon.png", 180, true, false, "apple-touch-icon", false},
    // The two sizes that browsers ask of a manifest to install a web app.
    SetPng{"icon-192.png", 192, false, false, nullptr, true},
    SetPng{"icon-512.png", 512, false, false, nullptr, true},
    SetPng{"icon-mask.png", 512, true, true, nullptr, true},
};
inline constexpr std::array<std::int64_t, 3> kSetIcoEdges{16, 32, 48};
inline constexpr const char* kSetIcoName = "favicon.ico";
inline constexpr const char* kSetSvgName = "icon.svg";
// The edge at which a raster picture goes into icon.svg for the two colour
// schemes: a tab's 32 pixels at three device pixels to one, at most some
// 37 kB of PNG whatever the picture.
inline constexpr std::int64_t kSetSchemeEdge = 96;
inline constexpr const char* kSetManifestName = "manifest.webmanifest";
// The files whose images are larger than the picture they are made of, and
// the picture's size as shown.
struct ScaledUp {
    std::filesystem::path picture;
    ShownSize size;
    std::vector<std::string> files;
};

struct FaviconSet {
    std::vector<NamedContent> files; // in the order above
    std::string headLines;           // one <link> or <meta> a line, each ending in a newline
    std::vector<ScaledUp> scaledUp;  // for each picture that has such files
    // Files of an earlier set in the folder that this one does not make and
    // no line names (icon.svg after a set from a raster picture): left as
    // they are, and said.
    std::vector<std::string> stale;
};

// The pictures the request reads: the picture, then the small ones and the
// dark one.
std::vector<std::filesystem::path> SetPictures(const FaviconSetRequest& request);

// A failure of one of the request's further pictures (small, for one size,
// dark): the failure itself is nested in it (std::rethrow_if_nested), and
// its message says which picture it was, as a line to follow the failure's
// own: "(of the dark picture: logo-dark.png)".
class EFurtherPicture : public Exception {
public:
    using Exception::Exception;
};

// A failure as it is reported: an EFurtherPicture's nested failure and its
// line naming the picture; any other failure as it is, with no such line.
struct ReportedFailure {
    std::exception_ptr failure;
    std::optional<std::string> which;
};
ReportedFailure UnwrapFurtherPicture(const std::exception_ptr& error);

// Throws the failures of the picture (as the icon request does), "Invalid
// image size" for a picture without pixels to sample, EInvalidOperation for a
// raster picture of one .ico size that is not of that size, and
// EPictureTooLarge for an SVG too large to go into icon.svg beside another
// picture; those of a further picture nested in an EFurtherPicture.
FaviconSet MakeFaviconSet(const FaviconSetRequest& request);

} // namespace bqw
