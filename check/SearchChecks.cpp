// Google Search: its image crawler let in by robots.txt, and an icon it takes
// (square, a multiple of 48 pixels, or an SVG).
#include "check/Checks.h"

#include "check/BrowserPicks.h"
#include "check/Robots.h"

#include <algorithm>

namespace bqw::check {
namespace {

// Most specific first, as RobotsAllow expects: the first of these that robots.txt names picks the
// rules.
const std::vector<std::string> kImageCrawler{"googlebot-image", "googlebot", "*"};
const std::vector<std::string> kPageCrawler{"googlebot", "*"};

// Strips the origin from the full address text, leaving the path and any query that robots rules
// are matched against.
std::string PathAndQuery(const Url& url)
{
    return url.text.substr(url.origin.size());
}

} // namespace

void CheckSearch(const Site& site, Report& report)
{
    std::vector<const SiteFile*> icons;
    // Only linked icons whose fetch succeeded are checked, and a link that resolved to no file is
    // passed over.
    for (const LinkedFile* link : site.linksWith("icon"))
        if (link->file && link->file->found())
            icons.push_back(link->file);
    const SiteFile& rootIco = site.rootFile("/favicon.ico");
    if (rootIco.found())
        icons.push_back(&rootIco);

    const SiteFile& robots = site.rootFile("/robots.txt");
    if (!robots.found()) {
        report.add(Platform::Search, Level::Ok, site.shown(robots), "none: crawlers may fetch everything");
    } else {
        // Views the fetched bytes as text without copying, valid as long as the site is.
        const std::string_view text(reinterpret_cast<const char*>(robots.fetched.body.data()), robots.fetched.body.size());
        bool blocked = false;
        for (const SiteFile* icon : icons) {
            // A robots.txt only governs its own origin, so icons served from elsewhere are not
            // judged by it.
            if (icon->fetched.url.origin != site.page().origin)
                continue;
            if (!RobotsAllow(text, kImageCrawler, PathAndQuery(icon->fetched.url))) {
                report.add(Platform::Search, Level::Error, site.shown(*icon),
                           "is kept from Googlebot-Image by robots.txt, so Google Search shows no icon",
                           "allow it in robots.txt: Allow: " + icon->fetched.url.path);
                blocked = true;
            }
        }
        // The page is checked with Googlebot's agents, since Google reads the icon links from the
        // page.
        if (!RobotsAllow(text, kPageCrawler, PathAndQuery(site.page()))) {
            report.add(Platform::Search, Level::Warning, site.shown(site.page()),
                       "is kept from Googlebot by robots.txt, so Google does not read its icon links",
                       "allow the page in robots.txt");
            blocked = true;
        }
        // The Ok line appears only when neither an icon nor the page was blocked.
        if (!blocked)
            report.add(Platform::Search, Level::Ok, site.shown(robots), "lets Googlebot-Image fetch the icons");
    }

    // GoogleSearchIcon's result is only tested for null here; the message names the file it
    // returned.
    if (const SiteFile* taken = GoogleSearchIcon(site))
        report.add(Platform::Search, Level::Ok, site.shown(*taken), "square, a multiple of 48 pixels: Google Search can show it");
    else
        report.add(Platform::Search, Level::Warning, "",
                   "no icon that Google Search shows: it takes square icons of a multiple of 48 pixels, or an SVG",
                   "link a 48 x 48 (or 96 x 96) icon");
}

} // namespace bqw::check
