// The preview picture of --preview: the site's icons as people meet them.
// From the top: browser tabs on a light and a dark theme at 1x and 2x (the
// icon Chromium takes, drawn at 16 and 32 pixels), the iOS home-screen tile
// (Safari's icon, transparency on black as iOS shows it), the icon of an
// Android install under the circle, squircle and rounded-square masks, and
// a search-result row (the icon Google takes, in its grey disc). A missing
// icon leaves its place showing the browser's blank one.
#pragma once

#include "check/Site.h"
#include "graphics/RgbaImage.h"

#include <filesystem>

namespace bqw::check {

RgbaImage DrawPreview(const Site& site);
// Draws it and saves it as a PNG, as every file of ours is saved; throws the save's failure.
void WritePreview(const Site& site, const std::filesystem::path& file);

} // namespace bqw::check
