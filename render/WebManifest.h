// The web app manifest of a favicon set (manifest.webmanifest): the JSON that
// browsers read to install a site as an app, naming its icons. Built with a
// JSON library, so that any name comes out as valid JSON: quotes, backslashes
// and control characters escaped, and bytes that are not UTF-8 replaced by
// U+FFFD. The icons' addresses are relative, resolved against the manifest's
// own.
#pragma once

#include "graphics/Bitmap.h"

#include <string>

namespace bqw {

// "#rrggbb", lower case.
std::string ColourText(const Rgb& colour);

// The manifest of the set's PNG icons (render/FaviconSet.h), with name as
// its name and short name and colour as its theme and background colours.
std::string WebManifest(const std::string& name, const Rgb& colour);

} // namespace bqw
