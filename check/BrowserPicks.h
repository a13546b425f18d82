// The icon each browser takes, from the rules it follows:
//
// - Chromium (desktop tabs): every rel="icon" link is a candidate, scored by
//   its declared sizes against the 16 and 32 pixels a tab draws at 1x and
//   2x (no sizes, or "any": as good as an exact match); the best-scored come
//   first, the last declared first among equals. It fetches the first, goes
//   on to the next only while that one fails or the next is declared better
//   than the file it got scores (an SVG as one of 32 x 32, the size Chromium
//   draws it at), and keeps the best.
//   Without a link it asks for /favicon.ico.
// - Firefox (tabs): the last SVG link; else the last link declared 16x16;
//   else the last .ico; else the smallest declared at least 16 wide; else the
//   last link of a size below 96 or none. It takes its choice whether or not
//   it loads. Without a link, /favicon.ico.
// - Safari on iOS: the apple-touch-icon declared 180x180, else the last one
//   without sizes, else the first; without one, /apple-touch-icon.png or
//   /apple-touch-icon-precomposed.png at the root.
// - An Android install (Chrome's): the manifest's maskable icon when it has
//   one, else its smallest square "any" icon of 192 pixels or more, else its
//   largest.
// - Google Search: the first icon linked (or /favicon.ico) that is square and
//   a multiple of 48 pixels (an .ico with such an image), or an SVG.
#pragma once

#include "check/Report.h"
#include "check/Site.h"

#include <vector>

namespace bqw::check {

// The file each would fetch and show, or none.
const SiteFile* ChromiumTabIcon(const Site& site);
const SiteFile* FirefoxTabIcon(const Site& site);
const SiteFile* SafariTouchIcon(const Site& site);
const SiteFile* AndroidInstallIcon(const Site& site);
const SiteFile* GoogleSearchIcon(const Site& site);

std::vector<BrowserPick> BrowserPicks(const Site& site);

} // namespace bqw::check
