// iPhones' and iPads' home-screen icon and its title.
#include "check/Checks.h"

#include "check/BrowserPicks.h"
#include "check/Declared.h"

#include <algorithm>

namespace bqw::check {
namespace {

// Reports how iOS will treat a site's home-screen icon and name. CheckIos passes every file linked
// as apple-touch-icon or apple-touch-icon-precomposed to CheckFile. It then looks closely at the
// one SafariTouchIcon picks, which may be found at the root without a link, and last reports the
// title shown under the icon. That close look, CheckTouchIcon, reports each of format, size and
// opacity that fails, and an Ok only when none does.
constexpr int kTouchEdge = 180;

bool Opaque(const RgbaImage& image)
{
    // Alpha is every fourth byte from index 3; an image with no pixels counts as opaque.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255)
            return false;
    return true;
}

void CheckTouchIcon(const Site& site, const SiteFile& file, const IconFile& icon, Report& report)
{
    const std::string shown = site.shown(file);
    bool good = true;
    if (icon.kind != FileKind::Png) {
        report.add(Platform::Ios, Level::Warning, shown, std::string("is ") + MimeType(icon.kind) + "; iOS takes PNG",
                   "make it a PNG");
        good = false;
    }
    // A non-square icon is an error and its edge is not then compared; a square one of any other
    // edge is a warning.
    if (!icon.square()) {
        report.add(Platform::Ios, Level::Error, shown, "is " + SizeText(icon.width, icon.height) + ", not square",
                   "make it 180 x 180");
        good = false;
    } else if (icon.width != kTouchEdge) {
        report.add(Platform::Ios, Level::Warning, shown,
                   "is " + SizeText(icon.width, icon.height) + "; iPhones show 180 x 180, and scale anything else",
                   "make it 180 x 180");
        good = false;
    }
    // An SVG has no decoded pixels, so opacity is only tested for rasters.
    if (icon.kind != FileKind::Svg && !Opaque(icon.pixels)) {
        report.add(Platform::Ios, Level::Error, shown, "has transparent pixels, which iOS fills with black",
                   "put the picture on an opaque background");
        good = false;
    }
    if (good)
        report.add(Platform::Ios, Level::Ok, shown, "180 x 180, opaque: the home-screen icon");
}

} // namespace

void CheckIos(const Site& site, Report& report)
{
    std::vector<const LinkedFile*> touch = site.linksWith("apple-touch-icon");
    for (const LinkedFile* link : site.linksWith("apple-touch-icon-precomposed"))
        touch.push_back(link);
    for (const LinkedFile* link : touch)
        CheckFile(site, Platform::Ios, link->file, link->url, link->link.type, link->link.sizes, report);
    const SiteFile* chosen = SafariTouchIcon(site);
    if (chosen && chosen->icon && chosen->icon->decodes()) {
        if (touch.empty())
            report.add(Platform::Ios, Level::Ok, site.shown(*chosen), "is found at the root, where iOS looks without a link");
        CheckTouchIcon(site, *chosen, *chosen->icon, report);
    } else if (chosen && touch.empty()) {
        report.add(Platform::Ios, Level::Error, site.shown(*chosen), "is found at the root but does not decode",
                   "make it again as a 180 x 180 opaque PNG");
    } else if (!chosen) {
        report.add(Platform::Ios, Level::Error, "", "no apple-touch-icon: iOS puts a screenshot of the page on the home screen",
                   "add a 180 x 180 opaque PNG with <link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">");
    }

    const auto& head = site.head();
    // An empty title counts as none; the page's title is quoted only when it is not empty.
    if (head.appleTitle && !head.appleTitle->empty())
        report.add(Platform::Ios, Level::Ok, "", "the home-screen title is \"" + *head.appleTitle + "\"");
    else
        report.add(Platform::Ios, Level::Warning, "",
                   "no apple-mobile-web-app-title: iOS names the icon after the page's title" +
                       (head.title && !head.title->empty() ? " (\"" + *head.title + "\")" : std::string(", and it has none")),
                   "add <meta name=\"apple-mobile-web-app-title\" content=\"Short name\">");
}

} // namespace bqw::check
