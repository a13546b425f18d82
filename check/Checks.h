// The checks of each platform, each adding its lines to the report. A check
// names the file it is about and, for a fault, what to do.
#pragma once

#include "check/Report.h"
#include "check/Site.h"

namespace bqw::check {

// Tab icons: the SVG, the .ico, the PNGs, what the links declare.
void CheckDesktop(const Site& site, Report& report);
// The home-screen icon and title of iPhones and iPads.
void CheckIos(const Site& site, Report& report);
// The web app manifest, its icons and Chromium's installability.
void CheckWebApp(const Site& site, Report& report);
// What Google Search needs: its crawler let in, an icon it shows.
void CheckSearch(const Site& site, Report& report);

} // namespace bqw::check
